// The "msgs" drag payload, as CBOR.
#include "ui/list/MessageDragPayload.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QRandomGenerator>

#include "model/LightModel.h"
#include "model/UidFlags.h"

namespace skylark {

namespace {

// Writes dragged messages as a CBOR map of a session token and a list of entries, and reads such a
// map back. An entry names a message by its ids, local flag and folder places and carries no
// content. Both directions use the keys below, so they change together. decode checks the token
// before it looks at the entries, and gives the whole list or nothing.
const QString kToken = QStringLiteral("token");
const QString kMsgs = QStringLiteral("msgs");
const QString kIdx = QStringLiteral("idx");
const QString kAccid = QStringLiteral("accid");
const QString kFolderUids = QStringLiteral("folderuids");
const QString kLocal = QStringLiteral("local");
const QString kUid = QStringLiteral("uid");
const QString kFlags = QStringLiteral("flags");

// Lets decode report and leave in one statement; with a null error the reason is dropped.
std::optional<QList<DraggedMessage>> refuse(Error* error, const QString& why) {
  if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("refused message drop: %1").arg(why));
  return std::nullopt;
}

}  // namespace

DraggedMessage DraggedMessage::of(LightModel& message) {
  DraggedMessage entry;
  entry.idx = message.rowid();
  const AccountPtr account = message.acc();
  // 0 stands for no account, and decode accepts it.
  entry.accid = account ? account->rowid() : 0;
  const FolderUidMap places = message.FolderUids();
  for (auto it = places.constBegin(); it != places.constEnd(); ++it) {
    // A folder whose entry is null is left out, as it has no uid or flags to send.
    if (it.value()) entry.folderuids[it.key()] = Place{it.value()->uid(), it.value()->flags()};
  }
  entry.local = message.isLocal();
  return entry;
}

// The kit's form of the program's own types (KPasteboard::customType), spelt here for the headless layers.
QString MessageDragPayload::type() { return QStringLiteral("application/x-skylark-msgs"); }

// Drawn on the first call and then unchanged until the process ends, so payloads of one run carry
// the same token.
const QByteArray& MessageDragPayload::sessionToken() {
  static const QByteArray token = [] {
    QByteArray bytes(16, Qt::Uninitialized);
    // fillRange counts in quint32, so 16 bytes are 4 values; a size that is no multiple of 4 would
    // leave its last bytes uninitialised.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes;
  }();
  return token;
}

// Entries are not checked here: one with idx 0 is written, and decode then refuses the whole list.
QByteArray MessageDragPayload::encode(const QList<DraggedMessage>& messages, const QByteArray& token) {
  QCborArray list;
  for (const DraggedMessage& m : messages) {
    QCborMap places;
    for (const auto& [folder, place] : m.folderuids) places.insert(folder, QCborMap{{kUid, place.uid}, {kFlags, place.flags}});
    list.append(QCborMap{{kIdx, m.idx}, {kAccid, m.accid}, {kFolderUids, places}, {kLocal, m.local}});
  }
  return QCborValue(QCborMap{{kToken, token}, {kMsgs, list}}).toCbor();
}

std::optional<QList<DraggedMessage>> MessageDragPayload::decode(const QByteArray& data, Error* error,
                                                               const QByteArray& token) {
  QCborParserError parse;
  const QCborValue root = QCborValue::fromCbor(data, &parse);
  if (parse.error != QCborError::NoError || !root.isMap()) return refuse(error, QStringLiteral("not a message list"));
  const QCborMap map = root.toMap();
  const QCborValue carried = map.value(kToken);
  // An empty expected token is refused as well, or a payload carrying an empty one would match it.
  if (token.isEmpty() || !carried.isByteArray() || carried.toByteArray() != token)
    return refuse(error, QStringLiteral("not from this session"));
  if (!map.value(kMsgs).isArray()) return refuse(error, QStringLiteral("no messages"));
  QList<DraggedMessage> out;
  for (const QCborValue& v : map.value(kMsgs).toArray()) {
    if (!v.isMap()) return refuse(error, QStringLiteral("a damaged entry"));
    const QCborMap e = v.toMap();
    const QCborValue idx = e.value(kIdx), accid = e.value(kAccid), places = e.value(kFolderUids), local = e.value(kLocal);
    if (!idx.isInteger() || idx.toInteger() <= 0 || !accid.isInteger() || accid.toInteger() < 0 || !places.isMap() ||
        !local.isBool())
      return refuse(error, QStringLiteral("a damaged entry"));
    DraggedMessage m{idx.toInteger(), accid.toInteger(), {}, local.toBool()};
    for (auto it = places.toMap().constBegin(); it != places.toMap().constEnd(); ++it) {
      const QCborValue uid = it.value().toMap().value(kUid), flags = it.value().toMap().value(kFlags);
      // A place that is no map reads as an empty one, whose uid and flags are undefined and fail
      // the integer test. Only the folder id has a lower limit.
      if (!it.key().isInteger() || it.key().toInteger() <= 0 || !uid.isInteger() || !flags.isInteger())
        return refuse(error, QStringLiteral("a damaged folder entry"));
      m.folderuids[it.key().toInteger()] = DraggedMessage::Place{uid.toInteger(), flags.toInteger()};
    }
    out.append(std::move(m));
  }
  return out;
}

}  // namespace skylark
