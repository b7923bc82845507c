// Watches the vCard folder and says once when it changed, a second after the last change (a
// sync program replaces many files in a burst). Files replaced by rename, added, removed or
// written in place (an editor saving over the card) are seen; the folder itself is watched again when a sync program replaced it. The folder as found
// at the start counts as one change, a second after it. Main thread.
#pragma once

#include "platform/foundation/FolderChanges.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace skylark {

class VCardFolderWatcher final : public QObject {
 public:
  static constexpr std::chrono::milliseconds kDebounce{1000};
  // The folder is made when missing, so that it can be watched from the start.
  VCardFolderWatcher(QString folder, std::function<void()> changed, QObject* parent = nullptr);
  QString folder() const { return folder_; }
  // Watches `folder` instead (made when missing) and says it changed a second later.
  void setFolder(const QString& folder);
  bool watching() const;

 private:
  void rewatch();

  QString folder_;
  std::function<void()> changed_;
  FolderChanges watcher_;
  QTimer debounce_;
};

}  // namespace skylark
