// The scripting interface other programs of the session reach over D-Bus: an application object
// and the outgoing messages its clients make. Any program on the session bus may call it, so a
// message is never sent on a client's word alone: Send asks the user, and only their "Send" hands
// the message on. Each client sees and changes only its own messages, at most kMaxObjects of
// them, and they go when the client leaves the bus. Every call is answered on the thread the
// service was made on (the main thread), so the messages change nowhere else.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

#include "platform/foundation/Error.h"

class QDBusServiceWatcher;

namespace skylark {

struct BusRecipient {
  QString address;
  QString name;  // empty when the client gave only an address
};

// What a client filled in.
struct BusMessage {
  QString subject, sender, content, htmlContent, signature;
  QList<BusRecipient> to, cc, bcc;
  QStringList attachments;  // paths
};

// A file the confirmation lists: its full path and size, or why it is not attached.
struct BusAttachment {
  QString path;
  qint64 size = 0;
  QString refused;  // empty: attached
};

enum class SendChoice { Send, OpenInComposer, DontSend };

class ScriptingService final : public QDBusVirtualObject {
  Q_OBJECT
 public:
  static constexpr int kMaxObjects = 1000;      // per client
  static constexpr int kMaxTextChars = 1 << 20;  // per field
  static constexpr int kMaxRecipients = 1000;    // per list
  static constexpr int kMaxAttachments = 100;
  static constexpr const char* kService = "it.quill.Skylark";
  static constexpr const char* kRoot = "/it/quill/Skylark";

  struct Ports {
    // Asks the user; `answer` once, on the main thread. Returns at once.
    std::function<void(const BusMessage& message, const QList<BusAttachment>& files,
                       std::function<void(SendChoice)> answer)> confirm;
    // Hand the message on; `done` on the main thread.
    std::function<void(const BusMessage& message, std::function<void(Error)> done)> send, compose;
    // The selected messages' addresses (message: links), first the one the reading pane shows.
    std::function<QStringList()> selectedMessageUrls;
    // Files in here are never attached (the program's own store).
    QString dataFolder;
  };

  explicit ScriptingService(Ports ports);
  ~ScriptingService() override;

  // Takes the service's name on the bus at `address` (empty: the session bus).
  [[nodiscard]] Error start(const QString& address);

  // The files as the confirmation lists them: each one's size, or the reason it is refused.
  static QList<BusAttachment> checkAttachments(const QStringList& paths, const QString& dataFolder);
  // The messages the client holds; with no client, all of them.
  int objectCount(const QString& client = {}) const;

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  struct Outgoing {
    QString owner;
    BusMessage message;
    bool pending = false;  // a confirmation is open
  };
  QDBusMessage application(const QDBusMessage& m);
  QDBusMessage onMessage(const QDBusMessage& m, qint64 id, Outgoing& out);
  QDBusMessage property(const QDBusMessage& m, const QString& interface, const QString& name, const QVariant* value,
                        Outgoing* out);
  void startSend(qint64 id, bool ask);
  void finished(qint64 id, const QString& outcome, const QString& error);
  void clientLeft(const QString& client);
  QString pathOf(qint64 id) const;

  Ports ports_;
  QString connectionName_;
  QDBusServiceWatcher* watcher_ = nullptr;
  std::map<qint64, Outgoing> objects_;
  QHash<QString, int> counts_;
  qint64 next_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
