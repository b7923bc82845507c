// The plug-ins' requests, checked against what their call was handed.
#include "app/services/AppPluginServices.h"

#include <QBuffer>
#include <QCborArray>
#include <QSet>

#include "app/services/AppPluginMenus.h"
#include "core/LogSink.h"
#include "plugins/SLPluginManager.h"

namespace skylark {

namespace {

// Turns what plug-ins ask for into calls on the program's Commands, within the messages their
// running call was given. install registers two handlers on the manager: requests go to carryOut
// and get no reply, questions go to answer and do. Requests and the image question name messages
// as (account, idx) pairs, which keyOf reads only when both are integers and which allowed
// compares with the call's own. The messages given out by a selection question go back with the
// reply, and allowed accepts them when they stand under "granted".
std::optional<PluginServiceRequests::Key> keyOf(const QCborValue& value) {
  if (!value.isMap()) return std::nullopt;
  const QCborMap m = value.toMap();
  const QCborValue account = m.value(QStringLiteral("account")), row = m.value(QStringLiteral("idx"));
  if (!account.isInteger() || !row.isInteger()) return std::nullopt;
  return PluginServiceRequests::Key{account.toInteger(), row.toInteger()};
}

}  // namespace

// With (1,5) and (1,6) handed over, a request for (1,6), (2,5), (1,6) yields just (1,6): the
// second was not handed and the third is a repeat.
QList<PluginServiceRequests::Key> PluginServiceRequests::allowed(const QCborMap& args, const QCborMap& callArgs) {
  QSet<Key> handed;
  if (const auto k = keyOf(callArgs.value(QStringLiteral("message")))) handed.insert(*k);
  for (const QCborValue& v : callArgs.value(QStringLiteral("messages")).toArray())
    if (const auto k = keyOf(v)) handed.insert(*k);
  // What the program's answers gave the call since it began (the selection).
  for (const QCborValue& v : callArgs.value(QStringLiteral("granted")).toArray())
    if (const auto k = keyOf(v)) handed.insert(*k);
  QList<Key> keys;
  QSet<Key> taken;
  for (const QCborValue& v : args.value(QStringLiteral("messages")).toArray()) {
    // The limit counts accepted keys, so refused or repeated entries before them use up no room.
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
  static const QStringList known{kTrash, kArchive, kMarkRead, kOpen, kReply, kForward};
  if (!known.contains(service)) {
    SystemLog(kLogWordError, QStringLiteral("The plug-in %1 asked for %2, which the program does not offer.").arg(plugin, service));
    return;
  }
  const QList<Key> keys = allowed(args, callArgs);
  // Windows are opened for a few messages at most, however many the plug-in names.
  const bool windows = service == kOpen || service == kReply || service == kForward;
  QList<LightModelPtr> messages;
  // The window limit is compared with the messages found, not the keys tried: a key whose message
  // is gone does not cost one of the kMaxWindows places.
  for (const Key& k : keys) {
    if (windows && messages.size() >= kMaxWindows) break;
    if (LightModelPtr m = commands.find ? commands.find(k.first, k.second) : nullptr) messages << m;
  }
  // The run command can thus rely on a list with at least one message in it.
  if (messages.isEmpty() || !commands.run) return;
  commands.run(service, messages);
}

// Members of commands may be unset. Without selected or accounts the plug-in gets an empty list,
// while an unknown account or a missing picture gives a default PluginAnswer, the decline.
PluginAnswer PluginServiceRequests::answer(const Commands& commands, const QString& plugin, const QString& service,
                                           const QCborMap& args, const QCborMap& callArgs, QCborArray* handed) {
  if (service == kSelected) {
    QCborArray list;
    for (const LightModelPtr& m : commands.selected ? commands.selected() : QList<LightModelPtr>{}) {
      if (list.size() >= kMaxMessages) break;
      if (m) list.append(PluginMenuItems::snapshotOf(m));
    }
    // The same list as in the answer, cut at the same limit, so exactly the messages the plug-in
    // has seen become ones it may name later.
    if (handed) *handed = list;
    return PluginAnswer::answer(list);
  }
  if (service == kAccounts) {
    QCborArray list;
    for (const Account& a : commands.accounts ? commands.accounts() : QList<Account>{}) {
      if (list.size() >= kMaxAccounts) break;
      list.append(QCborMap{{QStringLiteral("idx"), a.idx}, {QStringLiteral("mail"), a.mail}, {QStringLiteral("name"), a.name}});
    }
    return PluginAnswer::answer(list);
  }
  if (service == kFolders || service == kOrderedFolders) {
    const QCborValue account = args.value(QStringLiteral("account"));
    // The type is checked first because toInteger on a value of another type would give 0 and so
    // ask for account 0.
    const auto folders = account.isInteger() && commands.folders ? commands.folders(account.toInteger(), service == kOrderedFolders)
                                                                 : std::nullopt;
    if (!folders) return {};
    QCborArray list;
    for (const Folder& f : *folders) {
      if (list.size() >= kMaxFolders) break;
      list.append(QCborMap{{QStringLiteral("idx"), f.idx}, {QStringLiteral("name"), f.name}, {QStringLiteral("displayName"), f.displayName}});
    }
    return PluginAnswer::answer(list);
  }
  // This question names one "message"; it is wrapped into a list of one so that allowed can apply
  // the same test as for requests.
  if (service == kImage) {
    // Only a message the call was handed, as for the requests.
    const QList<Key> keys = allowed(QCborMap{{QStringLiteral("messages"), QCborArray{args.value(QStringLiteral("message"))}}}, callArgs);
    const LightModelPtr message = !keys.isEmpty() && commands.find ? commands.find(keys.first().first, keys.first().second) : nullptr;
    const std::optional<QImage> image = message && commands.avatar ? commands.avatar(message) : std::nullopt;
    if (!image || image->isNull()) return {};
    // Scaled down first, so the bytes stay within their bound whatever the photo.
    const QImage small = image->width() > 256 || image->height() > 256 ? image->scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation) : *image;
    // Neither side is now over 256: a picture of 1024 by 512 became 256 by 128, and a smaller one
    // kept its size. The PNG is still measured against kMaxImageBytes, and a failed encoding
    // counts as no picture.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !small.save(&buffer, "PNG") || png.isEmpty() || png.size() > kMaxImageBytes) return {};
    return PluginAnswer::answer(QCborMap{{QStringLiteral("width"), small.width()}, {QStringLiteral("height"), small.height()}}, png);
  }
  SystemLog(kLogWordError, QStringLiteral("The plug-in %1 asked for %2, which the program does not offer.").arg(plugin, service));
  return {};
}

// Both handlers outlive this call, so they own the commands together, as one constant copy.
void PluginServiceRequests::install(SLPluginManager& manager, Commands commands) {
  auto shared = std::make_shared<const Commands>(std::move(commands));
  manager.setServiceHandler([shared](const QString& id, const QString& service, const QCborMap& args, const QCborMap& callArgs) {
    carryOut(*shared, id, service, args, callArgs);
  });
  manager.setAskHandler([shared](const QString& id, const QString& service, const QCborMap& args, const QCborMap& callArgs,
                                 HostConnection::Reply reply) {
    // Stays empty for every question but the selection, so the other answers add nothing to what
    // the call may name.
    QCborArray handed;
    PluginAnswer a = answer(*shared, id, service, args, callArgs, &handed);
    reply(std::move(a), handed);
  });
}

}  // namespace skylark
