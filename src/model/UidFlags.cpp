// The folder-map entry and the stored form of a whole folder map: a direct writer and reader of
// that one archive shape, byte for byte what the general keyed-archive coder makes and reads.
#include "model/UidFlags.h"

#include <algorithm>
#include <mutex>

#include "model/DirectArchive.h"
#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/ArchiveWriter.h"
#include "platform/foundation/BinaryPlistReader.h"
#include "platform/foundation/KeyedArchive.h"

namespace skylark {

QString UidFlags::description() const {
  return QStringLiteral("uid:%1 flags:%2").arg(uid()).arg(flags());
}

std::shared_ptr<UidFlags> UidFlags::initWithCoder(ArchiveReader& coder) {
  return std::make_shared<UidFlags>(coder.decodeInt64("uid"), coder.decodeInt64("flags"));
}

void UidFlags::encodeWithCoder(ArchiveWriter& coder) const {
  coder.encodeInt64("uid", uid());
  coder.encodeInt64("flags", flags());
}

void UidFlags::registerArchiving() {
  static std::once_flag once;
  std::call_once(once, [] { ArchiveRegistry::shared().registerClass<UidFlags>(QStringLiteral("UidFlags")); });
}

// ---- The general coder's forms ----

QByteArray ArchiveFolderUidsWithCoder(const FolderUidMap& map) {
  ArchiveDictionary entries;
  entries.reserve(map.size());
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    if (it.value()) entries.append(ArchiveValue(it.key()), ArchiveValue(it.value()));
  }
  return KeyedArchive::archive(ArchiveValue::dictionary(std::move(entries), true));
}

FolderUidsRead UnarchiveFolderUidsWithCoder(QByteArrayView bytes) {
  UidFlags::registerArchiving();
  FolderUidsRead out;
  Unarchived u = KeyedArchive::unarchive(bytes);
  if (!u.ok()) {
    out.error = u.error;
    return out;
  }
  const ArchiveDictionary* entries = u.value.entries();
  if (!entries) {
    out.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("folder map archive holds no dictionary"));
    return out;
  }
  out.rootWasMutable = u.value.isMutable();
  for (const auto& [key, value] : *entries) {
    auto entry = value.objectAs<UidFlags>();
    if (!key.isNumber() || !entry) continue;
    out.map.insert(key.toInt64(), entry);
  }
  return out;
}

// ---- The direct writer ----

namespace {

// The objects in the order the general coder adds them: the $null slot, the root dictionary's
// slot, per entry its key number and its UidFlags record (the class record with the first one),
// then the root's arrays and its class record; the top dictionary closes it.
QByteArray writeFolderMap(const FolderEntry* entries, uint32_t n) {
  using namespace direct;
  Plist& p = Plist::scratch();
  Keyed k(p);
  const uint32_t rootSlot = p.reserve();
  uint32_t small[2 * 24];
  std::vector<uint32_t> large;
  uint32_t* keyRefs = small;
  if (n > 24) {
    large.resize(2 * size_t(n));
    keyRefs = large.data();
  }
  uint32_t* valueRefs = keyRefs + n;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t keySlot = p.reserve();
    p.set(keySlot, p.integer(entries[i].folder));
    keyRefs[i] = p.uid(keySlot);
    const uint32_t slot = p.reserve();
    uint32_t fk[3], fv[3];
    fk[0] = p.text(kUid);
    fv[0] = p.integer(entries[i].uid);
    fk[1] = p.text(kFlags);
    fv[1] = p.integer(entries[i].flags);
    fk[2] = p.text(kClass);
    fv[2] = p.uid(k.classEntry(kUidFlags, {kUidFlags, kNSObject}));
    p.set(slot, p.dictionary(fk, fv, 3));
    valueRefs[i] = p.uid(slot);
  }
  uint32_t rk[3], rv[3];
  rk[0] = p.text(kNSKeys);
  rv[0] = p.array(keyRefs, n);
  rk[1] = p.text(kNSObjects);
  rv[1] = p.array(valueRefs, n);
  rk[2] = p.text(kClass);
  rv[2] = p.uid(k.classEntry(kNSMutableDictionary, {kNSMutableDictionary, kNSDictionary, kNSObject}));
  p.set(rootSlot, p.dictionary(rk, rv, 3));
  return p.finish(rootSlot);
}

}  // namespace

QByteArray ArchiveFolderEntries(std::span<const FolderEntry> sortedEntries) {
  return writeFolderMap(sortedEntries.data(), uint32_t(sortedEntries.size()));
}

QByteArray ArchiveFolderUids(const FolderUidMap& map) {
  FolderEntry small[24];
  std::vector<FolderEntry> large;
  FolderEntry* entries = small;
  if (map.size() > 24) {
    large.resize(size_t(map.size()));
    entries = large.data();
  }
  uint32_t n = 0;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    if (!it.value()) continue;
    // The general coder writes one object shared by two keys once; that shape is left to it.
    for (auto seen = map.cbegin(); seen != it; ++seen) {
      if (seen.value() == it.value()) return ArchiveFolderUidsWithCoder(map);
    }
    entries[n++] = {it.key(), it.value()->uid(), it.value()->flags()};
  }
  return writeFolderMap(entries, n);
}

// ---- The direct reader ----

namespace {

using Plist = BinaryPlistReader;

class FolderMapReader {
 public:
  // False for anything but the plain shape; the general decoder then reads it.
  bool read(QByteArrayView bytes, FolderEntries* out, bool* rootWasMutable) {
    if (!r_.open(bytes).ok()) return false;
    Plist::Object top, topDict, rootRef, root;
    uint64_t i = 0;
    if (!r_.object(r_.topObject(), &top) || top.type != Plist::Type::Dictionary) return false;
    if (!r_.lookup(top, "$objects", &i) || !r_.object(i, &objects_) || objects_.type != Plist::Type::Array) return false;
    if (!r_.lookup(top, "$top", &i) || !r_.object(i, &topDict) || topDict.type != Plist::Type::Dictionary) return false;
    if (!r_.lookup(topDict, "root", &i) || !r_.object(i, &rootRef) || rootRef.type != Plist::Type::Uid) return false;
    if (!slot(uint64_t(rootRef.intValue), &root) || root.type != Plist::Type::Dictionary) return false;
    Plist::Object name;
    if (!className(root, &name)) return false;
    if (r_.equals(name, "NSMutableDictionary")) *rootWasMutable = true;
    else if (r_.equals(name, "NSDictionary")) *rootWasMutable = false;
    else return false;
    Plist::Object keys, values;
    if (!r_.lookup(root, "NS.keys", &i) || !r_.object(i, &keys) || keys.type != Plist::Type::Array) return false;
    if (!r_.lookup(root, "NS.objects", &i) || !r_.object(i, &values) || values.type != Plist::Type::Array) return false;
    if (keys.count != values.count || keys.count > 100000) return false;
    out->clear();
    out->reserve(size_t(keys.count));
    for (uint64_t n = 0; n < keys.count; ++n) {
      Plist::Object key, value;
      if (!element(keys, n, &key) || key.type != Plist::Type::Integer) return false;
      if (!element(values, n, &value) || value.type != Plist::Type::Dictionary || !isUidFlags(value)) return false;
      qint64 uid = 0, flags = 0;
      if (!field(value, kUidKey, &uid) || !field(value, kFlagsKey, &flags)) return false;
      out->push_back({key.intValue, uid, flags});
    }
    return true;
  }

 private:
  bool slot(uint64_t uid, Plist::Object* o) const {
    uint64_t index = 0;
    return uid < objects_.count && r_.elementRef(objects_, uid, &index) && r_.object(index, o);
  }
  // The object a container element refers to through its uid.
  bool element(const Plist::Object& container, uint64_t n, Plist::Object* o) const {
    uint64_t index = 0;
    Plist::Object ref;
    return r_.elementRef(container, n, &index) && r_.object(index, &ref) && ref.type == Plist::Type::Uid &&
           slot(uint64_t(ref.intValue), o);
  }
  // The keys of the records, found by text once per archive and then by object index: an index
  // names one object, so every later record that uses it has that key, without a text compare.
  enum Key { kUidKey, kFlagsKey, kClassKey, kKeyCount };
  bool lookup(const Plist::Object& record, Key key, uint64_t* valueIndex) {
    static constexpr std::string_view kText[kKeyCount] = {"uid", "flags", "$class"};
    if (record.type != Plist::Type::Dictionary) return false;
    for (uint64_t i = 0; i < record.count; ++i) {
      uint64_t keyIndex = 0;
      if (!r_.elementRef(record, i, &keyIndex)) return false;
      if (keyIndex != keyIndex_[key]) {
        if (std::find(std::begin(keyIndex_), std::end(keyIndex_), keyIndex) != std::end(keyIndex_)) continue;  // another key
        Plist::Object text;
        if (!r_.object(keyIndex, &text)) return false;
        if (!r_.equals(text, kText[key])) continue;
        keyIndex_[key] = keyIndex;
      }
      return r_.elementRef(record, record.count + i, valueIndex);
    }
    return false;
  }
  bool classRef(const Plist::Object& record, uint64_t* uid) {
    uint64_t index = 0;
    Plist::Object ref;
    if (!lookup(record, kClassKey, &index) || !r_.object(index, &ref) || ref.type != Plist::Type::Uid) return false;
    *uid = uint64_t(ref.intValue);
    return true;
  }
  bool className(const Plist::Object& record, Plist::Object* name) {
    uint64_t uid = 0, index = 0;
    Plist::Object cls;
    return classRef(record, &uid) && slot(uid, &cls) && cls.type == Plist::Type::Dictionary &&
           r_.lookup(cls, "$classname", &index) && r_.object(index, name) && name->isString();
  }
  bool isUidFlags(const Plist::Object& record) {
    uint64_t uid = 0;
    if (!classRef(record, &uid)) return false;
    if (uid == uidFlagsClass_) return true;
    Plist::Object name;
    if (!className(record, &name) || !r_.equals(name, "UidFlags")) return false;
    uidFlagsClass_ = uid;
    return true;
  }
  // An integer field, written in place or as a reference to a number; a missing one reads 0.
  bool field(const Plist::Object& record, Key key, qint64* value) {
    uint64_t index = 0;
    if (!lookup(record, key, &index)) {
      *value = 0;
      return true;
    }
    Plist::Object o;
    if (!r_.object(index, &o)) return false;
    if (o.type == Plist::Type::Uid && !slot(uint64_t(o.intValue), &o)) return false;
    if (o.type != Plist::Type::Integer) return false;
    *value = o.intValue;
    return true;
  }

  Plist r_;
  Plist::Object objects_;
  uint64_t uidFlagsClass_ = UINT64_MAX;
  uint64_t keyIndex_[kKeyCount] = {UINT64_MAX, UINT64_MAX, UINT64_MAX};
};

// Ascending by folder; of two entries for one folder the later one stays, as a map insert does.
void sortByFolder(FolderEntries& entries) {
  if (entries.size() < 2) return;
  std::stable_sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.folder < b.folder; });
  auto out = entries.begin();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (std::next(it) != entries.end() && std::next(it)->folder == it->folder) continue;
    *out++ = *it;
  }
  entries.erase(out, entries.end());
}

}  // namespace

FolderEntriesRead UnarchiveFolderEntries(QByteArrayView bytes) {
  FolderEntriesRead out;
  FolderMapReader reader;
  if (reader.read(bytes, &out.entries, &out.rootWasMutable)) {
    sortByFolder(out.entries);
    return out;
  }
  FolderUidsRead general = UnarchiveFolderUidsWithCoder(bytes);
  out.entries.clear();
  out.rootWasMutable = general.rootWasMutable;
  out.error = general.error;
  out.entries.reserve(size_t(general.map.size()));
  for (auto it = general.map.cbegin(); it != general.map.cend(); ++it) out.entries.push_back({it.key(), it.value()->uid(), it.value()->flags()});
  return out;
}

FolderUidsRead UnarchiveFolderUids(QByteArrayView bytes) {
  // The entries pass through one buffer per thread; maps are decoded by the hundred thousand.
  static thread_local FolderEntries entries;
  FolderUidsRead out;
  FolderMapReader reader;
  if (!reader.read(bytes, &entries, &out.rootWasMutable)) return UnarchiveFolderUidsWithCoder(bytes);
  // Stored entries come in ascending folder order, so each goes in at the end; a later
  // duplicate key still replaces the earlier one.
  for (const FolderEntry& e : entries) out.map.insert(out.map.cend(), e.folder, UidFlags::make(e.uid, e.flags));
  return out;
}

}  // namespace skylark
