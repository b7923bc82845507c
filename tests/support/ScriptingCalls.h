// Calls of the program's scripting service as a client makes them (see BusClient).
#pragma once

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include "scripting/ScriptingService.h"
#include "support/BusClient.h"

namespace skylark::testing::scripting_calls {

// Sends each request as a method call to the scripting service and waits up to 10 seconds for the
// reply, without running the caller's event loop. The other helpers go through call, and the path
// newMessage returns is the one set and onMessage take.
inline QDBusMessage call(QDBusConnection& c, const QString& path, const QString& interface, const QString& member,
                  const QVariantList& args = {}) {
  QDBusMessage m = QDBusMessage::createMethodCall(QLatin1String(ScriptingService::kService), path, interface, member);
  m.setArguments(args);
  return c.call(m, QDBus::Block, 10000);
}

inline QString newMessage(QDBusConnection& c) {
  const QDBusMessage r = call(c, QLatin1String(ScriptingService::kRoot), QStringLiteral("it.quill.Skylark.Application"),
                              QStringLiteral("NewOutgoingMessage"));
  // A failure comes back in the same string as a path would; a D-Bus path starts with "/", so the
  // "error: " prefix tells them apart.
  if (r.type() != QDBusMessage::ReplyMessage) return r.errorMessage().prepend(QStringLiteral("error: "));
  return qvariant_cast<QDBusObjectPath>(r.arguments().value(0)).path();
}

inline QDBusMessage set(QDBusConnection& c, const QString& path, const QString& name, const QString& value) {
  // Properties.Set takes its value as a variant, so a bare string would give the call the wrong
  // signature.
  return call(c, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
              {QStringLiteral("it.quill.Skylark.Message"), name, QVariant::fromValue(QDBusVariant(value))});
}

inline QDBusMessage onMessage(QDBusConnection& c, const QString& path, const QString& member, const QVariantList& args = {}) {
  return call(c, path, QStringLiteral("it.quill.Skylark.Message"), member, args);
}

}  // namespace skylark::testing::scripting_calls
