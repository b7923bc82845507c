// The folder's positive UIDs and read and star states, taken once per check.
#include "backends/imap/FolderSyncState.h"

#include <algorithm>

#include "model/LightModel.h"

namespace skylark {

// Builds one folder's state in a single pass over its records and answers UID questions from it by
// binary search. The full build fills a hash of records and the unread and star sets; the cheaper
// one keeps the record list with a place per UID and leaves those sets empty. Both must leave
// uids_ sorted and without repeats, because every lookup relies on it.
FolderSyncState FolderSyncState::of(const FolderPtr& folder) {
  FolderSyncState s;
  if (!folder) return s;
  const FolderModel::Records records = folder->NotFakeMessages();
  s.uids_.reserve(size_t(records.size()));
  for (const LightModelPtr& r : records) {
    if (!r) continue;
    FolderEntry e;
    if (!r->FolderEntryFor(folder->rowid(), &e) || e.uid <= 0) continue;
    s.uids_.push_back(e.uid);
    s.records_.insert(e.uid, r);
    // This folder's own bits: the server answers for this folder, not for the Starred label.
    if (!(e.flags & kFlagSeen) && !r->isLocal()) s.unread_.insert(e.uid);
    if (e.flags & kFlagFlagged) s.starred_.insert(e.uid);
  }
  std::sort(s.uids_.begin(), s.uids_.end());
  s.uids_.erase(std::unique(s.uids_.begin(), s.uids_.end()), s.uids_.end());
  return s;
}

FolderSyncState FolderSyncState::uidsOf(const FolderPtr& folder) {
  FolderSyncState s;
  if (!folder) return s;
  s.snapshot_ = folder->NotFakeMessages();
  std::vector<std::pair<qint64, qsizetype>> held;
  held.reserve(size_t(s.snapshot_.size()));
  for (qsizetype i = 0; i < s.snapshot_.size(); ++i) {
    const LightModelPtr& r = s.snapshot_.at(i);
    FolderEntry e;
    if (r && r->FolderEntryFor(folder->rowid(), &e) && e.uid > 0) held.emplace_back(e.uid, i);
  }
  std::sort(held.begin(), held.end());
  // Pairs sort by UID, then by place, so the earliest record of a repeated UID stays: (7,0),
  // (3,1), (7,2) gives uids_ 3, 7 and places_ 1, 0.
  held.erase(std::unique(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first == b.first; }), held.end());
  s.uids_.reserve(held.size());
  s.places_.reserve(held.size());
  for (const auto& [uid, place] : held) {
    s.uids_.push_back(uid);
    s.places_.push_back(place);
  }
  return s;
}

LightModelPtr FolderSyncState::record(qint64 uid) const {
  // Only uidsOf() fills places_. If it held no UID, the hash is empty as well and the answer is
  // null.
  if (places_.empty()) return records_.value(uid);
  const auto it = std::lower_bound(uids_.begin(), uids_.end(), uid);
  if (it == uids_.end() || *it != uid) return nullptr;
  return snapshot_.value(places_[size_t(it - uids_.begin())]);
}

bool FolderSyncState::contains(qint64 uid) const { return std::binary_search(uids_.begin(), uids_.end(), uid); }

std::vector<qint64> FolderSyncState::between(qint64 first, qint64 last) const {
  if (last < first) return {};
  // With 3, 7, 9 held, 4 to 9 gives 7 and 9. Reversed bounds must return earlier, or the iterator
  // range could run backwards.
  return {std::lower_bound(uids_.begin(), uids_.end(), first), std::upper_bound(uids_.begin(), uids_.end(), last)};
}

qint64 FolderSyncState::countBetween(qint64 first, qint64 last) const {
  if (last < first) return 0;
  return qint64(std::upper_bound(uids_.begin(), uids_.end(), last) - std::lower_bound(uids_.begin(), uids_.end(), first));
}

}  // namespace skylark
