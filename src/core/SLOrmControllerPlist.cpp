// Records kept as property-list files in a folder.
#include "core/SLOrmControllerPlist.h"

#include "core/QuillFile.h"

#include <QFileInfo>

namespace skylark {

SLOrmControllerPlist::SLOrmControllerPlist(const QString& dir) : SLOrmController(ORM_PLIST), dir_(dir) {
  loadFromDirectory();
}

void SLOrmControllerPlist::loadFromDirectory() {
  QStringList paths = quill::DirectoryList(dir_, true).value_or(QStringList());
  paths.sort();
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (info.suffix() != QLatin1String("plist")) continue;
    std::shared_ptr<SLOrm> record = SLOrm::ormFromPath(path);
    if (!record) continue;
    // The record names the file it was read from, so later updates and removals find that file
    // even when the stored pathx is missing or was changed by hand.
    if (record->pathx() != info.completeBaseName()) record->setPathx(info.completeBaseName());
    addLoaded(record);
  }
}

bool SLOrmControllerPlist::backAdd(const std::shared_ptr<SLOrm>& record) { return record->createToDirectory(dir_); }

bool SLOrmControllerPlist::backUpdate(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous) {
  const QString previousPath = previous ? previous->pathx() : QString();
  // A fresh record object for a stored key takes over the stored record's file rather than
  // leaving it behind to be loaded again at the next start.
  if (record->pathx().isEmpty() && !previousPath.isEmpty()) record->setPathx(previousPath);
  const bool written = record->pathx().isEmpty() ? record->createToDirectory(dir_) : record->updateToDirectory(dir_);
  if (!written) return false;
  if (previous && previous != record && !previousPath.isEmpty() && previousPath != record->pathx())
    previous->deleteFromDirectory(dir_);
  return true;
}

bool SLOrmControllerPlist::backRemove(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous) {
  const std::shared_ptr<SLOrm>& stored = previous ? previous : record;
  if (stored->deleteFromDirectory(dir_)) return true;
  // A stored record whose file is already gone is removed all the same: nothing is left of it.
  const QString path = stored->filePathInDirectory(dir_);
  return previous && (path.isEmpty() || !QFileInfo::exists(path));
}

}  // namespace skylark
