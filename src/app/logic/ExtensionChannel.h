// The channel of our companion programs: a local socket that takes one command URL per
// connection, from a process of the same user that knows the per-install secret kept in
// SharedData (mode 0600). Only URLs that come this way may send, archive, delete or attach files.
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

  // "secret" under the folder, made with 32 random bytes on first use; its hex text, or empty
  // with `error` when it cannot be made or is readable by others.
  static QString loadOrCreateSecret(const QString& folder, Error* error = nullptr);
  // "skylark-companions-<uid>", with a digest of the data folder when SKYLARK_HOME names one.
  static QString defaultServerName();

  ExtensionChannel(QString serverName, QString secret, QObject* parent = nullptr);
  ~ExtensionChannel() override;

  // Called on this object's thread with every accepted URL.
  void setHandler(std::function<void(const QString& url)> handler) { handler_ = std::move(handler); }
  Error listen();

  // The companion side: sends one URL and waits for the answer; for the companions and tests.
  static Error send(const QString& serverName, const QString& secret, const QString& url, int timeoutMs = 3000);

 private:
  void readFrom(QLocalSocket* socket);

  QString serverName_;
  QByteArray secret_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void(const QString&)> handler_;
};

// The peer's user id on a connected local socket; -1 when it cannot be told.
qint64 PeerUid(qintptr socketDescriptor);

}  // namespace skylark
