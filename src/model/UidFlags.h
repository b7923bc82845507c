// One message's place in one folder: its uid there and its flag bits there. The values of a
// message record's folder map, archived under the class name "UidFlags" with the keys "uid", "flags".
#pragma once

#include <QMap>
#include <QString>

#include <atomic>
#include <memory>

#include "core/SecureDictionary.h"
#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/Error.h"

namespace skylark {

class ArchiveReader;
class ArchiveWriter;

// Message flag bits.
enum MessageFlag : qint64 {
  kFlagAnswered = 1,
  kFlagSeen = 2,
  kFlagFlagged = 4,
  kFlagDeleted = 8,
  kFlagForwarded = 0x40,
};

class UidFlags final : public Archivable {
 public:
  UidFlags() = default;
  UidFlags(qint64 uid, qint64 flags) : uid_(uid), flags_(flags) {}
  static std::shared_ptr<UidFlags> make(qint64 uid, qint64 flags) { return std::make_shared<UidFlags>(uid, flags); }

  // Single words, read and written without a lock: flag changes write into a shared entry in place.
  qint64 uid() const { return uid_.load(std::memory_order_relaxed); }
  void setUid(qint64 value) { uid_.store(value, std::memory_order_relaxed); }
  qint64 flags() const { return flags_.load(std::memory_order_relaxed); }
  void setFlags(qint64 value) { flags_.store(value, std::memory_order_relaxed); }

  // "uid:%ld flags:%ld"
  QString description() const;

  // Keyed archiving: both fields as integers; a missing key reads as 0.
  static std::shared_ptr<UidFlags> initWithCoder(ArchiveReader& coder);
  void encodeWithCoder(ArchiveWriter& coder) const override;
  QString archiveClassName() const override { return QStringLiteral("UidFlags"); }
  // Registers the class with the shared archive registry (idempotent; done by the record code).
  static void registerArchiving();

 private:
  std::atomic<qint64> uid_{0};
  std::atomic<qint64> flags_{0};
};

using UidFlagsPtr = std::shared_ptr<UidFlags>;
// Folder row id -> entry.
using FolderUidMap = QMap<qint64, UidFlagsPtr>;
using FolderUidDictionary = SecureDictionary<qint64, UidFlagsPtr>;

// The stored form of a folder map (column uidfolderid): a keyed archive whose root is a mutable
// dictionary of integer keys to UidFlags.
QByteArray ArchiveFolderUids(const FolderUidMap& map);
// The map read back; an error for bytes that are not such an archive (entries that are not
// UidFlags or keys that are not numbers are skipped, never half a map).
struct FolderUidsRead {
  FolderUidMap map;
  bool rootWasMutable = false;
  Error error;
};
FolderUidsRead UnarchiveFolderUids(QByteArrayView bytes);

}  // namespace skylark
