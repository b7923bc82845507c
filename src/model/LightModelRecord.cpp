// The light record's own storage: its object fields under the shared lock table, the date as
// UTC milliseconds, and the folder map kept inline for the usual one or two folders.
#include <QTimeZone>

#include <cstring>

#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/RecordLocks.h"
#include "model/ThreadDictionary.h"

namespace skylark {

namespace {
constexpr qint64 kInvalidDate = std::numeric_limits<qint64>::min();
}

struct LightModel::Side {
  DetailPtr realExt;
  std::shared_ptr<const QList<FolderPtr>> foldersCache;
};

LightModel::~LightModel() {
  if (mapOnHeap_) delete[] map_.heap.data;
  delete side_;
}

void LightModel::setState(uint8_t bit, bool on) {
  if (on) state_.fetch_or(bit, std::memory_order_acq_rel);
  else state_.fetch_and(uint8_t(~bit), std::memory_order_acq_rel);
}

// ---- Date ----

QDateTime LightModel::senderDate() const {
  const qint64 ms = senderDateMs_.load(std::memory_order_relaxed);
  return ms == kInvalidDate ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

void LightModel::setSenderDate(const QDateTime& date) {
  senderDateMs_.store(date.isValid() ? date.toMSecsSinceEpoch() : kInvalidDate, std::memory_order_relaxed);
}

// ---- Object fields ----

AccountPtr LightModel::acc() const {
  std::weak_ptr<ModelAccount> link;
  {
    std::lock_guard lock(RecordLocks::of(this));
    link = acc_;
  }
  return link.lock();
}

void LightModel::setAcc(const AccountPtr& account) {
  std::weak_ptr<ModelAccount> old = account;
  std::lock_guard lock(RecordLocks::of(this));
  acc_.swap(old);
}

DetailPtr LightModel::_realExt() const {
  std::lock_guard lock(RecordLocks::of(this));
  return side_ ? side_->realExt : nullptr;
}

std::shared_ptr<const QList<FolderPtr>> LightModel::_foldersCache() const {
  std::lock_guard lock(RecordLocks::of(this));
  if (state_.load(std::memory_order_acquire) & kListDropped) return nullptr;
  return side_ ? side_->foldersCache : nullptr;
}

template <class T>
void LightModel::replaceSideField(T Side::*field, T& value) {
  Side* fresh = nullptr;  // a new block is made outside the lock, then the step is tried again
  Side* dropped = nullptr;
  for (;;) {
    {
      std::lock_guard lock(RecordLocks::of(this));
      if (!side_ && value) {
        if (!fresh) goto allocate;
        side_ = fresh;
        fresh = nullptr;
      }
      if (side_) {
        std::swap(side_->*field, value);
        // A list set is the one to read, whatever was dropped before it.
        if constexpr (std::is_same_v<T, std::shared_ptr<const QList<FolderPtr>>>) setState(kListDropped, false);
        if (!side_->realExt && !side_->foldersCache) {
          dropped = side_;
          side_ = nullptr;
        }
      }
    }
    break;
  allocate:
    fresh = new Side;
  }
  delete fresh;
  delete dropped;
}

void LightModel::set_realExt(DetailPtr detail) {
  replaceSideField(&Side::realExt, detail);
  // `detail` now holds the old value, released here, outside the lock.
}

void LightModel::set_foldersCache(std::shared_ptr<const QList<FolderPtr>> list) { replaceSideField(&Side::foldersCache, list); }

void LightModel::dropFoldersCache() {
  // A mark in the record itself: the list, and the side block holding it, stay untouched until
  // the next list replaces them, so a caller dropping the lists of many records (often the main
  // thread) neither reads nor frees a block per record.
  setState(kListDropped, true);
}

void LightModel::setIsLocal(bool local) {
  setState(kLocal, local);
  if (const DetailPtr detail = _realExt()) detail->isLocal = local;
  tallyChanged();
}

void LightModel::tallyChanged() {
  if (!(state_.load(std::memory_order_acquire) & kTallied)) return;
  if (const AccountPtr account = acc()) account->threadDict().memberChanged(threadid(), this);
}

// ---- Folder map storage ----

const FolderEntry* LightModel::findLocked(qint64 folder) const {
  const FolderEntry* begin = entriesLocked();
  const FolderEntry* end = begin + mapCount_;
  const FolderEntry* it = std::lower_bound(begin, end, folder, [](const FolderEntry& e, qint64 f) { return e.folder < f; });
  return it != end && it->folder == folder ? it : nullptr;
}

// Puts `n` sorted entries in place; a heap array no longer needed comes back in `release`.
void LightModel::assignLocked(const FolderEntry* entries, uint32_t n, FolderEntry** release) {
  *release = nullptr;
  if (n <= kInlineEntries) {
    if (mapOnHeap_) *release = map_.heap.data;
    mapOnHeap_ = false;
    std::copy(entries, entries + n, map_.inline_);
  } else {
    if (!mapOnHeap_ || map_.heap.capacity < n) {
      // The caller passes entries that do not live in the old array.
      if (mapOnHeap_) *release = map_.heap.data;
      map_.heap.data = new FolderEntry[n];
      map_.heap.capacity = n;
      mapOnHeap_ = true;
    }
    std::copy(entries, entries + n, map_.heap.data);
  }
  mapCount_ = uint16_t(n);
}

FolderEntries LightModel::FolderEntriesSnapshot() const {
  std::lock_guard lock(RecordLocks::of(this));
  const FolderEntry* e = entriesLocked();
  return FolderEntries(e, e + mapCount_);
}

bool LightModel::FolderEntryFor(qint64 folderRowid, FolderEntry* out) const {
  std::lock_guard lock(RecordLocks::of(this));
  const FolderEntry* e = findLocked(folderRowid);
  if (e && out) *out = *e;
  return e != nullptr;
}

void LightModel::SetFolderEntries(FolderEntries entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.folder < b.folder; });
  // One entry per folder, the later one winning.
  auto out = entries.begin();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (std::next(it) != entries.end() && std::next(it)->folder == it->folder) continue;
    *out++ = *it;
  }
  entries.erase(out, entries.end());
  if (entries.size() > UINT16_MAX) entries.resize(UINT16_MAX);
  // A new heap array is made before the lock is taken; the old one is freed after.
  FolderEntry* fresh = entries.size() > kInlineEntries ? new FolderEntry[entries.size()] : nullptr;
  FolderEntry* release = nullptr;
  {
    std::lock_guard lock(RecordLocks::of(this));
    // An entry whose uid changes here leaves the folders' uid maps behind.
    bool misfiled = false;
    const FolderEntry* old = entriesLocked();
    for (uint32_t i = 0; i < mapCount_ && !misfiled; ++i) {
      const auto it = std::lower_bound(entries.begin(), entries.end(), old[i].folder,
                                       [](const FolderEntry& e, qint64 f) { return e.folder < f; });
      misfiled = it == entries.end() || it->folder != old[i].folder || it->uid != old[i].uid;
    }
    if (misfiled) state_.fetch_or(kMisfiled, std::memory_order_acq_rel);
    state_.fetch_and(uint8_t(~kNoMap), std::memory_order_acq_rel);
    if (fresh) {
      std::copy(entries.begin(), entries.end(), fresh);
      release = mapOnHeap_ ? map_.heap.data : nullptr;
      map_.heap.data = fresh;
      map_.heap.capacity = uint32_t(entries.size());
      mapOnHeap_ = true;
      mapCount_ = uint16_t(entries.size());
    } else {
      assignLocked(entries.data(), uint32_t(entries.size()), &release);
    }
  }
  delete[] release;
  tallyChanged();
}

bool LightModel::LoadFolderUidsArchive(QByteArrayView bytes, Error* error) {
  FolderEntriesRead read = UnarchiveFolderEntries(bytes);
  if (!read.error.ok()) {
    if (error) *error = read.error;
    return false;
  }
  SetFolderEntries(std::move(read.entries));
  return true;
}

uint32_t LightModel::copyFolderEntries(FolderEntry* out, uint32_t room) const {
  std::lock_guard lock(RecordLocks::of(this));
  const uint32_t n = mapCount_;
  if (n <= room) std::copy(entriesLocked(), entriesLocked() + n, out);
  return n;
}

QByteArray LightModel::ArchivedFolderUids() const {
  FolderEntry local[8];
  const uint32_t n = copyFolderEntries(local, 8);
  if (n <= 8) return ArchiveFolderEntries({local, n});
  const FolderEntries all = FolderEntriesSnapshot();
  return ArchiveFolderEntries(all);
}

bool LightModel::InsertFolderEntry(const FolderEntry& entry) {
  if (!hasFolderMap()) return false;
  // A larger heap array is made outside the lock, then the step is tried again.
  std::unique_ptr<FolderEntry[]> spare;
  uint32_t spareCapacity = 0;
  for (;;) {
    FolderEntry* release = nullptr;
    bool inserted = false;
    uint32_t need = 0;
    {
      std::lock_guard lock(RecordLocks::of(this));
      if (!findLocked(entry.folder)) {
        const uint32_t n = mapCount_;
        if (n == UINT16_MAX) return false;
        if (n + 1 > capacityLocked()) {
          if (spareCapacity < n + 1) {
            need = n + 1;
          } else {
            std::copy(entriesLocked(), entriesLocked() + n, spare.get());
            if (mapOnHeap_) release = map_.heap.data;
            map_.heap.data = spare.release();
            map_.heap.capacity = spareCapacity;
            mapOnHeap_ = true;
          }
        }
        if (need == 0) {
          FolderEntry* begin = entriesLocked();
          FolderEntry* at = std::lower_bound(begin, begin + n, entry.folder, [](const FolderEntry& e, qint64 f) { return e.folder < f; });
          std::move_backward(at, begin + n, begin + n + 1);
          *at = entry;
          mapCount_ = uint16_t(n + 1);
          inserted = true;
        }
      }
    }
    delete[] release;
    if (need == 0) {
      if (inserted) tallyChanged();
      return inserted;
    }
    spareCapacity = std::min<uint32_t>(UINT16_MAX, need + need / 2);
    spare.reset(new FolderEntry[spareCapacity]);
  }
}

bool LightModel::TakeFolderEntry(qint64 folderRowid, FolderEntry* removed) {
  {
    std::lock_guard lock(RecordLocks::of(this));
    FolderEntry* begin = entriesLocked();
    FolderEntry* found = const_cast<FolderEntry*>(findLocked(folderRowid));
    if (!found) return false;
    if (removed) *removed = *found;
    std::move(found + 1, begin + mapCount_, found);
    --mapCount_;
  }
  tallyChanged();
  return true;
}

bool LightModel::MoveFolderEntry(qint64 source, qint64 target, qint64 uid, FolderEntry* left) {
  const auto byFolder = [](const FolderEntry& e, qint64 f) { return e.folder < f; };
  std::unique_lock lock(RecordLocks::of(this));
  FolderEntry* begin = entriesLocked();
  FolderEntry* end = begin + mapCount_;
  FolderEntry* from = const_cast<FolderEntry*>(findLocked(source));
  if (!from) return false;
  if (left) *left = *from;
  qint64 flags = from->flags;
  // Taking the source's entry first leaves room for the target's: no array grows here.
  end = std::move(from + 1, end, from);
  FolderEntry* at = std::lower_bound(begin, end, target, byFolder);
  if (at != end && at->folder == target) {
    flags = at->flags;
  } else {
    std::move_backward(at, end, end + 1);
    ++end;
  }
  *at = {target, uid, flags};
  mapCount_ = uint16_t(end - begin);
  lock.unlock();
  tallyChanged();
  return true;
}

bool LightModel::SetFolderFlags(qint64 folderRowid, qint64 flags) {
  {
    std::lock_guard lock(RecordLocks::of(this));
    FolderEntry* found = const_cast<FolderEntry*>(findLocked(folderRowid));
    if (!found) return false;
    found->flags = flags;
  }
  tallyChanged();
  return true;
}

bool LightModel::ReplaceFolderEntry(const FolderEntry& entry) {
  {
    std::lock_guard lock(RecordLocks::of(this));
    FolderEntry* found = const_cast<FolderEntry*>(findLocked(entry.folder));
    if (!found) return false;
    if (found->uid != entry.uid) state_.fetch_or(kMisfiled, std::memory_order_acq_rel);
    *found = entry;
  }
  tallyChanged();
  return true;
}

void LightModel::ClearFolderEntries() {
  {
    std::lock_guard lock(RecordLocks::of(this));
    if (mapCount_ > 0) state_.fetch_or(kMisfiled, std::memory_order_acq_rel);
    mapCount_ = 0;
  }
  tallyChanged();
}

int LightModel::DropPlaceholderEntries() {
  int dropped = 0;
  {
    std::lock_guard lock(RecordLocks::of(this));
    FolderEntry* begin = entriesLocked();
    FolderEntry* end = begin + mapCount_;
    FolderEntry* kept = std::remove_if(begin, end, [](const FolderEntry& e) { return e.uid < 0; });
    dropped = int(end - kept);
    if (dropped > 0) state_.fetch_or(kMisfiled, std::memory_order_acq_rel);
    mapCount_ = uint16_t(kept - begin);
  }
  if (dropped > 0) tallyChanged();
  return dropped;
}

// ---- The map as a dictionary ----

FolderUidsHandle::FolderUidsHandle(LightModel* record) : record_(record && record->hasFolderMap() ? record : nullptr) {}

quint64 FolderUidsHandle::count() const { return record_->FolderUidsCount(); }
QList<qint64> FolderUidsHandle::allKeys() const { return record_->FolderUidsKeys(); }
FolderUidMap FolderUidsHandle::content() const { return record_->FolderUids(); }

std::optional<UidFlagsPtr> FolderUidsHandle::objectForKey(qint64 folder) const {
  FolderEntry e;
  if (!record_->FolderEntryFor(folder, &e)) return std::nullopt;
  return UidFlags::make(e.uid, e.flags);
}

UidFlagsPtr FolderUidsHandle::valueForKey(qint64 folder, UidFlagsPtr fallback) const {
  return objectForKey(folder).value_or(std::move(fallback));
}

void FolderUidsHandle::setObject(const UidFlagsPtr& value, qint64 folder) const {
  if (!value) return;
  const FolderEntry entry{folder, value->uid(), value->flags()};
  // Replaced, or else added; another thread adding the folder between the two is caught on
  // the next turn. A map at its limit takes nothing.
  for (int turn = 0; turn < 3; ++turn) {
    if (record_->ReplaceFolderEntry(entry) || record_->InsertFolderEntry(entry)) return;
  }
}

void FolderUidsHandle::removeObjectForKey(qint64 folder) const {
  if (record_->TakeFolderEntry(folder)) record_->setState(LightModel::kMisfiled, true);
}
void FolderUidsHandle::removeAllObjects() const { record_->ClearFolderEntries(); }

}  // namespace skylark
