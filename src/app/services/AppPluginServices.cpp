// The plug-ins' requests, checked against what their call was handed.
#include "app/services/AppPluginServices.h"

#include <QCborArray>
#include <QSet>

#include "core/LogSink.h"
#include "plugins/SLPluginManager.h"

namespace skylark {

namespace {

std::optional<PluginServiceRequests::Key> keyOf(const QCborValue& value) {
  if (!value.isMap()) return std::nullopt;
  const QCborMap m = value.toMap();
  const QCborValue account = m.value(QStringLiteral("account")), row = m.value(QStringLiteral("idx"));
  if (!account.isInteger() || !row.isInteger()) return std::nullopt;
  return PluginServiceRequests::Key{account.toInteger(), row.toInteger()};
}

}  // namespace

QList<PluginServiceRequests::Key> PluginServiceRequests::allowed(const QCborMap& args, const QCborMap& callArgs) {
  QSet<Key> handed;
  if (const auto k = keyOf(callArgs.value(QStringLiteral("message")))) handed.insert(*k);
  for (const QCborValue& v : callArgs.value(QStringLiteral("messages")).toArray())
    if (const auto k = keyOf(v)) handed.insert(*k);
  QList<Key> keys;
  QSet<Key> taken;
  for (const QCborValue& v : args.value(QStringLiteral("messages")).toArray()) {
    if (keys.size() >= kMaxMessages) break;
    const auto k = keyOf(v);
    if (!k || !handed.contains(*k) || taken.contains(*k)) continue;
    taken.insert(*k);
    keys << *k;
  }
  return keys;
}

void PluginServiceRequests::carryOut(const Commands& commands, const QString& plugin, const QString& service, const QCborMap& args,
                                     const QCborMap& callArgs) {
  if (service != kTrash && service != kArchive && service != kMarkRead) {
    SystemLog(kLogWordError, QStringLiteral("The plug-in %1 asked for %2, which the program does not offer.").arg(plugin, service));
    return;
  }
  const QList<Key> keys = allowed(args, callArgs);
  QList<LightModelPtr> messages;
  for (const Key& k : keys)
    if (LightModelPtr m = commands.find ? commands.find(k.first, k.second) : nullptr) messages << m;
  if (messages.isEmpty() || !commands.run) return;
  commands.run(service, messages);
}

void PluginServiceRequests::install(SLPluginManager& manager, Commands commands) {
  manager.setServiceHandler([commands = std::move(commands)](const QString& id, const QString& service, const QCborMap& args,
                                                             const QCborMap& callArgs) {
    carryOut(commands, id, service, args, callArgs);
  });
}

}  // namespace skylark
