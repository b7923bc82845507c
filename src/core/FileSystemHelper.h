// File sizes as text, folder sizes, volume names, item attributes and the clearing of a folder's
// content. Every walk stays inside the folder it was given: links are measured or removed as
// links, never followed.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace skylark {

class FileSystemHelper {
 public:
  FileSystemHelper() = delete;

  // Keys of attributesForPath.
  static inline const QString kFileType = QStringLiteral("fileType");  // "directory", "regular", "symlink", "other"
  static inline const QString kFileSize = QStringLiteral("fileSize");  // qint64 bytes
  static inline const QString kFileModificationDate = QStringLiteral("fileModificationDate");
  static inline const QString kFilePosixPermissions = QStringLiteral("filePosixPermissions");

  // Every entry name of the folder, hidden ones too; nothing when it cannot be listed.
  static std::optional<QStringList> List(const QString& folder);

  // The name of the mounted volume whose mount point is exactly this path: its file-system label
  // when it has one, else the mount point's last component, else the device's name.
  static std::optional<QString> VolumeNameForPath(const QString& path);

  // "0 bytes", "512.0 bytes", "1.0 KB" … "PB"; every step at 1023.
  static QString stringFromFileSize(double size);
  // "%.4f" with "KB" … "EB" when the size is strictly above the unit, else "N Bytes".
  static QString Bytes(std::uint64_t size);

  // The logical sizes of all files below the folder (folders and links add nothing); 0 for a
  // path that is no folder.
  static std::uint64_t fastFolderSizeAtPath(const QString& path);
  // The sizes of every item below the folder as the file system reports them, folders and links
  // (their own size) included; 0 for a path that is no folder.
  static std::uint64_t folderSize(const QString& path);
  static QString stringSizeFromPath(const QString& path);
  // What the disk-usage tool reports for a folder, in whole KiB times 1024 (allocated blocks, each
  // hard-linked file once); the size of anything else; 0 for nothing.
  static std::uint64_t TaskFolderSize(const QString& path);

  // The item's own attributes (a link's, not its target's); nothing when they cannot be read.
  static std::optional<QVariantMap> attributesForPath(const QString& path);

  // Remove everything inside the folder, keeping the folder. Both go on after a failed removal.
  // False when a removal failed or the folder cannot be listed (then it is not cleared).
  static bool CleanContentOfDirectory(const QString& folder);
  static bool CleanContentOfDirectoryList(const QString& folder);
};

}  // namespace skylark
