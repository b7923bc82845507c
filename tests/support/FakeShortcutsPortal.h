// A fake desktop portal with global shortcuts on a private bus: the version property,
// CreateSession and BindShortcuts answered through request objects as the real portal does, the
// bindings kept for the test to read; the test sends Activated and ShortcutsChanged itself (a key
// pressed, a trigger the user changed in the desktop's settings). The trigger it binds is the
// one asked for, written as a desktop would show it ("CTRL+ALT+j" → "Ctrl+Alt+J").
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <mutex>

#include "app/PortalShortcuts.h"
#include "support/PrivateBus.h"

namespace skylark::testing {

class FakeShortcutsPortal : public QDBusVirtualObject {
 public:
  mutable std::mutex mutex;
  QString session;                     // the session handle given out
  QList<QList<PortalShortcut>> binds;  // every BindShortcuts call's shortcuts
  bool hasShortcuts = true;            // false: a portal without the interface

  FakeShortcutsPortal() {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
  }

  static QString shown(const QString& trigger) {
    QStringList out;
    for (const QString& part : trigger.split(u'+')) {
      if (part == QLatin1String("CTRL")) out << QStringLiteral("Ctrl");
      else if (part == QLatin1String("ALT")) out << QStringLiteral("Alt");
      else if (part == QLatin1String("SHIFT")) out << QStringLiteral("Shift");
      else if (part == QLatin1String("LOGO")) out << QStringLiteral("Super");
      else out << part.toUpper();
    }
    return out.join(u'+');
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QList<QVariant> args = message.arguments();
    std::lock_guard l(mutex);
    QString sender = message.service().mid(1);
    sender.replace(u'.', u'_');
    if (message.member() == QLatin1String("Get") && args.size() == 2) {
      if (!hasShortcuts || args[0].toString() != PortalShortcuts::kInterface) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), QStringLiteral("no such interface")));
      } else {
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
      }
      return true;
    }
    if (message.interface() != PortalShortcuts::kInterface || !hasShortcuts) return false;
    const QVariantMap options = qdbus_cast<QVariantMap>(args.value(args.size() - 1));
    const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                .arg(sender, options.value(QStringLiteral("handle_token")).toString());
    QVariantMap results;
    if (message.member() == QLatin1String("CreateSession")) {
      session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                    .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
      results.insert(QStringLiteral("session_handle"), session);
    } else if (message.member() == QLatin1String("BindShortcuts") && args.size() == 4) {
      QList<PortalShortcut> asked;
      args[1].value<QDBusArgument>() >> asked;
      binds << asked;
      QList<PortalShortcut> bound;
      for (const PortalShortcut& s : asked)
        bound << PortalShortcut{s.id, {{QStringLiteral("description"), s.options.value(QStringLiteral("description"))},
                                       {QStringLiteral("trigger_description"),
                                        shown(s.options.value(QStringLiteral("preferred_trigger")).toString())}}};
      results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
    } else {
      return false;
    }
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    QDBusMessage response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    response.setArguments({uint(0), results});
    connection.send(response);
    return true;
  }
};

// A private bus with the fake portal on it.
class PrivatePortalBus {
 public:
  bool start(QString* why, bool hasShortcuts = true) {
    if (!bus_.start(why)) return false;
    auto* portal = new FakeShortcutsPortal;
    portal->hasShortcuts = hasShortcuts;
    portal_ = bus_.add(PortalShortcuts::kService, PortalShortcuts::kPath, portal);
    if (!portal_) *why = QStringLiteral("the fake portal could not register");
    return portal_ != nullptr;
  }
  QString address() const { return bus_.address(); }
  FakeShortcutsPortal& portal() { return *portal_; }
  QString session() const {
    std::lock_guard l(portal_->mutex);
    return portal_->session;
  }
  int bindCount() const {
    std::lock_guard l(portal_->mutex);
    return int(portal_->binds.size());
  }
  QList<PortalShortcut> lastBind() const {
    std::lock_guard l(portal_->mutex);
    return portal_->binds.isEmpty() ? QList<PortalShortcut>() : portal_->binds.last();
  }

  // The desktop's signals: a shortcut pressed, triggers changed by the user.
  void activate(const QString& session, const QString& id) {
    bus_.emitSignal(PortalShortcuts::kService, PortalShortcuts::kInterface, QStringLiteral("Activated"),
                    {QVariant::fromValue(QDBusObjectPath(session)), id, QVariant::fromValue(quint64(0)), QVariantMap()});
  }
  void changeTriggers(const QString& session, const QList<PortalShortcut>& shortcuts) {
    bus_.emitSignal(PortalShortcuts::kService, PortalShortcuts::kInterface, QStringLiteral("ShortcutsChanged"),
                    {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(shortcuts)});
  }

 private:
  PrivateBus bus_;
  FakeShortcutsPortal* portal_ = nullptr;
};

}  // namespace skylark::testing
