// A direct, allocation-free reader of the binary property-list format ("bplist00").
// Objects are parsed on demand from the buffer; every offset, length and reference is bounds-checked.
#pragma once

#include "platform/foundation/Error.h"

#include <QByteArrayView>
#include <QString>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace skylark {

class BinaryPlistReader {
 public:
  enum class Type : uint8_t { Invalid, Null, Bool, Integer, Real, Date, Data, AsciiString, Utf16String, Uid, Array, Set, Dictionary };

  // One object's header. For strings and data, `payload` and `length` (bytes) describe the content;
  // for arrays, sets and dictionaries `count` is the number of elements (pairs for dictionaries).
  struct Object {
    Type type = Type::Invalid;
    bool boolValue = false;
    int64_t intValue = 0;      // Integer (unsigned 128-bit values keep their low 64 bits); Uid
    double realValue = 0;      // Real and Date (seconds since 2001-01-01)
    uint8_t realBytes = 0;     // 4 for a single-precision real, 8 for double
    const uint8_t* payload = nullptr;
    uint64_t length = 0;
    uint64_t count = 0;

    bool isString() const { return type == Type::AsciiString || type == Type::Utf16String; }
  };

  // The data must stay alive and unchanged while the reader is used.
  Error open(QByteArrayView data);

  uint64_t objectCount() const { return objectCount_; }
  uint64_t topObject() const { return topObject_; }

  // Parses the header of object `index`; false when the index or the object is out of bounds or malformed.
  bool object(uint64_t index, Object* out) const;
  // The object index held by element `i` of an array/set, or by key `i` (i < count) and value
  // `count + i` of a dictionary; false when out of range.
  inline bool elementRef(const Object& container, uint64_t i, uint64_t* index) const;
  // The value of object `index` when it is a UID; false for any other object. The same answer as
  // object() and a type test, without filling an Object.
  bool uid(uint64_t index, uint64_t* value) const;

  // Finds the value of the dictionary entry whose key is the ASCII text `key`.
  bool lookup(const Object& dictionary, std::string_view key, uint64_t* valueIndex) const;
  bool equals(const Object& string, std::string_view ascii) const;
  static QString string(const Object& string);
  static QByteArray data(const Object& data);

 private:
  static inline uint64_t readBigEndian(const uint8_t* p, unsigned n);
  inline bool readCount(uint8_t marker, uint64_t* pos, uint64_t* count) const;
  bool readLongCount(uint64_t* pos, uint64_t* count) const;

  const uint8_t* bytes_ = nullptr;
  uint64_t size_ = 0;
  uint64_t objectsEnd_ = 0;  // objects lie in [8, objectsEnd_)
  uint64_t offsetTable_ = 0;
  uint64_t objectCount_ = 0;
  uint64_t topObject_ = 0;
  uint8_t offsetSize_ = 0;
  uint8_t refSize_ = 0;
};

// Offsets and references are nearly always one or two bytes wide: those are read without a loop.
inline uint64_t BinaryPlistReader::readBigEndian(const uint8_t* p, unsigned n) {
  switch (n) {
    case 1:
      return p[0];
    case 2:
      return (uint64_t(p[0]) << 8) | p[1];
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
      return v;
    }
    case 8: {
      uint64_t v;
      std::memcpy(&v, p, 8);
      if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
      return v;
    }
    default: {
      uint64_t v = 0;
      for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
      return v;
    }
  }
}

// Inline: the keyed-archive decoder follows several references per field.
inline bool BinaryPlistReader::elementRef(const Object& container, uint64_t i, uint64_t* index) const {
  const uint64_t limit = container.type == Type::Dictionary ? container.count * 2 : container.count;
  if (container.payload == nullptr || i >= limit) return false;
  if (container.type != Type::Array && container.type != Type::Set && container.type != Type::Dictionary) return false;
  *index = readBigEndian(container.payload + i * refSize_, refSize_);
  return *index < objectCount_;
}

}  // namespace skylark
