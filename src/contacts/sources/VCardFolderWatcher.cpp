#include "contacts/sources/VCardFolderWatcher.h"

#include <QDir>
#include <QFileInfo>

namespace skylark {

VCardFolderWatcher::VCardFolderWatcher(QString folder, std::function<void()> changed, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), changed_(std::move(changed)) {
  debounce_.setSingleShot(true);
  debounce_.setInterval(kDebounce);
  connect(&debounce_, &QTimer::timeout, this, [this] {
    rewatch();
    if (changed_) changed_();
  });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    rewatch();
    debounce_.start();  // again from now: one notice after the burst
  });
  if (!folder_.isEmpty()) QDir().mkpath(folder_);
  rewatch();
  // What a sync program changed while the program was not running is read once at the start.
  debounce_.start();
}

bool VCardFolderWatcher::watching() const { return watcher_.directories().contains(folder_); }

void VCardFolderWatcher::rewatch() {
  // A folder removed and made again (or replaced by rename) is a new one to the system.
  if (!folder_.isEmpty() && !watching() && QFileInfo(folder_).isDir()) watcher_.addPath(folder_);
}

}  // namespace skylark
