// A writer of small keyed archives of fixed shapes straight into one buffer: the plist objects are
// counted in fixed arrays, the texts are a fixed table, and the bytes are written in one pass.
// It reproduces the general coder's output byte for byte; a shape that outgrows the arrays says
// so and its caller hands it to the general coder.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <string_view>

namespace skylark::direct {

// Every text a fixed-shape archive uses, so that each is interned by its number.
enum Text : uint8_t {
  kNull, kUid, kFlags, kClass, kUidFlags, kNSObject, kClassname, kClasses, kNSMutableDictionary, kNSDictionary,
  kNSKeys, kNSObjects, kRoot, kVersion, kArchiver, kTop, kObjects, kNSKeyedArchiver, kTextCount
};

class Plist {
 public:
  static constexpr uint32_t kMaxObjects = 256, kMaxRefs = 512, kMaxLeafBytes = 2048, kMaxEntries = 192;

  Plist() {
    for (auto& r : textRef_) r = UINT32_MAX;
  }
  bool overflowed() const { return overflow_; }

  uint32_t text(Text t);
  uint32_t integer(int64_t v);
  uint32_t uid(uint64_t v);
  uint32_t array(const uint32_t* items, uint32_t n) { return container(0xA0, items, n, nullptr, 0); }
  uint32_t dictionary(const uint32_t* keys, const uint32_t* values, uint32_t n) { return container(0xD0, keys, n, values, n); }

  // The archive's $objects table: reserve() a slot, fill it later with set().
  uint32_t reserve() {
    if (entryCount_ >= kMaxEntries) { overflow_ = true; return 0; }
    entries_[entryCount_] = 0;
    return entryCount_++;
  }
  void set(uint32_t slot, uint32_t ref) { entries_[slot] = ref; }
  // The top-level dictionary around root uid `rootUid`, then the finished bytes.
  QByteArray finish(uint64_t rootUid);

 private:
  struct Object {
    uint8_t marker;   // 0: leaf bytes; 0xA0 array; 0xD0 dictionary
    uint32_t start;   // leaf offset or refs index
    uint32_t length;  // leaf bytes or refs
    uint32_t count;   // elements
  };
  uint32_t leaf(const uint8_t* bytes, uint32_t n);
  uint32_t container(uint8_t marker, const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb);
  uint32_t addObject(const Object& o) {
    if (objectCount_ >= kMaxObjects) { overflow_ = true; return 0; }
    objects_[objectCount_] = o;
    return objectCount_++;
  }

  Object objects_[kMaxObjects];
  uint32_t objectCount_ = 0;
  uint32_t refs_[kMaxRefs];
  uint32_t refCount_ = 0;
  uint8_t leaves_[kMaxLeafBytes];
  uint32_t leafBytes_ = 0;
  uint32_t entries_[kMaxEntries];
  uint32_t entryCount_ = 0;
  uint32_t textRef_[kTextCount];
  bool overflow_ = false;
};

}  // namespace skylark::direct
