// Whose remote images load: the permanent "Always" answers, kept in the permission file of the
// Addresses folder, and the temporary answers of the messages shown now ("Once", "Cancel"),
// which live in memory until the next reset. Keys are the sender's address with blanks and line
// ends trimmed, nothing more: letter case makes another sender, as the callers pass the lower
// case mail of the sender record. Any thread; the file is written off the caller's thread.
#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

namespace skylark {

class ImagePermissionFile;

class ImagePermissions {
 public:
  // The temporary codes.
  static constexpr int kNoDecision = 0;
  static constexpr int kDeclined = 1;
  static constexpr int kLoadOnce = 2;

  // Over the file (none: memory only). Nothing is read until `load`.
  explicit ImagePermissions(std::shared_ptr<ImagePermissionFile> file = nullptr);
  ~ImagePermissions();
  ImagePermissions(const ImagePermissions&) = delete;
  ImagePermissions& operator=(const ImagePermissions&) = delete;

  // Reads the file's permanent answers; a missing, unreadable or malformed file holds none, and
  // an entry that is not a boolean counts as none. Off the main thread.
  void load();
  static QString keyOf(const QString& address);

  void ResetLoadImageTemp();
  int StatusOfLoadImageTempForMail(const QString& address) const;
  void ChangeLoadImagesStatusTempForMail(const QString& address, int status);
  bool CanLoadImageForMail(const QString& address) const;
  // Stores the answer and queues a write of every permanent answer: a write that failed before
  // is made good by the next change, and memory keeps the answer meanwhile.
  void ChangeLoadImagesForMail(const QString& address, bool permit);

  // Waits for the queued writes (tests, and at quit).
  void flush();
  bool lastWriteFailed() const;
  QString path() const;

 private:
  std::shared_ptr<ImagePermissionFile> file_;
  mutable std::mutex mutex_;
  QHash<QString, int> temporary_;
  QHash<QString, bool> permanent_;
};

}  // namespace skylark
