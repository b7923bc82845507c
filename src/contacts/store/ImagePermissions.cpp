#include "contacts/store/ImagePermissions.h"

#include <QVariantMap>

#include "contacts/store/ImagePermissionFile.h"

namespace skylark {

ImagePermissions::ImagePermissions(std::shared_ptr<ImagePermissionFile> file) : file_(std::move(file)) {}

ImagePermissions::~ImagePermissions() {
  // A change made just before quit still reaches the file.
  if (file_) file_->flush();
}

QString ImagePermissions::keyOf(const QString& address) { return address.trimmed(); }

void ImagePermissions::load() {
  if (!file_) return;
  const QVariantMap stored = file_->read();
  QHash<QString, bool> read;
  for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
    const QString key = keyOf(it.key());
    // Only booleans are answers; a NO reads back as no permission but stays in the file.
    if (key.isEmpty() || it.value().typeId() != QMetaType::Bool) continue;
    read.insert(key, it.value().toBool());
  }
  std::lock_guard lock(mutex_);
  // An answer given while the file was read is newer than the file's.
  for (auto it = permanent_.cbegin(); it != permanent_.cend(); ++it) read.insert(it.key(), it.value());
  permanent_ = std::move(read);
}

void ImagePermissions::ResetLoadImageTemp() {
  std::lock_guard lock(mutex_);
  temporary_.clear();
}

int ImagePermissions::StatusOfLoadImageTempForMail(const QString& address) const {
  const QString key = keyOf(address);
  if (key.isEmpty()) return kNoDecision;
  std::lock_guard lock(mutex_);
  return temporary_.value(key, kNoDecision);
}

void ImagePermissions::ChangeLoadImagesStatusTempForMail(const QString& address, int status) {
  const QString key = keyOf(address);
  if (key.isEmpty()) return;
  std::lock_guard lock(mutex_);
  temporary_.insert(key, status);
}

bool ImagePermissions::CanLoadImageForMail(const QString& address) const {
  const QString key = keyOf(address);
  if (key.isEmpty()) return false;
  std::lock_guard lock(mutex_);
  return permanent_.value(key, false);
}

void ImagePermissions::ChangeLoadImagesForMail(const QString& address, bool permit) {
  const QString key = keyOf(address);
  if (key.isEmpty()) return;
  std::lock_guard lock(mutex_);
  permanent_.insert(key, permit);
  if (!file_) return;
  QVariantMap whole;
  for (auto it = permanent_.cbegin(); it != permanent_.cend(); ++it) whole.insert(it.key(), it.value());
  // Queued under the lock, in the order of the changes, so the last write holds the last answer.
  file_->write(std::move(whole));
}

void ImagePermissions::flush() {
  if (file_) file_->flush();
}

bool ImagePermissions::lastWriteFailed() const { return file_ && file_->lastWriteFailed(); }
QString ImagePermissions::path() const { return file_ ? file_->path() : QString(); }

}  // namespace skylark
