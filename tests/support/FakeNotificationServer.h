// A private D-Bus session bus with a fake desktop notification server on it: the part of
// org.freedesktop.Notifications the program uses (GetCapabilities, Notify, CloseNotification and
// the signals ActionInvoked and NotificationReplied). The server answers from a thread of its own,
// so the program's blocking calls are answered while the test waits. Only suites that link
// Qt D-Bus include this.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <mutex>

namespace skylark::testing {

class FakeNotificationServer : public QDBusVirtualObject {
 public:
  struct Call {
    QString summary, body;
    QStringList actions;
    QVariantMap hints;
  };
  static inline const QString kConnection = QStringLiteral("fake-notifications");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
  static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

  mutable std::mutex mutex;
  QList<Call> calls;  // the Notify calls; call i got the id 101 + i
  QList<uint> closed;
  QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QList<QVariant> args = message.arguments();
    std::lock_guard l(mutex);
    if (message.member() == QStringLiteral("GetCapabilities")) {
      connection.send(message.createReply(QVariant(capabilities)));
    } else if (message.member() == QStringLiteral("Notify") && args.size() == 8) {
      calls.append({args[3].toString(), args[4].toString(), args[5].toStringList(), qdbus_cast<QVariantMap>(args[6])});
      connection.send(message.createReply(QVariant::fromValue(uint(calls.size()) + 100)));
    } else if (message.member() == QStringLiteral("CloseNotification") && args.size() == 1) {
      closed.append(args[0].toUInt());
      connection.send(message.createReply());
    } else {
      return false;
    }
    return true;
  }
};

// dbus-daemon on a private address, the fake server registered on it.
class PrivateNotificationBus {
 public:
  // False (with the reason in `why`) when no bus could be started.
  bool start(QString* why) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
      *why = QStringLiteral("no dbus-daemon");
      return false;
    }
    bus_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus_.waitForReadyRead(5000)) {
      *why = QStringLiteral("dbus-daemon did not start");
      return false;
    }
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    thread_.start();
    server_ = new FakeNotificationServer;
    server_->moveToThread(&thread_);
    bool registered = false;
    QMetaObject::invokeMethod(server_, [&] {
      QDBusConnection c = QDBusConnection::connectToBus(address_, FakeNotificationServer::kConnection);
      registered = c.registerService(FakeNotificationServer::kInterface) &&
                   c.registerVirtualObject(FakeNotificationServer::kPath, server_);
    }, Qt::BlockingQueuedConnection);
    if (!registered) *why = QStringLiteral("the fake server could not register");
    return registered;
  }
  ~PrivateNotificationBus() {
    if (server_) {
      QMetaObject::invokeMethod(server_, [this] {
        QDBusConnection::disconnectFromBus(FakeNotificationServer::kConnection);
        delete server_;
      }, Qt::BlockingQueuedConnection);
    }
    thread_.quit();
    thread_.wait();
    if (bus_.state() != QProcess::NotRunning) {
      bus_.terminate();
      bus_.waitForFinished(3000);
    }
  }

  QString address() const { return address_; }
  FakeNotificationServer& server() { return *server_; }

  // The server's signals, as a desktop sends them when the user acts.
  void emitAction(uint id, const QString& key) { emitSignal(QStringLiteral("ActionInvoked"), {id, key}); }
  void emitReplied(uint id, const QString& text) { emitSignal(QStringLiteral("NotificationReplied"), {id, text}); }
  void emitSignal(const QString& name, const QList<QVariant>& arguments) {
    QDBusMessage m = QDBusMessage::createSignal(FakeNotificationServer::kPath, FakeNotificationServer::kInterface, name);
    m.setArguments(arguments);
    QMetaObject::invokeMethod(server_, [m] { QDBusConnection(FakeNotificationServer::kConnection).send(m); },
                              Qt::BlockingQueuedConnection);
  }

 private:
  QProcess bus_;
  QString address_;
  QThread thread_;
  FakeNotificationServer* server_ = nullptr;
};

}  // namespace skylark::testing
