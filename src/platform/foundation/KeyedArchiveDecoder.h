// Rebuilds a value tree from the platform's keyed archive, straight from the binary property list
// without an intermediate tree. UIDs are checked against "$objects"; cycles and runaway nesting fail.
// Internal to KeyedArchive.
#pragma once

#include "platform/foundation/ArchiveRegistry.h"
#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/BinaryPlistReader.h"
#include "platform/foundation/Error.h"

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
  struct Slot {
    uint8_t state = 0;  // 0 unread, 1 being read, 2 read
    ArchiveValue value;
  };
  const ClassInfo* classOf(const BinaryPlistReader::Object& record);
  ArchiveValue decodeRecord(const BinaryPlistReader::Object& record);
  ArchiveValue decodeScalar(const BinaryPlistReader::Object& o);
  bool uidList(const BinaryPlistReader::Object& record, const char* key, std::vector<uint64_t>* out);

  const ArchiveRegistry& registry_;
  BinaryPlistReader plist_;
  BinaryPlistReader::Object objects_;
  std::vector<Slot> slots_;
  std::vector<ClassInfo> classes_;
  Error error_;
  int depth_ = 0;
};

}  // namespace skylark
