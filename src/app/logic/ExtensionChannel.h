// The channel of our companion programs: a local socket that takes one command URL per
// connection, from a process of the same user that knows the per-install secret kept in
// SharedData (mode 0600). Only URLs that come this way may send, archive, delete or attach files.
//
// A request is a secret line and a URL line; a first line "v2" asks for the second version, whose
// answer comes once the command was checked: "ok <id>" or "refused <reason>", one line, within
// kAnswerDeadlineMs. A request without it hears "ok" at once, as the first companions expect.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "platform/foundation/Error.h"

class QLocalServer;
class QLocalSocket;

namespace skylark {

class ExtensionChannel : public QObject {
  Q_OBJECT
 public:
  // A request: one line with the secret in hexadecimal, one line with the URL; at most this much.
  static constexpr qint64 kMaxRequest = 256 * 1024;
  // A second-version request hears "refused" when its command has not answered by then.
  static constexpr int kAnswerDeadlineMs = 12000;
  static inline const QByteArray kVersion2 = QByteArrayLiteral("v2");

  // What the handler tells the companion: ok with an id (possibly empty), or refused and why.
  // Callable once, from any thread; later calls do nothing.
  using Reply = std::function<void(bool ok, const QString& idOrReason)>;

  // "secret" under the folder, made with 32 random bytes on first use; its hex text, or empty
  // with `error` when it cannot be made or is readable by others.
  static QString loadOrCreateSecret(const QString& folder, Error* error = nullptr);
  // "skylark-companions-<uid>", with a digest of the data folder when SKYLARK_HOME names one.
  static QString defaultServerName();

  ExtensionChannel(QString serverName, QString secret, QObject* parent = nullptr);
  ~ExtensionChannel() override;

  // Called on this object's thread with every accepted URL and the way to answer it; a
  // first-version request has had its "ok" already and its reply does nothing.
  void setHandler(std::function<void(const QString& url, Reply reply)> handler) { handler_ = std::move(handler); }
  Error listen();
  // How long a second-version request waits for its verdict; kAnswerDeadlineMs unless set.
  void setAnswerDeadline(int ms) { deadlineMs_ = ms; }

  // The companion side: sends one URL as a second-version request and waits for the verdict (at
  // most `timeoutMs` in all). Done: `id` gets the id the program gave. Refused: the error's
  // description is the program's reason. Blocks: for the companions' workers and tests.
  static Error send(const QString& serverName, const QString& secret, const QString& url,
                    int timeoutMs = kAnswerDeadlineMs + 3000, QString* id = nullptr);
  // The same as a first-version companion sends it: "ok" as soon as the secret matched.
  static Error sendVersion1(const QString& serverName, const QString& secret, const QString& url, int timeoutMs = 3000);

 private:
  void readFrom(QLocalSocket* socket);

  QString serverName_;
  QByteArray secret_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void(const QString&, Reply)> handler_;
  int deadlineMs_ = kAnswerDeadlineMs;
};

// The peer's user id on a connected local socket; -1 when it cannot be told.
qint64 PeerUid(qintptr socketDescriptor);

}  // namespace skylark
