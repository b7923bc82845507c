// The in-memory message index and its filters.
#include "store/MessageIndex.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>

#include "platform/foundation/SerialQueue.h"

namespace skylark {

// ---- Row id table ----

bool RowIdTable::fitsDense(qint64 rowid, qsizetype records) const {
  // Dense enough when the vector stays within about twice the records it would hold.
  return rowid >= 1 && rowid <= 2 * std::max<qint64>(records, count_ + 1) + 4096;
}

// Null when the row id holds nothing: an empty vector slot and a miss in the hash look the same to
// the caller.
LightModelPtr RowIdTable::value(qint64 rowid) const {
  if (rowid >= 1 && rowid < qint64(dense_.size())) return dense_[size_t(rowid)];
  return sparse_.value(rowid);
}

void RowIdTable::insert(qint64 rowid, LightModelPtr record) {
  if (!record) return;
  // The density test is asked only when the vector would have to grow. In an empty table the limit
  // is 2 * 1 + 4096 = 4098, so row id 4098 stretches the vector and 4099 goes to the hash.
  if (rowid >= 1 && rowid >= qint64(dense_.size()) && fitsDense(rowid, count_ + 1)) {
    // Grows by at least half, so row ids that count up do not resize the vector at each insert:
    // with 100 slots, row id 100 makes 150, not 101.
    dense_.resize(size_t(std::max<qint64>(rowid + 1, qint64(dense_.size()) * 3 / 2)));
  }
  if (rowid >= 1 && rowid < qint64(dense_.size())) {
    LightModelPtr& slot = dense_[size_t(rowid)];
    // Replacing a record leaves the count as it was; only filling an empty slot raises it.
    if (!slot) ++count_;
    slot = std::move(record);
    return;
  }
  if (!sparse_.contains(rowid)) ++count_;
  sparse_.insert(rowid, std::move(record));
}

LightModelPtr RowIdTable::take(qint64 rowid) {
  LightModelPtr out;
  // Moving the pointer out leaves the slot null, which is how the vector marks a free row id. The
  // vector keeps its length, so no other record changes place.
  if (rowid >= 1 && rowid < qint64(dense_.size())) out = std::move(dense_[size_t(rowid)]);
  else out = sparse_.take(rowid);
  if (out) --count_;
  return out;
}

void RowIdTable::clear() {
  dense_.clear();
  // clear() alone keeps the vector's capacity; this asks for the memory back.
  dense_.shrink_to_fit();
  sparse_.clear();
  count_ = 0;
}

// Exchanges the containers without touching a record, so CleanLightMessages holds the queue only
// briefly however many records there are.
void RowIdTable::swap(RowIdTable& other) noexcept {
  dense_.swap(other.dense_);
  sparse_.swap(other.sparse_);
  std::swap(count_, other.count_);
}

void RowIdTable::reserveUpTo(qint64 maxRowid, qsizetype records) {
  // Judges density as if the whole batch were already in. For 10000 records with ids 1 to 10000
  // and an empty table the limit is 24096, so the vector gets 10001 slots. Without this step, a
  // batch that begins with id 10000 would meet the limit of 4098 in insert() and send that record
  // to the hash. The slots are made by resize, not reserve, because insert() tests the vector's
  // size.
  if (maxRowid >= qint64(dense_.size()) && fitsDense(maxRowid, count_ + records)) dense_.resize(size_t(maxRowid + 1));
}

// ---- Index ----

MessageIndex::MessageIndex() : queue_(SerialQueue::create(QStringLiteral("queueManageMessages"))) {}
MessageIndex::~MessageIndex() = default;

quint64 MessageIndex::CountLightMessages() {
  quint64 n = 0;
  queue_->sync([&] { n = quint64(messagesDict_.size()); });
  return n;
}

void MessageIndex::CleanLightMessages() {
  RowIdTable old;
  queue_->sync([&] { old.swap(messagesDict_); });
  // The records are released outside the queue.
}

// The list copies pointers, not records: later additions and removals do not alter it, but the
// records in it are the index's own and still show changes made to them. The filters below walk
// such a list.
QList<LightModelPtr> MessageIndex::LightMessages() {
  QList<LightModelPtr> list;
  queue_->sync([&] {
    list.reserve(messagesDict_.size());
    messagesDict_.forEach([&](const LightModelPtr& r) { list.append(r); });
  });
  return list;
}

LightModelPtr MessageIndex::LightMessageForRowId(qint64 rowid) {
  LightModelPtr record;
  queue_->sync([&] { record = messagesDict_.value(rowid); });
  return record;
}

void MessageIndex::AddLightMessages(const QList<LightModelPtr>& records) {
  // Starting at 0 means a batch with only null records or ids below 1 asks for no room, as
  // fitsDense refuses 0.
  qint64 maxRowid = 0;
  for (const LightModelPtr& record : records) {
    if (record) maxRowid = std::max(maxRowid, record->rowid());
  }
  queue_->sync([&] {
    messagesDict_.reserveUpTo(maxRowid, records.size());
    for (const LightModelPtr& record : records) {
      if (record) messagesDict_.insert(record->rowid(), record);
    }
  });
}

// Matches by row id, not by object: another record object with the same row id takes the indexed
// one out. Null records and unknown ids are passed over.
void MessageIndex::RemoveLightMessages(const QList<LightModelPtr>& records) {
  queue_->sync([&] {
    for (const LightModelPtr& record : records) {
      if (record) messagesDict_.take(record->rowid());
    }
  });
}

QList<LightModelPtr> MessageIndex::FilterByDateRange(const QList<LightModelPtr>& records, qint64 startSecs, qint64 endSecs) {
  QList<LightModelPtr> out;
  const qint64 startMs = startSecs * 1000, endMs = endSecs * 1000;
  for (const LightModelPtr& record : records) {
    const qint64 ms = record->senderDateMSecs();
    // The end is excluded, so a message dated exactly at midnight belongs to the new day alone.
    // Unlike the calls that add and remove, this loop needs a list without null records.
    if (ms >= startMs && ms < endMs) out.append(record);
  }
  return out;
}

namespace {
// Local midnight of the day `daysBack` before today, and of the day after it, in seconds.
std::pair<qint64, qint64> localDayBounds(int daysBack) {
  const QDate day = QDate::currentDate().addDays(-daysBack);
  // Both ends come from the calendar instead of adding 86400 seconds, since a day on which the
  // clocks change lasts 23 or 25 hours.
  return {day.startOfDay().toSecsSinceEpoch(), day.addDays(1).startOfDay().toSecsSinceEpoch()};
}
}  // namespace

QList<LightModelPtr> MessageIndex::LightMessagesByToday() {
  const auto [start, end] = localDayBounds(0);
  return FilterByDateRange(LightMessages(), start, end);
}

QList<LightModelPtr> MessageIndex::LightMessagesByYesterday() {
  const auto [start, end] = localDayBounds(1);
  return FilterByDateRange(LightMessages(), start, end);
}

QList<LightModelPtr> MessageIndex::LightMessagesUnread() {
  QList<LightModelPtr> out;
  for (const LightModelPtr& record : LightMessages()) {
    if (record->isUnread()) out.append(record);
  }
  return out;
}

QList<LightModelPtr> MessageIndex::LightMessagesByThreadId(qint64 threadid) {
  QList<LightModelPtr> out;
  for (const LightModelPtr& record : LightMessages()) {
    if (record->threadid() == threadid) out.append(record);
  }
  return out;
}

QList<LightModelPtr> MessageIndex::LightMessagesByFolderId(qint64 folderRowid) {
  QList<LightModelPtr> out;
  for (const LightModelPtr& record : LightMessages()) {
    if (record->UidForFolderId(folderRowid) > 0) out.append(record);
  }
  return out;
}

quint64 MessageIndex::TrashFakes(const TrashFakesCalls& calls) {
  QList<LightModelPtr> changed, orphans;
  queue_->sync([&] {
    // One locked step per record: placeholders out, the rest stays.
    messagesDict_.removeIf([&](const LightModelPtr& record) {
      // Dropping the placeholders is part of the test: the call changes the record and answers how
      // many went. A record that had none stays in the index and in neither list, so nothing is
      // written for it.
      if (!record->hasFolderMap() || record->DropPlaceholderEntries() == 0) return false;
      // A record with uids 12 and -3 keeps one entry and goes to `changed`; one with only -3 has
      // none left and becomes an orphan.
      if (record->FolderUidsCount() > 0) {
        changed.append(record);
        return false;
      }
      // This copy keeps the record alive for the deletion callback after removeIf has let go of
      // the index's pointer.
      orphans.append(record);
      return true;
    });
  });
  // The index queue is released before any store file is touched.
  for (const LightModelPtr& record : changed) {
    if (calls.updateFolderMap) calls.updateFolderMap(record);
  }
  quint64 deleted = 0;
  for (const LightModelPtr& record : orphans) {
    // Without a callback each orphan counts as deleted. A callback that answers false lowers the
    // number, but its record is already out of the index: three orphans with one failure give 2.
    if (!calls.deleteOrphan || calls.deleteOrphan(record)) ++deleted;
  }
  if (deleted > 0) {
    LogController::sharedcontroller().Log(QStringLiteral("Deleting Orphan from Db %1").arg(deleted), LogWarning, OpDatabase,
                                          std::nullopt, calls.account);
  }
  return deleted;
}

}  // namespace skylark
