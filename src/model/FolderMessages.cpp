// A folder's message map: uid in the folder -> light record, reached only on the folder's
// queueSynchMessages strand. Queued calls wait for their block; the unqueued bodies are for code
// already on that strand.
#include "model/FolderModel.h"

#include <algorithm>

#include "model/LightModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

// A record sits once in a folder: storing it under a new uid (a placeholder becoming the server's
// uid) takes its old entry out, so no stale entry lingers under the placeholder.
void FolderModel::addToMapLocked(qint64 uid, const Record& record) {
  if (!record) return;
  if (const auto at = uidOfRecord_.constFind(record.get()); at != uidOfRecord_.cend() && *at != uid) {
    messagesUid_.remove(*at);
  }
  if (const auto old = messagesUid_.constFind(uid); old != messagesUid_.cend() && old->get() != record.get()) {
    uidOfRecord_.remove(old->get());
  }
  messagesUid_.insert(uid, record);
  uidOfRecord_.insert(record.get(), uid);
}

void FolderModel::removeUidLocked(qint64 uid) {
  const auto it = messagesUid_.constFind(uid);
  if (it == messagesUid_.cend()) return;
  if (const auto at = uidOfRecord_.constFind(it->get()); at != uidOfRecord_.cend() && *at == uid) {
    uidOfRecord_.remove(it->get());
  }
  messagesUid_.remove(uid);
}

// ---- Unqueued bodies ----

void FolderModel::AddMessagesToMaps(const Records& records) {
  const qint64 folderRowid = rowid();
  for (const Record& r : records) {
    if (r) addToMapLocked(r->UidForFolderId(folderRowid), r);
  }
}

void FolderModel::AddMessagesToMapsWitUids(const UidRecords& records) {
  for (auto it = records.cbegin(); it != records.cend(); ++it) addToMapLocked(it.key(), it.value());
}

// Removes each record wherever it sits in this folder, so a record whose uid here changed since
// it was added leaves no entry behind.
void FolderModel::RemoveMessagesFromMaps(const Records& records) {
  for (const Record& r : records) {
    if (!r) continue;
    if (const auto at = uidOfRecord_.constFind(r.get()); at != uidOfRecord_.cend()) removeUidLocked(*at);
  }
}

void FolderModel::RemoveMessagesFromMapsWitUids(const UidRecords& records) {
  for (auto it = records.cbegin(); it != records.cend(); ++it) removeUidLocked(it.key());
}

void FolderModel::RemoveMessagesFromUidsArray(const QList<qint64>& uids) {
  for (qint64 uid : uids) removeUidLocked(uid);
}

FolderModel::Records FolderModel::MessagesInternal() const { return messagesUid_.values(); }

// ---- Queued operations ----

quint64 FolderModel::Countx() const {
  return queueSynchMessages_->syncResult([this] { return quint64(messagesUid_.size()); });
}

FolderModel::Records FolderModel::Messages() const {
  return queueSynchMessages_->syncResult([this] { return messagesUid_.values(); });
}

FolderModel::Records FolderModel::FakeMessages() const {
  return queueSynchMessages_->syncResult([this] {
    Records out;
    for (auto it = messagesUid_.cbegin(); it != messagesUid_.cend() && it.key() < 0; ++it) out.append(it.value());
    return out;
  });
}

FolderModel::Records FolderModel::NotFakeMessages() const {
  return queueSynchMessages_->syncResult([this] {
    Records out;
    for (auto it = messagesUid_.upperBound(0); it != messagesUid_.cend(); ++it) out.append(it.value());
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
  std::stable_sort(all.begin(), all.end(), [](const Record& a, const Record& b) { return a->senderDate() > b->senderDate(); });
  if (n > 0 && n < all.size()) all.resize(n);
  return all;
}

QList<qint64> FolderModel::Uids() const {
  return queueSynchMessages_->syncResult([this] { return messagesUid_.keys(); });
}

QList<qint64> FolderModel::FakeUids() const {
  return queueSynchMessages_->syncResult([this] {
    QList<qint64> out;
    for (auto it = messagesUid_.cbegin(); it != messagesUid_.cend() && it.key() < 0; ++it) out.append(it.key());
    return out;
  });
}

// The record tests run off the strand: they read other folders and the account, which must never
// wait on this folder's strand from inside it.
QList<qint64> FolderModel::uidsWhere(const std::function<bool(const Record&)>& test) const {
  const UidRecords snapshot = queueSynchMessages_->syncResult([this] { return messagesUid_; });
  QList<qint64> out;
  for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
    if (it.value() && test(it.value())) out.append(it.key());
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
  return queueSynchMessages_->syncResult([this, uid] { return messagesUid_.value(uid); });
}

bool FolderModel::isPresentUid(qint64 uid) const { return MessageForUid(uid) != nullptr; }

FolderModel::Records FolderModel::MessagesForUids(const QList<qint64>& uids) const {
  if (uids.isEmpty()) return {};
  return queueSynchMessages_->syncResult([this, &uids] {
    Records out;
    for (qint64 uid : uids) {
      if (uid <= 0) continue;
      if (const Record r = messagesUid_.value(uid)) out.append(r);
    }
    return out;
  });
}

void FolderModel::AddMessages(const Records& records) {
  queueSynchMessages_->sync([this, &records] { AddMessagesToMaps(records); });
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

void FolderModel::RemoveAllMessages() {
  queueSynchMessages_->sync([this] {
    messagesUid_.clear();
    uidOfRecord_.clear();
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
    detached = messagesUid_.values();
    for (const Record& r : detached) {
      // A folder holding placeholders is never emptied this way: they are copies still on their way.
      if (r->UidForFolderId(folderRowid) < 0) return;
    }
    for (const Record& r : detached) {
      const auto map = r->_folderUids();
      if (!map || !map->objectForKey(folderRowid)) continue;
      map->removeObjectForKey(folderRowid);
      r->UpdateFolderCacheReal(self);
      changed << r;
    }
    messagesUid_.clear();
    uidOfRecord_.clear();
    cleaned = true;
  });
  if (!cleaned) return;
  // The rows are written after the folder's strand is left: the folder's readers and writers
  // need not wait for a commit per message.
  if (account) {
    for (const Record& r : changed) account->UpdateMessageForFolderUid(r);
  }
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
