/*
 * Answers whether remote images may load, by sender or by message. Sender questions and changes go
 * through Normalize to a shared ImagePermissions, so letter case and outer spaces make no
 * difference. Message answers bypass it and live in temporaryByMessage_, keyed by account and row,
 * so they are gone once this object is.
 */
#include "ui/reader/LoadImagesStore.h"

#include "contacts/store/ImagePermissionFile.h"
#include "contacts/store/ImagePermissions.h"

#include <QDir>

namespace skylark {

LoadImagesStore::LoadImagesStore(QString folder)
    : permissions_(std::make_shared<ImagePermissions>(
          folder.isEmpty() ? nullptr
                           : std::make_shared<ImagePermissionFile>(QDir(folder).filePath(QString::fromLatin1(ImagePermissionFile::kFileName))))) {
  // Only this constructor loads; the other takes the permissions as its caller left them. With an
  // empty folder there is no file object behind them.
  permissions_->load();
}

LoadImagesStore::LoadImagesStore(std::shared_ptr<ImagePermissions> permissions)
    : permissions_(permissions ? std::move(permissions) : std::make_shared<ImagePermissions>()) {}

LoadImagesStore::~LoadImagesStore() = default;

QString LoadImagesStore::filePath() const { return permissions_->path(); }

// The sender record's mail is lower case; an address typed elsewhere is asked the same way.
QString LoadImagesStore::Normalize(const QString& address) { return address.trimmed().toLower(); }

bool LoadImagesStore::CanLoadImageForMail(const QString& address) const { return permissions_->CanLoadImageForMail(Normalize(address)); }

int LoadImagesStore::StatusOfLoadImageTempForMail(const QString& address) const {
  return permissions_->StatusOfLoadImageTempForMail(Normalize(address));
}

void LoadImagesStore::ChangeLoadImagesStatusTempForMail(const QString& address, int status) {
  permissions_->ChangeLoadImagesStatusTempForMail(Normalize(address), status);
}

void LoadImagesStore::ChangeLoadImagesForMail(const QString& address, bool permit) {
  permissions_->ChangeLoadImagesForMail(Normalize(address), permit);
}

int LoadImagesStore::StatusOfLoadImageTempForMessage(qint64 account, qint64 row) const {
  // A message without an entry reads as 0, the same as one explicitly set to 0.
  return temporaryByMessage_.value({account, row}, 0);
}

void LoadImagesStore::ChangeLoadImagesStatusTempForMessage(qint64 account, qint64 row, int status) {
  temporaryByMessage_.insert({account, row}, status);
}

void LoadImagesStore::ResetLoadImageTemp() { permissions_->ResetLoadImageTemp(); }

}  // namespace skylark
