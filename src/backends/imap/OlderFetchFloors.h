// How far down the older-mail fetch has read each folder this run: the lowest UID it was
// answered for, kept or not, so a folder check tells mail the fetch has not seen from mail it
// saw and left out (flagged deleted, unreadable, moving away).
#pragma once

#include <QHash>

#include <mutex>

namespace skylark {

class OlderFetchFloors {
 public:
  // A folder's first message has number 1: once the fetch read it, nothing older can come
  // within the folder's UID validity (UIDs only grow).
  static constexpr qint64 kBottom = 1;

  // 0 while the fetch has read nothing of the folder (this run, this UID validity).
  qint64 of(qint64 folderRowid) const {
    std::lock_guard lock(mutex_);
    return floors_.value(folderRowid, 0);
  }
  void lower(qint64 folderRowid, qint64 uid) {
    if (uid <= 0) return;
    std::lock_guard lock(mutex_);
    qint64& known = floors_[folderRowid];
    if (known == 0 || uid < known) known = uid;
  }
  // A new UID validity: the UIDs read name other messages now.
  void forget(qint64 folderRowid) {
    std::lock_guard lock(mutex_);
    floors_.remove(folderRowid);
  }

 private:
  mutable std::mutex mutex_;
  QHash<qint64, qint64> floors_;
};

}  // namespace skylark
