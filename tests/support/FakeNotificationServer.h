// A fake desktop notification server on a private bus: the part of
// org.freedesktop.Notifications the program uses (GetCapabilities, Notify, CloseNotification and
// the signals ActionInvoked and NotificationReplied). Only suites that link Qt D-Bus include this.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <mutex>

#include "support/PrivateBus.h"

namespace skylark::testing {

class FakeNotificationServer : public QDBusVirtualObject {
 public:
  struct Call {
    QString summary, body;
    QStringList actions;
    QVariantMap hints;
  };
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

// A private bus with the fake server registered on it.
class PrivateNotificationBus {
 public:
  // False (with the reason in `why`) when no bus could be started. With `existing`, the fake is
  // served on that bus (PrivateBus::attach) instead of a daemon of its own.
  bool start(QString* why, const QString& existing = {}) {
    if (!(existing.isEmpty() ? bus_.start(why) : bus_.attach(existing, why))) return false;
    server_ = bus_.add(FakeNotificationServer::kInterface, FakeNotificationServer::kPath, new FakeNotificationServer);
    if (!server_) *why = QStringLiteral("the fake server could not register");
    return server_ != nullptr;
  }

  QString address() const { return bus_.address(); }
  FakeNotificationServer& server() { return *server_; }
  PrivateBus& bus() { return bus_; }

  // The server's signals, as a desktop sends them when the user acts.
  void emitAction(uint id, const QString& key) { emitSignal(QStringLiteral("ActionInvoked"), {id, key}); }
  void emitReplied(uint id, const QString& text) { emitSignal(QStringLiteral("NotificationReplied"), {id, text}); }
  void emitSignal(const QString& name, const QList<QVariant>& arguments) {
    bus_.emitSignal(FakeNotificationServer::kInterface, FakeNotificationServer::kInterface, name, arguments);
  }

 private:
  PrivateBus bus_;
  FakeNotificationServer* server_ = nullptr;
};

}  // namespace skylark::testing
