// The file of the senders whose remote images always load: "LoadImages.plist" in the Addresses
// folder, moved there once from the data folder's root where earlier builds kept it. It is
// written whole, atomically, on a queue of its own, never on the caller's thread; a write that
// fails is logged and the next change writes every permission again, so memory never holds one
// that the file silently lost.
#pragma once

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

namespace skylark {

class SerialQueue;

class ImagePermissionFile {
 public:
  static constexpr const char* kFileName = "LoadImages.plist";
  // The file's path in `newFolder`. When only the old folder holds one, it is moved first; the
  // old file goes only once the new one is in place. When both hold one, the new one wins and
  // the old one stays.
  static QString adopt(const QString& oldFolder, const QString& newFolder);

  explicit ImagePermissionFile(QString path);
  ~ImagePermissionFile();

  QString path() const { return path_; }
  // The stored map; empty when the file is missing or is not a dictionary.
  QVariantMap read() const;
  // Queues a write of the whole map.
  void write(QVariantMap map);
  // Waits for the writes queued so far (off the main thread, or at quit).
  void flush();
  // Whether the last write failed (it is tried again with the next change).
  bool lastWriteFailed() const { return failed_->load(); }

 private:
  QString path_;
  std::shared_ptr<SerialQueue> queue_;
  // Shared with the queued writes, which may outlive this object at quit.
  std::shared_ptr<std::atomic<bool>> failed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace skylark
