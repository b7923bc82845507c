#include "contacts/sources/VCardFolderWatcher.h"

#include <QDir>
#include <QFileInfo>

namespace skylark {

VCardFolderWatcher::VCardFolderWatcher(QString folder, std::function<void()> changed, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), changed_(std::move(changed)), watcher_([this] {
        rewatch();
        debounce_.start();  // again from now: one notice after the burst
      }) {
  debounce_.setSingleShot(true);
  debounce_.setInterval(kDebounce);
  connect(&debounce_, &QTimer::timeout, this, [this] {
    rewatch();
    if (changed_) changed_();
  });
  if (!folder_.isEmpty()) QDir().mkpath(folder_);
  rewatch();
  // What a sync program changed while the program was not running is read once at the start.
  debounce_.start();
}

void VCardFolderWatcher::setFolder(const QString& folder) {
  if (folder == folder_) return;
  watcher_.watch(QString());
  folder_ = folder;
  if (!folder_.isEmpty()) QDir().mkpath(folder_);
  rewatch();
  debounce_.start();
}

bool VCardFolderWatcher::watching() const { return watcher_.watching(); }

void VCardFolderWatcher::rewatch() {
  // A folder removed and made again (or replaced by rename) is a new one to the system.
  if (!folder_.isEmpty() && !watching() && QFileInfo(folder_).isDir()) watcher_.watch(folder_);
}

}  // namespace skylark
