// Keyed-archive forms of the message rows' BLOB columns.
#include "store/StoreArchives.h"

#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/UidFlags.h"
#include "platform/foundation/KeyedArchive.h"

namespace skylark {

namespace {

template <class T>
QByteArray archiveObjects(const QList<std::shared_ptr<T>>& objects) {
  QList<ArchiveValue> items;
  items.reserve(objects.size());
  for (const auto& object : objects) {
    if (object) items.append(ArchiveValue(object));
  }
  return KeyedArchive::archive(ArchiveValue::array(std::move(items)));
}

// The root's elements when the root is an array; nothing otherwise.
std::optional<QList<ArchiveValue>> rootItems(QByteArrayView bytes) {
  if (bytes.isEmpty()) return std::nullopt;
  RegisterStoreArchiving();
  const Unarchived read = KeyedArchive::unarchive(bytes);
  if (!read.ok()) return std::nullopt;
  const QList<ArchiveValue>* items = read.value.items();
  if (!items) return std::nullopt;
  return *items;
}

template <class T>
std::optional<QList<std::shared_ptr<T>>> unarchiveObjects(QByteArrayView bytes) {
  const auto items = rootItems(bytes);
  if (!items) return std::nullopt;
  QList<std::shared_ptr<T>> out;
  out.reserve(items->size());
  for (const ArchiveValue& v : *items) {
    if (auto object = v.objectAs<T>()) out.append(std::move(object));
  }
  return out;
}

}  // namespace

void RegisterStoreArchiving() {
  AddressModel::registerArchiving();
  AttachmentModel::registerArchiving();
  UidFlags::registerArchiving();
}

QByteArray ArchiveNothing() { return KeyedArchive::archive(ArchiveValue()); }

QByteArray ArchiveAddress(const AddressPtr& address) {
  return address ? KeyedArchive::archive(ArchiveValue(address)) : ArchiveNothing();
}

QByteArray ArchiveAddresses(const std::optional<QList<AddressPtr>>& addresses) {
  return addresses ? archiveObjects(*addresses) : ArchiveNothing();
}

QByteArray ArchiveStrings(const std::optional<QStringList>& strings) {
  if (!strings) return ArchiveNothing();
  QList<ArchiveValue> items;
  items.reserve(strings->size());
  for (const QString& s : *strings) items.append(ArchiveValue(s));
  return KeyedArchive::archive(ArchiveValue::array(std::move(items)));
}

QByteArray ArchiveAttachments(const QList<AttachmentPtr>& attachments) { return archiveObjects(attachments); }

QByteArray ArchiveVariant(const QVariant& value) { return KeyedArchive::archive(ArchiveValue::fromVariant(value)); }

QByteArray ArchiveRowids(const QList<qint64>& rowids) {
  QList<ArchiveValue> items;
  items.reserve(rowids.size());
  for (qint64 id : rowids) items.append(ArchiveValue(id));
  return KeyedArchive::archive(ArchiveValue::array(std::move(items), true));
}

std::optional<QList<AddressPtr>> UnarchiveAddresses(QByteArrayView bytes) { return unarchiveObjects<AddressModel>(bytes); }

std::optional<QList<AttachmentPtr>> UnarchiveAttachments(QByteArrayView bytes) {
  return unarchiveObjects<AttachmentModel>(bytes);
}

std::optional<QStringList> UnarchiveStrings(QByteArrayView bytes) {
  const auto items = rootItems(bytes);
  if (!items) return std::nullopt;
  QStringList out;
  for (const ArchiveValue& v : *items) {
    if (v.type() == ArchiveValue::Type::String) out << v.toString();
  }
  return out;
}

std::optional<QVariant> UnarchiveVariant(QByteArrayView bytes) {
  if (bytes.isEmpty()) return std::nullopt;
  RegisterStoreArchiving();
  const Unarchived read = KeyedArchive::unarchive(bytes);
  if (!read.ok() || read.value.isNull()) return std::nullopt;
  const QVariant v = read.value.toVariant();
  if (!v.isValid()) return std::nullopt;
  return v;
}

std::optional<QList<qint64>> UnarchiveRowids(QByteArrayView bytes) {
  const auto items = rootItems(bytes);
  if (!items) return std::nullopt;
  QList<qint64> out;
  for (const ArchiveValue& v : *items) {
    if (v.isNumber()) out << v.toInt64();
  }
  return out;
}

}  // namespace skylark
