// Keyed-archive forms of the message rows' BLOB columns.
#include "store/StoreArchives.h"

#include <QHash>

#include <algorithm>
#include <type_traits>

#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/DirectArchive.h"
#include "model/UidFlags.h"
#include "platform/foundation/KeyedArchive.h"

namespace skylark {

namespace {

// ---- Direct writers of the rows' fixed shapes, byte for byte the general coder's output ----
// Each answers nothing for a shape past what the direct writer tracks; the general coder then
// writes it.

template <class T>
uint32_t writeObject(direct::Keyed& k, const T& object) {
  // The slot is reserved before the fields are encoded, so the object is numbered ahead of the
  // entries its fields add. Entry order is part of matching the general coder byte for byte.
  const uint32_t slot = k.plist().reserve();
  direct::Fields fields(k);
  object.encodeFields(fields);
  fields.close(slot, T::kArchiveClassName);
  return slot;
}

// A root array whose elements are written by `item` (each answering its $objects uid); an
// NSMutableArray when `mutableArray`.
template <class Items, class Item>
QByteArray writeArray(const Items& items, Item item, bool mutableArray = false) {
  using namespace direct;
  Plist& p = Plist::scratch();
  Keyed k(p);
  // The root takes its slot first but is filled last, when the references to its elements are
  // known.
  const uint32_t rootSlot = p.reserve();
  std::vector<uint32_t>& refs = p.scratchRefs();
  // A list of texts (a long References header) has each text asked for a few ahead: they lie
  // apart in memory, and reading one would otherwise wait for it.
  constexpr qsizetype kAhead = 6;
  // The first six texts are requested here, and the loop then asks for the one six ahead. With 10
  // texts, 0 to 5 are requested up front, i = 0 asks for 6, i = 3 asks for 9, and later steps ask
  // for none.
  if constexpr (std::is_same_v<Items, QStringList>) {
    for (qsizetype i = 0; i < std::min(items.size(), kAhead); ++i) __builtin_prefetch(items[i].constData());
  }
  for (qsizetype i = 0; i < items.size(); ++i) {
    if constexpr (std::is_same_v<Items, QStringList>) {
      if (i + kAhead < items.size()) __builtin_prefetch(items[i + kAhead].constData());
    }
    const auto& element = items[i];
    const uint32_t uid = item(k, element);
    // The marker leaves the element out altogether, so a null shortens the array and leaves no
    // gap.
    if (uid == UINT32_MAX) continue;  // not archived (a null object)
    refs.push_back(p.uid(uid));
    // Empty bytes are the sign of failure: the callers test for them and write the whole list
    // again with the general coder.
    if (k.failed()) return {};
  }
  uint32_t keys[2], values[2];
  keys[0] = p.text(kNSObjects);
  values[0] = p.array(refs.data(), uint32_t(refs.size()));
  keys[1] = p.text(kClass);
  values[1] = p.uid(mutableArray ? k.classEntry(QLatin1StringView("NSMutableArray"), {QLatin1StringView("NSMutableArray"),
                                                                                      QLatin1StringView("NSArray"),
                                                                                      QLatin1StringView("NSObject")})
                                 : k.classEntry(kNSArray, {kNSArray, kNSObject}));
  p.set(rootSlot, p.dictionary(keys, values, 2));
  return k.failed() ? QByteArray() : p.finish(rootSlot);
}

// An empty root array: the same bytes every time (header records carry mostly empty lists).
const QByteArray& emptyArray() {
  // The list is empty, so the item writer does not run; it is there to complete the template call.
  // The static is built once, on first use.
  static const QByteArray bytes = writeArray(QStringList(), [](direct::Keyed& k, const QString& s) { return k.stringEntry(s); });
  return bytes;
}

template <class T>
bool noObjects(const QList<std::shared_ptr<T>>& objects) {
  // True for an empty list as well as for one holding only nulls, so both get the shared empty
  // array.
  return std::all_of(objects.cbegin(), objects.cend(), [](const auto& o) { return !o; });
}

// Objects shared by several elements are written once, as the general coder does; past the
// ones this tracks, the general coder writes the list.
template <class T>
QByteArray writeObjects(const QList<std::shared_ptr<T>>& objects) {
  // The limit counts distinct objects, not elements: 100 elements sharing 64 objects fit, while a
  // 65th distinct object fails the direct form.
  constexpr int kTracked = 64;
  const T* seen[kTracked];
  uint32_t seenUid[kTracked];
  int seenCount = 0;
  return writeArray(objects, [&](direct::Keyed& k, const std::shared_ptr<T>& object) -> uint32_t {
    if (!object) return UINT32_MAX;
    for (int i = 0; i < seenCount; ++i) {
      // Objects are matched by pointer, not by content: two equal addresses held in separate
      // objects are written twice.
      if (seen[i] == object.get()) return seenUid[i];
    }
    if (seenCount == kTracked) {
      k.fail();
      // A filler value: writeArray checks failed() right after this returns and discards the
      // result.
      return 0;
    }
    const uint32_t uid = writeObject(k, *object);
    seen[seenCount] = object.get();
    seenUid[seenCount++] = uid;
    return uid;
  });
}

template <class T>
QByteArray archiveObjects(const QList<std::shared_ptr<T>>& objects) {
  QList<ArchiveValue> items;
  items.reserve(objects.size());
  for (const auto& object : objects) {
    // Nulls are dropped as in the direct writer, so both forms hold the same elements.
    if (object) items.append(ArchiveValue(object));
  }
  return KeyedArchive::archive(ArchiveValue::array(std::move(items)));
}

// The root's elements when the root is an array; nothing otherwise.
std::optional<QList<ArchiveValue>> rootItems(QByteArrayView bytes) {
  if (bytes.isEmpty()) return std::nullopt;
  // The model classes must be registered before decoding, or their archived names could not be
  // turned back into objects.
  RegisterStoreArchiving();
  const Unarchived read = KeyedArchive::unarchive(bytes);
  if (!read.ok()) return std::nullopt;
  const QList<ArchiveValue>* items = read.value.items();
  // An archived nothing has no array at its root and so reads as nullopt, just like empty or
  // unreadable bytes; callers cannot tell these apart. An archived empty array gives an empty
  // list.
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
    // Elements of another class are skipped, so the result can be shorter than the archived array.
    if (auto object = v.objectAs<T>()) out.append(std::move(object));
  }
  return out;
}

}  // namespace

// Runs again on each non-empty read through rootItems or UnarchiveVariant, so every registration
// added here must bear repeating.
void RegisterStoreArchiving() {
  AddressModel::registerArchiving();
  AttachmentModel::registerArchiving();
  UidFlags::registerArchiving();
}

QByteArray ArchiveNothing() {
  // The same bytes every time.
  static const QByteArray nothing = [] {
    direct::Plist& p = direct::Plist::scratch();
    direct::Keyed k(p);
    // Entry 0 of a keyed archive's object table is the null object, so a root of 0 with nothing
    // else written is an archived nil.
    return p.finish(0);
  }();
  return nothing;
}

QByteArray ArchiveAddress(const AddressPtr& address) {
  if (!address) return ArchiveNothing();
  direct::Plist& p = direct::Plist::scratch();
  direct::Keyed k(p);
  const uint32_t root = writeObject(k, *address);
  // After a failure the partly written plist is abandoned and the coder starts again from the
  // address.
  return k.failed() ? ArchiveAddressWithCoder(address) : p.finish(root);
}

QByteArray ArchiveAddresses(const std::optional<QList<AddressPtr>>& addresses) {
  // An absent list and an empty one stay distinct in the column: the first is an archived nil, the
  // second an empty array.
  if (!addresses) return ArchiveNothing();
  if (noObjects(*addresses)) return emptyArray();
  QByteArray out = writeObjects(*addresses);
  // A finished archive has bytes even for an empty array, so an empty result can only mean that
  // the direct writer gave up.
  return out.isEmpty() ? ArchiveAddressesWithCoder(addresses) : out;
}

QByteArray ArchiveStrings(const std::optional<QStringList>& strings) {
  if (!strings) return ArchiveNothing();
  if (strings->isEmpty()) return emptyArray();
  QByteArray out = writeArray(*strings, [](direct::Keyed& k, const QString& s) { return k.stringEntry(s); });
  return out.isEmpty() ? ArchiveStringsWithCoder(strings) : out;
}

QByteArray ArchiveAttachments(const QList<AttachmentPtr>& attachments) {
  // This list is not optional, so having no attachments is stored as an empty array, not as an
  // archived nil.
  if (noObjects(attachments)) return emptyArray();
  QByteArray out = writeObjects(attachments);
  return out.isEmpty() ? ArchiveAttachmentsWithCoder(attachments) : out;
}

// ---- The general coder's forms ----

QByteArray ArchiveNothingWithCoder() { return KeyedArchive::archive(ArchiveValue()); }

// The WithCoder forms treat absent, null and empty input as the direct ones do, so falling back
// does not change what a column means.
QByteArray ArchiveAddressWithCoder(const AddressPtr& address) {
  return address ? KeyedArchive::archive(ArchiveValue(address)) : ArchiveNothingWithCoder();
}

QByteArray ArchiveAddressesWithCoder(const std::optional<QList<AddressPtr>>& addresses) {
  return addresses ? archiveObjects(*addresses) : ArchiveNothingWithCoder();
}

QByteArray ArchiveStringsWithCoder(const std::optional<QStringList>& strings) {
  if (!strings) return ArchiveNothingWithCoder();
  QList<ArchiveValue> items;
  items.reserve(strings->size());
  for (const QString& s : *strings) items.append(ArchiveValue(s));
  return KeyedArchive::archive(ArchiveValue::array(std::move(items)));
}

QByteArray ArchiveAttachmentsWithCoder(const QList<AttachmentPtr>& attachments) { return archiveObjects(attachments); }

// A variant has no fixed shape for a direct writer to follow, so the general coder does it alone.
QByteArray ArchiveVariant(const QVariant& value) { return KeyedArchive::archive(ArchiveValue::fromVariant(value)); }

QByteArray ArchiveRowids(const QList<qint64>& rowids) {
  // Equal numbers share one entry, as in the general coder; a few are compared in place, a long
  // list gets a table.
  constexpr qsizetype kCompared = 32;
  qint64 seen[kCompared];
  uint32_t seenUid[kCompared];
  int seenCount = 0;
  QHash<qint64, uint32_t> many;
  // 32 ids still use the arrays and 33 use the table. A short list cannot hold more than 32
  // distinct ids, so the arrays need no bounds check.
  const bool large = rowids.size() > kCompared;
  // The final true makes the root an NSMutableArray. An empty list therefore goes through here
  // too, since emptyArray holds an NSArray.
  QByteArray out = writeArray(
      rowids,
      [&](direct::Keyed& k, qint64 id) -> uint32_t {
        if (large) {
          if (const auto it = many.constFind(id); it != many.cend()) return *it;
        } else {
          for (int i = 0; i < seenCount; ++i) {
            if (seen[i] == id) return seenUid[i];
          }
        }
        direct::Plist& p = k.plist();
        const uint32_t slot = p.reserve();
        // For {7, 9, 7} two integer entries are written and the array holds three references, the
        // first and third to the same entry.
        p.set(slot, p.integer(id));
        if (large) {
          many.insert(id, slot);
        } else {
          seen[seenCount] = id;
          seenUid[seenCount++] = slot;
        }
        return slot;
      },
      true);
  return out.isEmpty() ? ArchiveRowidsWithCoder(rowids) : out;
}

QByteArray ArchiveRowidsWithCoder(const QList<qint64>& rowids) {
  QList<ArchiveValue> items;
  items.reserve(rowids.size());
  for (qint64 id : rowids) items.append(ArchiveValue(id));
  // The mutable flag has to agree with the one ArchiveRowids passes to writeArray, or the fallback
  // would store another class.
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
    // Elements that are not strings are left out, so positions can shift against the archived
    // array.
    if (v.type() == ArchiveValue::Type::String) out << v.toString();
  }
  return out;
}

std::optional<QVariant> UnarchiveVariant(QByteArrayView bytes) {
  if (bytes.isEmpty()) return std::nullopt;
  RegisterStoreArchiving();
  const Unarchived read = KeyedArchive::unarchive(bytes);
  // An archived nil gives nullopt here, the same answer as for unreadable bytes.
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
    // Non-numbers are skipped; order and duplicates are kept, so ids that shared one entry come
    // back as separate elements.
    if (v.isNumber()) out << v.toInt64();
  }
  return out;
}

}  // namespace skylark
