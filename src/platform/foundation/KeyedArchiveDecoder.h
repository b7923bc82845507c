// Rebuilds a value tree from the platform's keyed archive, straight from the binary property list
// without an intermediate tree. UIDs are checked against "$objects"; cycles and runaway nesting fail.
// Internal to KeyedArchive.
#pragma once

#include "platform/foundation/ArchiveRegistry.h"
#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/BinaryPlistReader.h"
#include "platform/foundation/Error.h"

#include <array>
#include <vector>

namespace skylark {

class KeyedArchiveDecoder {
 public:
  explicit KeyedArchiveDecoder(const ArchiveRegistry& registry) : registry_(registry) {}

  ArchiveValue unarchive(QByteArrayView bytes, Error* error);

  ArchiveValue decodeUid(uint64_t uid);
  // A field value: a UID is followed into "$objects", a scalar is taken as it is.
  ArchiveValue decodeField(uint64_t plistIndex);
  void fail(const QString& why);
  const BinaryPlistReader& plist() const { return plist_; }
  bool failed() const { return !error_.ok(); }

 private:
  enum class Kind : uint8_t { Unknown, Array, Set, Dictionary, String, Data, Date, Null, Color, Registered };
  struct ClassInfo {
    uint64_t uid = 0;
    Kind kind = Kind::Unknown;
    bool isMutable = false;
    BinaryPlistReader::Object name;  // the class name's string object, read when asked for
    std::shared_ptr<const ArchiveRegistry::Decoder> decoder;
  };
  // A record's field names, read once when the record is reached instead of at every look-up.
  // Records nest, so the names of the records being read lie one above the other in fields_;
  // a record's are [first, last).
  struct Fields {
    size_t first = 0, last = 0;
  };
  struct Slot {
    uint8_t state = 0;  // 0 unread, 1 being read, 2 read
    ArchiveValue value;
  };
  friend class ArchiveReader;
  Fields readFields(const BinaryPlistReader::Object& record);
  bool findField(Fields fields, const BinaryPlistReader::Object& record, QAnyStringView key, uint64_t* index) const;
  const ClassInfo* classOf(Fields fields, const BinaryPlistReader::Object& record);
  ArchiveValue decodeRecord(const BinaryPlistReader::Object& record);
  ArchiveValue decodeScalar(const BinaryPlistReader::Object& o);
  bool uidList(Fields fields, const BinaryPlistReader::Object& record, QAnyStringView key, std::vector<uint64_t>* out);

  const ArchiveRegistry& registry_;
  BinaryPlistReader plist_;
  BinaryPlistReader::Object objects_;
  std::vector<Slot> slots_;
  std::vector<ClassInfo> classes_;
  struct FieldName {
    const uint8_t* payload = nullptr;
    uint64_t length = 0;  // bytes
    BinaryPlistReader::Type type = BinaryPlistReader::Type::Invalid;
  };
  std::vector<FieldName> fields_;
  struct NameMemo {
    uint64_t index = 0;  // the name's plist index + 1; 0 when empty
    FieldName name;
  };
  static constexpr size_t kNameMemo = 64;
  std::array<NameMemo, kNameMemo> names_{};
  Error error_;
  int depth_ = 0;
};

}  // namespace skylark
