// A folder's message map: uid in the folder -> light record, reached only on the folder's
// queueSynchMessages strand. Queued calls wait for their block; the unqueued bodies are for code
// already on that strand.
#include "model/FolderModel.h"

#include <algorithm>

#include "model/LightModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadFaults.h"

namespace skylark {

namespace {

using Entry = std::pair<qint64, FolderModel::Record>;
using Entries = std::vector<Entry>;

Entries::iterator lowerBound(Entries& map, qint64 uid) {
  return std::lower_bound(map.begin(), map.end(), uid, [](const Entry& e, qint64 u) { return e.first < u; });
}
Entries::const_iterator lowerBound(const Entries& map, qint64 uid) {
  return std::lower_bound(map.cbegin(), map.cend(), uid, [](const Entry& e, qint64 u) { return e.first < u; });
}
FolderModel::Record recordAt(const Entries& map, qint64 uid) {
  const auto it = lowerBound(map, uid);
  return it != map.cend() && it->first == uid ? it->second : nullptr;
}
// Past this many, a batch is sorted and merged in one pass instead of entry by entry.
constexpr qsizetype kBatchMerge = 32;

}  // namespace

// A record sits once in a folder: storing it under a new uid (a placeholder becoming the server's
// uid) takes its old entry out, so no stale entry lingers under the placeholder. Its old place is
// where its entry said it was when it came (taken out by the record itself on a change of uid),
// so only a record marked as possibly misfiled is looked for by a scan.
void FolderModel::addToMapLocked(qint64 uid, const Record& record) {
  if (!record) return;
  if (record->mayBeMisfiled()) {
    std::erase_if(messagesUid_, [&](const Entry& e) { return e.second.get() == record.get() && e.first != uid; });
  }
  const auto it = lowerBound(messagesUid_, uid);
  if (it != messagesUid_.end() && it->first == uid) it->second = record;
  else messagesUid_.insert(it, {uid, record});
  countedLocked();
}

void FolderModel::countedLocked() { countAtHand_.store(quint64(messagesUid_.size())); }

void FolderModel::SortUidEntries(UidEntries& entries) {
  // Rows come in row order, which is mostly uid order or its reverse (newest mail is stored
  // first): those need no sort, only a turn.
  const auto byUid = [](const Entry& a, const Entry& b) { return a.first < b.first; };
  if (std::adjacent_find(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first <= b.first; }) ==
      entries.end()) {
    std::reverse(entries.begin(), entries.end());  // strictly descending: no two share a uid
    return;
  }
  if (!std::is_sorted(entries.begin(), entries.end(), byUid)) std::stable_sort(entries.begin(), entries.end(), byUid);
  // The last of a run of one uid stays, moved down in place.
  auto out = entries.begin();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (std::next(it) != entries.end() && std::next(it)->first == it->first) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  entries.erase(out, entries.end());
}

void FolderModel::addManyLocked(Entries incoming) {
  // The later of two records for one uid wins, as entry-by-entry adds would have it.
  SortUidEntries(incoming);
  if (messagesUid_.empty()) {
    // Nothing to merge with, and no older entry of a misfiled record to take out.
    messagesUid_ = std::move(incoming);
    countedLocked();
    return;
  }
  std::vector<const LightModel*> misfiled;
  for (const Entry& e : incoming) {
    if (e.second->mayBeMisfiled()) misfiled.push_back(e.second.get());
  }
  if (!misfiled.empty()) {
    std::sort(misfiled.begin(), misfiled.end());
    std::erase_if(messagesUid_, [&](const Entry& e) { return std::binary_search(misfiled.begin(), misfiled.end(), e.second.get()); });
  }
  Entries merged;
  merged.reserve(messagesUid_.size() + incoming.size());
  auto a = messagesUid_.begin(), b = incoming.begin();
  while (a != messagesUid_.end() || b != incoming.end()) {
    if (b == incoming.end() || (a != messagesUid_.end() && a->first < b->first)) {
      merged.push_back(std::move(*a++));
    } else {
      if (a != messagesUid_.end() && a->first == b->first) ++a;
      merged.push_back(std::move(*b++));
    }
  }
  messagesUid_ = std::move(merged);
  countedLocked();
}

void FolderModel::removeUidLocked(qint64 uid) {
  const auto it = lowerBound(messagesUid_, uid);
  if (it != messagesUid_.end() && it->first == uid) messagesUid_.erase(it);
  countedLocked();
}

void FolderModel::removeRecordLocked(const Record& record) {
  const auto it = lowerBound(messagesUid_, record->UidForFolderId(rowid()));
  if (it != messagesUid_.end() && it->second.get() == record.get()) {
    messagesUid_.erase(it);
  } else if (record->mayBeMisfiled()) {
    std::erase_if(messagesUid_, [&](const Entry& e) { return e.second.get() == record.get(); });
  }
  countedLocked();
}

// ---- Unqueued bodies ----

void FolderModel::AddMessagesToMaps(const Records& records) {
  const qint64 folderRowid = rowid();
  if (records.size() > kBatchMerge) {
    Entries incoming;
    incoming.reserve(size_t(records.size()));
    for (const Record& r : records) {
      if (r) incoming.push_back({r->UidForFolderId(folderRowid), r});
    }
    addManyLocked(std::move(incoming));
    return;
  }
  for (const Record& r : records) {
    if (r) addToMapLocked(r->UidForFolderId(folderRowid), r);
  }
}

void FolderModel::AddMessagesToMapsWitUids(const UidRecords& records) {
  if (records.size() > kBatchMerge) {
    Entries incoming;
    incoming.reserve(size_t(records.size()));
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
      if (it.value()) incoming.push_back({it.key(), it.value()});
    }
    addManyLocked(std::move(incoming));
    return;
  }
  for (auto it = records.cbegin(); it != records.cend(); ++it) addToMapLocked(it.key(), it.value());
}

// Removes each record wherever it sits in this folder, so a record whose uid here changed since
// it was added leaves no entry behind.
void FolderModel::RemoveMessagesFromMaps(const Records& records) {
  const qint64 folderRowid = rowid();
  if (records.size() > kBatchMerge) {
    std::vector<const LightModel*> gone;
    gone.reserve(size_t(records.size()));
    for (const Record& r : records) {
      if (r) gone.push_back(r.get());
    }
    std::sort(gone.begin(), gone.end());
    // Each record's own entry, or any place for one that may be misfiled.
    std::erase_if(messagesUid_, [&](const Entry& e) {
      if (!std::binary_search(gone.begin(), gone.end(), e.second.get())) return false;
      return e.second->mayBeMisfiled() || e.second->UidForFolderId(folderRowid) == e.first;
    });
    return;
  }
  for (const Record& r : records) {
    if (r) removeRecordLocked(r);
  }
}

namespace {
// Takes the entries of the uids in [gone, end), given in uid order, out of the map in one walk:
// each kept entry moves once, where an erase per uid would shift the rest of the folder each time.
template <typename It>
void eraseSortedUids(Entries& map, It gone, It end) {
  auto out = map.begin();
  for (auto it = map.begin(); it != map.end(); ++it) {
    while (gone != end && *gone < it->first) ++gone;
    if (gone != end && *gone == it->first) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  map.erase(out, map.end());
}
}  // namespace

void FolderModel::RemoveMessagesFromMapsWitUids(const UidRecords& records) {
  if (records.size() > kBatchMerge) {
    eraseSortedUids(messagesUid_, records.keyBegin(), records.keyEnd());
    return countedLocked();
  }
  for (auto it = records.cbegin(); it != records.cend(); ++it) removeUidLocked(it.key());
}

void FolderModel::RemoveMessagesFromUidsArray(const QList<qint64>& uids) {
  if (uids.size() > kBatchMerge) {
    // Most often given in uid order: then walked as they are, with no sorted copy.
    if (std::is_sorted(uids.cbegin(), uids.cend())) {
      eraseSortedUids(messagesUid_, uids.cbegin(), uids.cend());
    } else {
      std::vector<qint64> sorted(uids.cbegin(), uids.cend());
      std::sort(sorted.begin(), sorted.end());
      eraseSortedUids(messagesUid_, sorted.cbegin(), sorted.cend());
    }
    return countedLocked();
  }
  for (qint64 uid : uids) removeUidLocked(uid);
}

namespace {
FolderModel::Records valuesOf(const Entries& map) {
  FolderModel::Records out;
  out.reserve(qsizetype(map.size()));
  for (const Entry& e : map) out.append(e.second);
  return out;
}
}  // namespace

FolderModel::Records FolderModel::MessagesInternal() const { return valuesOf(messagesUid_); }

// ---- Queued operations ----

quint64 FolderModel::Countx() const {
  // The main thread never waits for the strand: it takes the count as of the last change applied
  // there (a change still queued shows at its own redraw).
  if (ThreadFaults::mainThreadServing()) return countAtHand_.load();
  return queueSynchMessages_->syncResult([this] { return quint64(messagesUid_.size()); });
}

FolderModel::Records FolderModel::Messages() const {
  return queueSynchMessages_->syncResult([this] { return valuesOf(messagesUid_); });
}

FolderModel::Records FolderModel::FakeMessages() const {
  return queueSynchMessages_->syncResult([this] {
    Records out;
    for (auto it = messagesUid_.cbegin(); it != messagesUid_.cend() && it->first < 0; ++it) out.append(it->second);
    return out;
  });
}

FolderModel::Records FolderModel::NotFakeMessages() const {
  return queueSynchMessages_->syncResult([this] {
    Records out;
    for (auto it = lowerBound(messagesUid_, 1); it != messagesUid_.cend(); ++it) out.append(it->second);
    return out;
  });
}

// Marking a folder read takes this: the records unread in this folder, whatever the window shows.
FolderModel::Records FolderModel::UnreadMessages() { return UnreadMessages(shared_from_this()); }

FolderModel::Records FolderModel::UnreadMessages(const Ptr& folder) const {
  const Records all = Messages();
  Records out;
  for (const Record& r : all) {
    if (r && r->isUnread(folder)) out.append(r);
  }
  return out;
}

FolderModel::Records FolderModel::LastXMessages(qint64 n) const {
  if (n == 0) return {};
  Records all = Messages();
  std::stable_sort(all.begin(), all.end(), [](const Record& a, const Record& b) { return a->senderDateMSecs() > b->senderDateMSecs(); });
  if (n > 0 && n < all.size()) all.resize(n);
  return all;
}

QList<qint64> FolderModel::Uids() const {
  return queueSynchMessages_->syncResult([this] {
    QList<qint64> out;
    out.reserve(qsizetype(messagesUid_.size()));
    for (const Entry& e : messagesUid_) out.append(e.first);
    return out;
  });
}

QList<qint64> FolderModel::FakeUids() const {
  return queueSynchMessages_->syncResult([this] {
    QList<qint64> out;
    for (auto it = messagesUid_.cbegin(); it != messagesUid_.cend() && it->first < 0; ++it) out.append(it->first);
    return out;
  });
}

// The record tests run off the strand: they read other folders and the account, which must never
// wait on this folder's strand from inside it.
QList<qint64> FolderModel::uidsWhere(const std::function<bool(const Record&)>& test) const {
  const Entries snapshot = queueSynchMessages_->syncResult([this] { return messagesUid_; });
  QList<qint64> out;
  for (const Entry& e : snapshot) {
    if (e.second && test(e.second)) out.append(e.first);
  }
  return out;
}

QList<qint64> FolderModel::UnreadUids(const Ptr& folder) const {
  return uidsWhere([&folder](const Record& r) { return r->isUnread(folder); });
}

QList<qint64> FolderModel::StarredUids(const Ptr& folder) const {
  return uidsWhere([&folder](const Record& r) { return r->isFolderStarred(folder); });
}

std::optional<qint64> FolderModel::MaxUid() const {
  const QList<qint64> uids = Uids();
  if (uids.isEmpty()) return std::nullopt;
  return *std::max_element(uids.cbegin(), uids.cend());
}

std::optional<qint64> FolderModel::MinUid() const {
  const QList<qint64> uids = Uids();
  if (uids.isEmpty()) return std::nullopt;
  return *std::min_element(uids.cbegin(), uids.cend());
}

FolderModel::Record FolderModel::MessageForUid(qint64 uid) const {
  return queueSynchMessages_->syncResult([this, uid] { return recordAt(messagesUid_, uid); });
}

bool FolderModel::isPresentUid(qint64 uid) const { return MessageForUid(uid) != nullptr; }

FolderModel::Records FolderModel::MessagesForUids(const QList<qint64>& uids) const {
  if (uids.isEmpty()) return {};
  return queueSynchMessages_->syncResult([this, &uids] {
    Records out;
    for (qint64 uid : uids) {
      if (uid <= 0) continue;
      if (const Record r = recordAt(messagesUid_, uid)) out.append(r);
    }
    return out;
  });
}

void FolderModel::AddMessages(const Records& records) {
  queueSynchMessages_->sync([this, &records] { AddMessagesToMaps(records); });
}

void FolderModel::AddMessagesWithUidEntries(UidEntries entries) {
  queueSynchMessages_->sync([this, &entries] { addManyLocked(std::move(entries)); });
}

void FolderModel::AddMessagesNotSynch(const Records& records) { AddMessagesToMaps(records); }

void FolderModel::AddMessagesWithUids(const UidRecords& records) {
  queueSynchMessages_->sync([this, &records] { AddMessagesToMapsWitUids(records); });
}

void FolderModel::RemoveMessages(const Records& records) {
  queueSynchMessages_->sync([this, &records] { RemoveMessagesFromMaps(records); });
}

void FolderModel::RemoveMessagesWithUids(const UidRecords& records) {
  queueSynchMessages_->sync([this, &records] { RemoveMessagesFromMapsWitUids(records); });
}

void FolderModel::RemoveMessagesWithUidsArray(const QList<qint64>& uids) {
  queueSynchMessages_->sync([this, &uids] { RemoveMessagesFromUidsArray(uids); });
}

void FolderModel::AddMessagesLater(Records records) {
  if (records.isEmpty()) return;
  queueSynchMessages_->async([self = shared_from_this(), records = std::move(records)] {
    const qint64 folderRowid = self->rowid();
    Entries incoming;
    incoming.reserve(size_t(records.size()));
    for (const Record& r : records) {
      const qint64 uid = r ? r->UidForFolderId(folderRowid) : 0;
      if (uid != 0) incoming.push_back({uid, r});
    }
    if (!incoming.empty()) self->addManyLocked(std::move(incoming));
  });
}

void FolderModel::RemoveMessagesWithUidsArrayLater(QList<qint64> uids) {
  if (uids.isEmpty()) return;
  queueSynchMessages_->async([self = shared_from_this(), uids = std::move(uids)] { self->RemoveMessagesFromUidsArray(uids); });
}

void FolderModel::RemoveAllMessages() {
  queueSynchMessages_->sync([this] {
    messagesUid_.clear();
    countedLocked();
  });
}

void FolderModel::CleanMessages() { RemoveAllMessages(); }

void FolderModel::CleanMessagesFromDb() {
  const Ptr self = shared_from_this();
  const auto account = acc();
  const qint64 folderRowid = rowid();
  Records detached, changed;
  bool cleaned = false;
  queueSynchMessages_->sync([&] {
    detached = valuesOf(messagesUid_);
    for (const Record& r : detached) {
      // A folder holding placeholders is never emptied this way: they are copies still on their way.
      if (r->UidForFolderId(folderRowid) < 0) return;
    }
    for (const Record& r : detached) {
      if (!r->TakeFolderEntry(folderRowid)) continue;
      r->UpdateFolderCacheReal(self);
      changed << r;
    }
    messagesUid_.clear();
    countedLocked();
    cleaned = true;
  });
  if (!cleaned) return;
  // The rows are written after the folder's strand is left, together: the folder's readers and
  // writers wait for no commit, and the store makes one per file, not one per message.
  if (account && !changed.isEmpty()) account->UpdateMessagesForFolderUid(changed);
  std::weak_ptr<FolderModel> weak = self;
  ConcurrentQueue::global(QueuePriority::Background)->async([weak, detached] {
    const auto folder = weak.lock();
    if (!folder) return;
    auto services = FolderServices::shared();
    const auto selected = services->GetRealSelectedFolderForAccount(folder->acc());
    if (selected && folder->isEqualToFolderModel(selected)) services->RemoveLayoutMessages(detached);
  });
}

}  // namespace skylark
