// The fixed-shape keyed-archive writer.
#include "model/DirectArchive.h"

#include <algorithm>
#include <cstring>

namespace skylark::direct {

namespace {

// Indexed by the Text values, so the order here must be the order of that enumeration.
constexpr std::string_view kTexts[kTextCount] = {
    "$null", "uid", "flags", "$class", "UidFlags", "NSObject", "$classname", "$classes", "NSMutableDictionary",
    "NSDictionary", "NS.keys", "NS.objects", "root", "$version", "$archiver", "$top", "$objects", "NSKeyedArchiver",
    "NSArray"};

// The smallest of the widths 1, 2, 4 and 8 that holds the value: 255 takes 1 byte, 256 takes 2.
inline unsigned bytesFor(uint64_t v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFFu ? 4 : 8; }
// Binary plists store an integer's width as a power of two, so 4 bytes are written as 2. Only 1,
// 2, 4 and 8 may come in.
inline unsigned log2Of(unsigned n) { return n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3; }
inline uint8_t* putBigEndian(uint8_t* p, uint64_t v, unsigned n) {
  for (unsigned i = n; i-- > 0;) *p++ = uint8_t(v >> (8 * i));
  return p;
}
// Must agree with putHeader, since buffers and object offsets are sized by it. A count of 14 takes
// 1 byte; 15 takes 3: the marker, the width byte and the count.
inline unsigned headerBytes(uint64_t count) { return count < 15 ? 1 : 2 + bytesFor(count); }
// Counts below 15 sit in the marker's low half; larger ones follow as an integer. A text of 300
// characters starts with 5F 11 01 2C.
inline uint8_t* putHeader(uint8_t* p, uint8_t type, uint64_t count) {
  if (count < 15) {
    *p++ = uint8_t(type | count);
    return p;
  }
  *p++ = uint8_t(type | 0x0F);
  const unsigned n = bytesFor(count);
  *p++ = uint8_t(0x10 | log2Of(n));
  return putBigEndian(p, count, n);
}

// The 32-bit FNV-1a hash. It only picks a slot in the text table; internText compares the bytes
// themselves.
inline uint32_t hashBytes(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// Marks an empty place in the text table, in textRef_ and in stringUid_, so it can never be a real
// reference.
constexpr uint32_t kFree = UINT32_MAX;

// The fixed texts' plist bytes and their hashes, made once.
struct FixedTexts {
  // The longest fixed text has 19 characters and a 3-byte header, 22 bytes in all. A longer one
  // must still fit in 32.
  uint8_t bytes[kTextCount][32];
  uint8_t length[kTextCount];
  uint32_t hash[kTextCount];
  FixedTexts() {
    for (int t = 0; t < kTextCount; ++t) {
      uint8_t* p = putHeader(bytes[t], 0x50, kTexts[t].size());
      std::memcpy(p, kTexts[t].data(), kTexts[t].size());
      length[t] = uint8_t(p - bytes[t] + kTexts[t].size());
      hash[t] = hashBytes(bytes[t], length[t]);
    }
  }
};
const FixedTexts& fixedTexts() {
  static const FixedTexts texts;
  return texts;
}

}  // namespace

// Each thread has one Plist, and every call empties it. An archive must be finished before the
// same thread calls this again.
Plist& Plist::scratch() {
  thread_local Plist p;
  p.reset();
  return p;
}

// At least doubles the room, so that many small leaves cause few copies. The bytes move, which is
// why objects record offsets into the leaves and not pointers.
void Plist::growLeafCapacity(uint32_t n) {
  const uint32_t capacity = std::max<uint32_t>(4096, std::max(leafCapacity_ * 2, leafSize_ + n));
  std::unique_ptr<uint8_t[]> wider(new uint8_t[capacity]);
  if (leafSize_) std::memcpy(wider.get(), leaves_.get(), leafSize_);
  leaves_ = std::move(wider);
  leafCapacity_ = capacity;
}

void Plist::reset() {
  objects_.clear();
  refs_.clear();
  leafSize_ = 0;
  // Outdates every reference cached by key() at once, without clearing that cache.
  ++generation_;
  entries_.clear();
  stringUid_.clear();
  // The table is refilled only if it grew or holds texts. Its size must stay a power of two,
  // because the probes use size - 1 as a mask.
  if (texts_.size() != 64 || textCount_ > 0) texts_.assign(64, kFree);
  textCount_ = 0;
  interning_ = false;
  for (auto& r : textRef_) r = kFree;
}

uint32_t Plist::leaf(const uint8_t* bytes, uint32_t n) {
  const uint32_t start = leafSize_;
  std::memcpy(growLeaves(n), bytes, n);
  // Marker 0 means finished bytes, which finish() copies as they are; other markers are
  // containers.
  return addObject({0, start, n, 0});
}

uint32_t Plist::internText(uint32_t start) { return internText(start, hashBytes(leaves_.get() + start, leafSize_ - start)); }

// The candidate text must already be the last thing in the leaf buffer, from start to its end. If
// an equal text exists, those bytes are given back and the older reference is returned. The probe
// loop ends because the table is never more than half full.
uint32_t Plist::internText(uint32_t start, uint32_t hash) {
  const uint32_t n = leafSize_ - start;
  const uint8_t* bytes = leaves_.get() + start;
  const uint32_t mask = uint32_t(texts_.size()) - 1;
  uint32_t i = hash & mask;
  for (; texts_[i] != kFree; i = (i + 1) & mask) {
    const Object& o = objects_[texts_[i]];
    // The compared bytes include the header, so an ASCII text and a UTF-16 text never match.
    if (o.length == n && std::memcmp(leaves_.get() + o.start, bytes, n) == 0) {
      leafSize_ = start;
      return texts_[i];
    }
  }
  const uint32_t ref = addObject({0, start, n, 0});
  texts_[i] = ref;
  // With 64 places the 33rd text triggers the growth to 128.
  if (++textCount_ * 2 > texts_.size()) {
    // Grown before it fills: every text is placed again.
    std::vector<uint32_t> old(texts_.size() * 2, kFree);
    // After the swap old holds the filled table and texts_ the empty one of twice the size.
    // placeText then counts the texts anew, so the count starts from 0.
    old.swap(texts_);
    textCount_ = 0;
    for (uint32_t r : old) {
      if (r != kFree) placeText(r, hashBytes(leaves_.get() + objects_[r].start, objects_[r].length));
    }
  }
  return ref;
}

// Looks for a free place without comparing, so the text must not be in the table yet.
void Plist::placeText(uint32_t ref, uint32_t hash) {
  const uint32_t mask = uint32_t(texts_.size()) - 1;
  uint32_t j = hash & mask;
  while (texts_[j] != kFree) j = (j + 1) & mask;
  texts_[j] = ref;
  ++textCount_;
}

// Fixed texts written before the first free string were plain leaves outside the table. They are
// entered now; otherwise an equal string would become a second object.
void Plist::startInterning() {
  interning_ = true;
  const FixedTexts& fixed = fixedTexts();
  for (int t = 0; t < kTextCount; ++t) {
    if (textRef_[t] != kFree) placeText(textRef_[t], fixed.hash[t]);
  }
}

uint32_t Plist::string(QLatin1StringView s) {
  // ASCII keys only: the form of a text below 0x80 is its bytes.
  if (!interning_) startInterning();
  const uint32_t start = leafSize_;
  uint8_t* p = growLeaves(uint32_t(headerBytes(uint64_t(s.size())) + s.size()));
  p = putHeader(p, 0x50, uint64_t(s.size()));
  std::memcpy(p, s.data(), size_t(s.size()));
  return internText(start);
}

// One unit at or above 0x80 turns the whole text into big-endian UTF-16. The header counts units,
// not bytes: a lone U+00E9 becomes 61 00 E9.
uint32_t Plist::string(QStringView s) {
  if (!interning_) startInterning();
  const char16_t* u = s.utf16();
  const size_t n = size_t(s.size());
  bool ascii = true;
  for (size_t i = 0; i < n; ++i) {
    if (u[i] >= 0x80) {
      ascii = false;
      break;
    }
  }
  const uint32_t start = leafSize_;
  uint8_t* p = growLeaves(uint32_t(headerBytes(n) + (ascii ? n : 2 * n)));
  p = putHeader(p, ascii ? 0x50 : 0x60, n);
  if (ascii) {
    for (size_t i = 0; i < n; ++i) *p++ = uint8_t(u[i]);
  } else {
    for (size_t i = 0; i < n; ++i) p = putBigEndian(p, u[i], 2);
  }
  return internText(start);
}

uint32_t Plist::text(Text t) {
  if (textRef_[t] != kFree) return textRef_[t];
  const FixedTexts& fixed = fixedTexts();
  // Until the first free string arrives no other source can hold an equal text, and textRef_
  // already keeps each fixed one single, so the table is not needed.
  if (!interning_) return textRef_[t] = leaf(fixed.bytes[t], fixed.length[t]);
  const uint32_t start = leafSize_;
  std::memcpy(growLeaves(fixed.length[t]), fixed.bytes[t], fixed.length[t]);
  return textRef_[t] = internText(start, fixed.hash[t]);
}

// Cached by the address of the literal, not by its characters, so the pointer must be to text that
// never changes. Two literals sharing a slot push each other out, which costs time only: string()
// finds the existing object again.
uint32_t Plist::key(const char* literal) {
  KeyRef& slot = keys_[(reinterpret_cast<uintptr_t>(literal) >> 2) & 63];
  if (slot.key == literal && slot.generation == generation_) return slot.ref;
  const uint32_t ref = string(QLatin1StringView(literal));
  slot = {literal, ref, generation_};
  return ref;
}

// 5 becomes 10 05 and 300 becomes 11 01 2C.
uint32_t Plist::integer(int64_t v) {
  // Negative values and values past 32 bits take the signed 8-byte form.
  const unsigned n = v < 0 ? 8 : bytesFor(uint64_t(v));
  uint8_t b[9];
  b[0] = uint8_t(0x10 | log2Of(n));
  putBigEndian(b + 1, uint64_t(v), n);
  return leaf(b, 1 + n);
}

// Unlike an integer, a UID stores its width minus one: 300 becomes 81 01 2C.
uint32_t Plist::uid(uint64_t v) {
  const unsigned n = bytesFor(v);
  uint8_t b[9];
  b[0] = uint8_t(0x80 | (n - 1));
  putBigEndian(b + 1, v, n);
  return leaf(b, 1 + n);
}

// Data is not interned: equal bytes passed twice make two objects.
uint32_t Plist::data(QByteArrayView bytes) {
  const uint32_t start = leafSize_;
  const uint64_t n = uint64_t(bytes.size());
  uint8_t* p = growLeaves(uint32_t(headerBytes(n) + n));
  p = putHeader(p, 0x40, n);
  if (n) std::memcpy(p, bytes.data(), size_t(n));
  return addObject({0, start, leafSize_ - start, 0});
}

// References lie with all keys first, then all values. The header count is na, while the stored
// length is na + nb: a dictionary of 3 pairs has count 3 and 6 references.
uint32_t Plist::container(uint8_t marker, const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
  const uint32_t start = uint32_t(refs_.size());
  refs_.insert(refs_.end(), a, a + na);
  if (nb) refs_.insert(refs_.end(), b, b + nb);
  return addObject({marker, start, na + nb, na});
}

QByteArray Plist::finish(uint64_t rootUid) {
  // The calls up to the top dictionary still add objects, so the objects may be counted and
  // measured only after them.
  const uint32_t topKey = text(kRoot);
  const uint32_t topValue = uid(rootUid);
  const uint32_t keys[4] = {text(kVersion), text(kArchiver), text(kTop), text(kObjects)};
  const uint32_t values[4] = {integer(100000), text(kNSKeyedArchiver), dictionary(&topKey, &topValue, 1),
                              array(entries_.data(), uint32_t(entries_.size()))};
  const uint32_t top = dictionary(keys, values, 4);

  const uint32_t objectCount = uint32_t(objects_.size());
  // Sized by the count, not the highest reference, so 256 objects already take 2 bytes each.
  const unsigned refSize = bytesFor(objectCount);
  offsets_.resize(objectCount);
  // The first object follows the 8-byte file signature.
  uint64_t pos = 8;
  for (uint32_t i = 0; i < objectCount; ++i) {
    offsets_[i] = pos;
    const Object& o = objects_[i];
    // Must match what the loop below writes, or the offsets point into the wrong objects. A
    // dictionary of 3 pairs with 1-byte references takes 1 + 6 = 7 bytes.
    pos += o.marker == 0 ? o.length : headerBytes(o.count) + uint64_t(o.length) * refSize;
  }
  const uint64_t tableOffset = pos;
  const unsigned offsetSize = bytesFor(tableOffset);
  // The last 32 bytes are the trailer: 6 zero bytes, the two widths, and three 8-byte numbers for
  // object count, top object and table offset.
  QByteArray out(qsizetype(tableOffset + uint64_t(objectCount) * offsetSize + 32), Qt::Uninitialized);
  uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
  std::memcpy(p, "bplist00", 8);
  p += 8;
  for (uint32_t i = 0; i < objectCount; ++i) {
    const Object& o = objects_[i];
    if (o.marker == 0) {
      std::memcpy(p, leaves_.get() + o.start, o.length);
      p += o.length;
      continue;
    }
    p = putHeader(p, o.marker, o.count);
    const uint32_t* refs = refs_.data() + o.start;
    if (refSize == 1) {
      for (uint32_t r = 0; r < o.length; ++r) *p++ = uint8_t(refs[r]);
    } else {
      for (uint32_t r = 0; r < o.length; ++r) p = putBigEndian(p, refs[r], refSize);
    }
  }
  for (uint32_t i = 0; i < objectCount; ++i) p = putBigEndian(p, offsets_[i], offsetSize);
  std::memset(p, 0, 6);
  p += 6;
  *p++ = uint8_t(offsetSize);
  *p++ = uint8_t(refSize);
  p = putBigEndian(p, objectCount, 8);
  p = putBigEndian(p, top, 8);
  putBigEndian(p, tableOffset, 8);
  return out;
}

// ---- The keyed layer ----

Keyed::Keyed(Plist& p) : p_(p) { p_.set(p_.reserve(), p_.text(kNull)); }

// Returns the entry's UID, the same one for equal texts, so a repeated string costs one entry.
uint32_t Keyed::stringEntry(QStringView s) {
  // Equal texts are one plist object, so the object names the string value.
  const uint32_t ref = p_.string(s);
  std::vector<uint32_t>& uids = p_.stringUid_;
  // The list is indexed by plist reference and grows on demand; the gaps are marked free.
  if (ref >= uids.size()) uids.resize(ref + 1, kFree);
  if (uids[ref] != kFree) return uids[ref];
  const uint32_t slot = p_.reserve();
  p_.set(slot, ref);
  uids[ref] = slot;
  return slot;
}

uint32_t Keyed::dataEntry(QByteArrayView bytes) {
  const uint32_t slot = p_.reserve();
  p_.set(slot, p_.data(bytes));
  return slot;
}

// Only the name is compared: for a class already recorded, the chain passed is ignored. There is
// room for 8 classes; a ninth reports failure and returns 0.
uint32_t Keyed::classEntry(QLatin1StringView name, std::initializer_list<QLatin1StringView> chain) {
  // Found by name without touching the plist: a new record's texts are made in the general
  // coder's order (the chain, the two keys, the name).
  for (int i = 0; i < classCount_; ++i) {
    if (classes_[i].name == name) return classes_[i].uid;
  }
  if (classCount_ == 8) {
    fail();
    return 0;
  }
  const uint32_t slot = p_.reserve();
  uint32_t chainRefs[8];
  uint32_t n = 0;
  for (QLatin1StringView c : chain) {
    if (n < 8) chainRefs[n++] = p_.string(c);
  }
  const uint32_t keys[2] = {p_.text(kClassname), p_.text(kClasses)};
  // Braced lists are evaluated left to right, so the name is made after the two keys, as the order
  // above requires.
  const uint32_t values[2] = {p_.string(name), p_.array(chainRefs, n)};
  p_.set(slot, p_.dictionary(keys, values, 2));
  classes_[classCount_++] = {name, slot};
  return slot;
}

uint32_t Keyed::classEntry(Text name, std::initializer_list<Text> chain) {
  const std::string_view s = kTexts[name];
  QLatin1StringView names[8];
  size_t n = 0;
  for (Text t : chain) names[n++] = QLatin1StringView(kTexts[t].data(), qsizetype(kTexts[t].size()));
  const QLatin1StringView nameView(s.data(), qsizetype(s.size()));
  // An initializer_list cannot be built from a length known only at run time, so each chain length
  // is spelled out.
  switch (n) {
    case 2: return classEntry(nameView, {names[0], names[1]});
    case 3: return classEntry(nameView, {names[0], names[1], names[2]});
    default: return classEntry(nameView, {names[0]});
  }
}

// ---- Object fields ----

bool Fields::room() {
  // A field beyond the limit is dropped and reported to the Keyed; the fields already taken stay.
  if (n_ < kMaxFields) return true;
  k_.fail();
  return false;
}

void Fields::encode(const char* key, const QString& value) {
  if (!room()) return;
  // The key is made before the value, which fixes the order of objects in the file. n_ moves on
  // only with the value, keeping both arrays in step.
  keys_[n_] = k_.plist().key(key);
  values_[n_++] = k_.plist().uid(k_.stringEntry(value));
}

void Fields::encode(const char* key, const QByteArray& value) {
  if (!room()) return;
  keys_[n_] = k_.plist().key(key);
  values_[n_++] = k_.plist().uid(k_.dataEntry(value));
}

void Fields::encodeInt64(const char* key, int64_t value) {
  if (!room()) return;
  keys_[n_] = k_.plist().key(key);
  // Integers stand in the dictionary directly, while strings and data are reached through the UID
  // of an entry.
  values_[n_++] = k_.plist().integer(value);
}

// The slot must have been reserved beforehand. $class goes in after the last field, in a place
// that room() does not count.
void Fields::close(uint32_t slot, QLatin1StringView className) {
  keys_[n_] = k_.plist().text(kClass);
  values_[n_] = k_.plist().uid(k_.classEntry(className, {className, QLatin1StringView("NSObject")}));
  k_.plist().set(slot, k_.plist().dictionary(keys_, values_, uint32_t(n_ + 1)));
}

}  // namespace skylark::direct
