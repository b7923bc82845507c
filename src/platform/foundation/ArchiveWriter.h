// The coder an Archivable class writes its keyed fields to. `encode` stores an object (a reference
// to a shared entry of the archive); the typed forms store a scalar inline in the object's record.
#pragma once

#include "platform/foundation/ArchiveValue.h"

#include <QAnyStringView>

#include <cstdint>
#include <vector>

namespace skylark {

class KeyedArchiveEncoder;

class ArchiveWriter {
 public:
  void encode(QAnyStringView key, const ArchiveValue& value);  // null writes the archive's null reference
  void encodeInt64(QAnyStringView key, qint64 value);
  void encodeBool(QAnyStringView key, bool value);
  void encodeDouble(QAnyStringView key, double value);
  void encodeFloat(QAnyStringView key, float value);

  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

 private:
  friend class KeyedArchiveEncoder;
  explicit ArchiveWriter(KeyedArchiveEncoder& encoder) : encoder_(encoder) {}
  void addKey(QAnyStringView key);

  KeyedArchiveEncoder& encoder_;
  std::vector<uint32_t> keys_;
  std::vector<uint32_t> values_;
};

}  // namespace skylark
