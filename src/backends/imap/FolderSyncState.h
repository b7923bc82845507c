// One folder's state as a check compares it with the server: its positive UIDs sorted, and the
// UIDs of its unread and starred messages with their counts. Placeholders (uid <= 0) of copies
// not yet on the server are left out of all of it, so no server answer can touch them.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>

#include <vector>

#include "model/FolderModel.h"

namespace skylark {

class FolderSyncState {
 public:
  // A snapshot of the folder's map; read and star states are the bits of each record's entry
  // for this folder (a locally composed message is never unread).
  static FolderSyncState of(const FolderPtr& folder);
  // The UIDs and their records only (no read or star states), for the older-mail fetch: in a
  // folder of 50,000 messages this costs a few milliseconds where the whole state costs tens.
  static FolderSyncState uidsOf(const FolderPtr& folder);

  const std::vector<qint64>& uids() const { return uids_; }  // ascending, each > 0
  bool isEmpty() const { return uids_.empty(); }
  qint64 count() const { return qint64(uids_.size()); }
  qint64 lowest() const { return uids_.empty() ? 0 : uids_.front(); }
  qint64 highest() const { return uids_.empty() ? 0 : uids_.back(); }
  bool contains(qint64 uid) const;
  // The UIDs from `first` to `last`, both included, ascending.
  std::vector<qint64> between(qint64 first, qint64 last) const;
  qint64 countBetween(qint64 first, qint64 last) const;

  const QSet<qint64>& unread() const { return unread_; }
  const QSet<qint64>& starred() const { return starred_; }
  qint64 unreadCount() const { return unread_.size(); }
  qint64 starredCount() const { return starred_.size(); }
  LightModelPtr record(qint64 uid) const;

 private:
  std::vector<qint64> uids_;
  QSet<qint64> unread_, starred_;
  QHash<qint64, LightModelPtr> records_;  // of(): by uid
  // uidsOf(): the snapshot, and each uid's place in it, in the order of uids_.
  FolderModel::Records snapshot_;
  std::vector<qsizetype> places_;
};

}  // namespace skylark
