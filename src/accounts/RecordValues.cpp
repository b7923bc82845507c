// The shared record readers.
#include "accounts/RecordValues.h"

#include "platform/foundation/KeyedArchive.h"

namespace skylark::records {

// An invalid variant, as a missing key yields, falls to the default and is no number.
bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float:
      return true;
    default:
      return false;
  }
}

// Both error returns come before the first call of each, so a caller never gets part of a list
// together with an error.
Error decodeDictionaryList(const QByteArray& data, const std::function<void(const QVariantMap&)>& each) {
  if (data.isEmpty()) return {};
  const Unarchived u = KeyedArchive::unarchive(data);
  if (!u.ok()) return u.error;
  const QList<ArchiveValue>* items = u.value.items();
  if (!items) return Error(kSkylarkErrorDomain, 1, QStringLiteral("The column does not hold a list"));
  for (const ArchiveValue& item : *items) {
    if (item.type() == ArchiveValue::Type::Dictionary) each(item.toVariant().toMap());
  }
  return {};
}

// The counterpart of decodeDictionaryList: the maps are wrapped in order into one array, the shape
// that function requires at the top of the archive.
QByteArray encodeDictionaryList(const QList<QVariantMap>& list) {
  QList<ArchiveValue> items;
  for (const QVariantMap& d : list) items.append(ArchiveValue::fromVariant(d));
  return KeyedArchive::archive(ArchiveValue::array(items));
}

}  // namespace skylark::records
