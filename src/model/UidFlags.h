// One message's place in one folder: its uid there and its flag bits there. The values of a
// message record's folder map, archived under the class name "UidFlags" with the keys "uid", "flags".
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <memory>
#include <span>
#include <vector>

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

// A value: the record's folder map hands out copies, and changes go through the record's setters.
class UidFlags final : public Archivable {
 public:
  UidFlags() = default;
  UidFlags(qint64 uid, qint64 flags) : uid_(uid), flags_(flags) {}
  UidFlags(const UidFlags&) = default;
  UidFlags& operator=(const UidFlags&) = default;
  static std::shared_ptr<UidFlags> make(qint64 uid, qint64 flags) { return std::make_shared<UidFlags>(uid, flags); }

  qint64 uid() const { return uid_; }
  void setUid(qint64 value) { uid_ = value; }
  qint64 flags() const { return flags_; }
  void setFlags(qint64 value) { flags_ = value; }

  // "uid:%ld flags:%ld"
  QString description() const;

  // Keyed archiving: both fields as integers; a missing key reads as 0.
  static std::shared_ptr<UidFlags> initWithCoder(ArchiveReader& coder);
  void encodeWithCoder(ArchiveWriter& coder) const override;
  QString archiveClassName() const override { return QStringLiteral("UidFlags"); }
  // Registers the class with the shared archive registry (idempotent; done by the record code).
  static void registerArchiving();

 private:
  qint64 uid_ = 0;
  qint64 flags_ = 0;
};

using UidFlagsPtr = std::shared_ptr<UidFlags>;
// Folder row id -> entry.
using FolderUidMap = QMap<qint64, UidFlagsPtr>;

// One entry of a folder map as the record keeps it.
struct FolderEntry {
  qint64 folder = 0;
  qint64 uid = 0;
  qint64 flags = 0;
  bool operator==(const FolderEntry&) const = default;
};
using FolderEntries = std::vector<FolderEntry>;

// The stored form of a folder map (column uidfolderid): a keyed archive whose root is a mutable
// dictionary of integer keys to UidFlags, entries in ascending folder order.
QByteArray ArchiveFolderUids(const FolderUidMap& map);
// The same bytes from entries sorted by folder, without building the map.
QByteArray ArchiveFolderEntries(std::span<const FolderEntry> sortedEntries);
// The map read back; an error for bytes that are not such an archive (entries that are not
// UidFlags or keys that are not numbers are skipped, never half a map).
struct FolderUidsRead {
  FolderUidMap map;
  bool rootWasMutable = false;
  Error error;
};
FolderUidsRead UnarchiveFolderUids(QByteArrayView bytes);
// The entries read back, sorted by folder, one per folder (a later duplicate key wins).
struct FolderEntriesRead {
  FolderEntries entries;
  bool rootWasMutable = false;
  Error error;
};
FolderEntriesRead UnarchiveFolderEntries(QByteArrayView bytes);

// The general keyed-archive coder's own forms, which the direct ones above reproduce byte for
// byte; kept for the shapes the direct ones hand over to them and for tests.
QByteArray ArchiveFolderUidsWithCoder(const FolderUidMap& map);
FolderUidsRead UnarchiveFolderUidsWithCoder(QByteArrayView bytes);

}  // namespace skylark
