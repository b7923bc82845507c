// A missing or unreadable file means no permanent permission; a failed write keeps the old file.
#include "ui/reader/LoadImagesStore.h"

#include "contacts/store/ImagePermissionFile.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

namespace skylark {

LoadImagesStore::LoadImagesStore(QString folder) : folder_(std::move(folder)) {
  if (folder_.isEmpty()) return;
  const QVariantMap map = PropertyList::readFile(filePath()).toMap();
  for (auto it = map.begin(); it != map.end(); ++it)
    if (it.value().toBool()) permanent_.insert(Normalize(it.key()), true);
}

LoadImagesStore::LoadImagesStore(std::shared_ptr<ImagePermissionFile> file) : file_(std::move(file)) {
  if (!file_) return;
  folder_ = QFileInfo(file_->path()).absolutePath();
  const QVariantMap map = file_->read();
  for (auto it = map.begin(); it != map.end(); ++it)
    if (it.value().toBool()) permanent_.insert(Normalize(it.key()), true);
}

QString LoadImagesStore::filePath() const {
  return file_ ? file_->path() : QDir(folder_).filePath(QStringLiteral("LoadImages.plist"));
}

QString LoadImagesStore::Normalize(const QString& address) { return address.trimmed().toLower(); }

bool LoadImagesStore::CanLoadImageForMail(const QString& address) const {
  const QString key = Normalize(address);
  return !key.isEmpty() && permanent_.value(key, false);
}

int LoadImagesStore::StatusOfLoadImageTempForMail(const QString& address) const {
  const QString key = Normalize(address);
  return key.isEmpty() ? 0 : temporary_.value(key, 0);
}

void LoadImagesStore::ChangeLoadImagesStatusTempForMail(const QString& address, int status) {
  const QString key = Normalize(address);
  if (key.isEmpty()) return;
  temporary_.insert(key, status);
}

int LoadImagesStore::StatusOfLoadImageTempForMessage(qint64 account, qint64 row) const {
  return temporaryByMessage_.value({account, row}, 0);
}

void LoadImagesStore::ChangeLoadImagesStatusTempForMessage(qint64 account, qint64 row, int status) {
  temporaryByMessage_.insert({account, row}, status);
}

void LoadImagesStore::ChangeLoadImagesForMail(const QString& address, bool permit) {
  const QString key = Normalize(address);
  if (key.isEmpty()) return;
  permanent_.insert(key, permit);
  if (folder_.isEmpty()) return;
  QVariantMap map;
  for (auto it = permanent_.begin(); it != permanent_.end(); ++it) map.insert(it.key(), it.value());
  if (file_) {
    // Every permission, not only this one: a write that failed before is made good now.
    file_->write(std::move(map));
    return;
  }
  QDir().mkpath(folder_);
  if (const Error error = PropertyList::writeFile(filePath(), map))
    qWarning("the image permissions could not be saved to %s: %s", qPrintable(filePath()), qPrintable(error.description));
}

}  // namespace skylark
