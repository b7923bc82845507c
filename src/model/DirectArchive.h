// A writer of small keyed archives of fixed shapes straight into one buffer: the plist objects are
// counted in reused arrays, equal texts are interned by their bytes, and the bytes are written in
// one pass. It reproduces the general coder's output byte for byte; a shape it does not know (an
// object that contains itself, more objects than it tracks by identity) is its caller's to hand
// to the general coder.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace skylark::direct {

// The texts the fixed shapes use, each looked up once per archive by its number.
enum Text : uint8_t {
  kNull, kUid, kFlags, kClass, kUidFlags, kNSObject, kClassname, kClasses, kNSMutableDictionary, kNSDictionary,
  kNSKeys, kNSObjects, kRoot, kVersion, kArchiver, kTop, kObjects, kNSKeyedArchiver, kNSArray, kTextCount
};

// The binary property list ("bplist00") layer, in the general writer's object order: every add
// answers the object's reference, and equal texts share one object, as they do there.
class Plist {
 public:
  // This thread's writer, emptied; its arrays keep their room from one archive to the next, so a
  // warm writer allocates only the finished bytes. One archive at a time per thread.
  static Plist& scratch();

  uint32_t text(Text t);
  uint32_t string(QStringView s);
  uint32_t string(QLatin1StringView s);
  // The text of an ASCII string literal, found by its address after the first time.
  uint32_t key(const char* literal);
  uint32_t integer(int64_t v);
  uint32_t uid(uint64_t v);
  uint32_t data(QByteArrayView bytes);
  uint32_t array(const uint32_t* items, uint32_t n) { return container(0xA0, items, n, nullptr, 0); }
  uint32_t dictionary(const uint32_t* keys, const uint32_t* values, uint32_t n) { return container(0xD0, keys, n, values, n); }

  // The archive's $objects table: reserve() a slot, fill it later with set().
  uint32_t reserve() {
    entries_.push_back(0);
    return uint32_t(entries_.size() - 1);
  }
  void set(uint32_t slot, uint32_t ref) { entries_[slot] = ref; }
  // An emptied list for a container's element references, kept from one archive to the next.
  std::vector<uint32_t>& scratchRefs() {
    itemRefs_.clear();
    return itemRefs_;
  }
  // The top-level dictionary around root uid `rootUid`, then the finished bytes.
  QByteArray finish(uint64_t rootUid);

 private:
  struct Object {
    uint8_t marker;   // 0: leaf bytes; 0xA0 array; 0xD0 dictionary
    uint32_t start;   // leaf offset or refs index
    uint32_t length;  // leaf bytes or refs
    uint32_t count;   // elements
  };
  void reset();
  uint32_t leaf(const uint8_t* bytes, uint32_t n);
  // The leaf of the text whose bytes were just appended at `start`: an equal one already made,
  // or a new one.
  uint32_t internText(uint32_t start);
  uint32_t container(uint8_t marker, const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb);
  uint32_t addObject(const Object& o) {
    objects_.push_back(o);
    return uint32_t(objects_.size() - 1);
  }
  // Room for `n` more leaf bytes (not cleared: every byte is written before it is read).
  uint8_t* growLeaves(uint32_t n) {
    if (leafSize_ + n > leafCapacity_) growLeafCapacity(n);
    uint8_t* at = leaves_.get() + leafSize_;
    leafSize_ += n;
    return at;
  }
  void growLeafCapacity(uint32_t n);
  uint32_t internText(uint32_t start, uint32_t hash);

  std::vector<Object> objects_;
  std::vector<uint32_t> refs_;
  std::unique_ptr<uint8_t[]> leaves_;
  uint32_t leafSize_ = 0, leafCapacity_ = 0;
  // The texts of field keys by the address of their literal, valid for one archive (`generation`).
  struct KeyRef {
    const char* key = nullptr;
    uint32_t ref = 0;
    uint32_t generation = 0;
  };
  KeyRef keys_[64];
  uint32_t generation_ = 0;
  std::vector<uint32_t> entries_;
  std::vector<uint32_t> texts_;  // open addressing over text leaves; UINT32_MAX is free
  uint32_t textCount_ = 0;
  // Until the first other text, the fixed texts (all different) need no interning.
  bool interning_ = false;
  void startInterning();
  void placeText(uint32_t ref, uint32_t hash);
  std::vector<uint64_t> offsets_;
  std::vector<uint32_t> itemRefs_;
  std::vector<uint32_t> stringUid_;  // for Keyed: text ref -> $objects uid, UINT32_MAX for none
  uint32_t textRef_[kTextCount];
  friend class Keyed;
};

// The keyed-archive layer over a Plist, as the general encoder builds it: string values in
// $objects shared by content, data values each their own, class records made once per class.
class Keyed {
 public:
  explicit Keyed(Plist& p);
  Plist& plist() { return p_; }
  // The $objects uid of a string value.
  uint32_t stringEntry(QStringView s);
  uint32_t dataEntry(QByteArrayView bytes);
  // The $objects uid of the class record `name` with bases `chain` (most derived first).
  uint32_t classEntry(QLatin1StringView name, std::initializer_list<QLatin1StringView> chain);
  uint32_t classEntry(Text name, std::initializer_list<Text> chain);
  // Set when a shape outgrew what the writer tracks: the bytes must come from the general coder.
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }

 private:
  Plist& p_;
  bool failed_ = false;
  struct ClassRecord {
    QLatin1StringView name;  // a literal's text
    uint32_t uid;
  };
  ClassRecord classes_[8];
  int classCount_ = 0;
};

// The keyed fields of one object record: what a class's field list writes to, with the same
// calls it makes on the general coder.
class Fields {
 public:
  explicit Fields(Keyed& k) : k_(k) {}
  void encode(const char* key, const QString& value);
  void encode(const char* key, const QByteArray& value);
  void encodeInt64(const char* key, int64_t value);
  // Closes the record with its class (bases: NSObject) and stores it in `slot`.
  void close(uint32_t slot, QLatin1StringView className);

 private:
  static constexpr int kMaxFields = 24;
  bool room();
  Keyed& k_;
  uint32_t keys_[kMaxFields + 1];
  uint32_t values_[kMaxFields + 1];
  int n_ = 0;
};

}  // namespace skylark::direct
