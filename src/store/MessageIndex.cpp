// The in-memory message index and its filters.
#include "store/MessageIndex.h"

#include <QDate>
#include <QDateTime>

#include "platform/foundation/SerialQueue.h"

namespace skylark {

MessageIndex::MessageIndex() : queue_(SerialQueue::create(QStringLiteral("queueManageMessages"))) {}
MessageIndex::~MessageIndex() = default;

quint64 MessageIndex::CountLightMessages() {
  quint64 n = 0;
  queue_->sync([&] { n = quint64(messagesDict_.size()); });
  return n;
}

void MessageIndex::CleanLightMessages() {
  QHash<qint64, LightModelPtr> old;
  queue_->sync([&] { old.swap(messagesDict_); });
  // The records are released outside the queue.
}

QList<LightModelPtr> MessageIndex::LightMessages() {
  QList<LightModelPtr> list;
  queue_->sync([&] {
    list.reserve(messagesDict_.size());
    for (auto it = messagesDict_.cbegin(); it != messagesDict_.cend(); ++it) list.append(it.value());
  });
  return list;
}

LightModelPtr MessageIndex::LightMessageForRowId(qint64 rowid) {
  LightModelPtr record;
  queue_->sync([&] { record = messagesDict_.value(rowid); });
  return record;
}

void MessageIndex::AddLightMessages(const QList<LightModelPtr>& records) {
  queue_->sync([&] {
    messagesDict_.reserve(messagesDict_.size() + records.size());
    for (const LightModelPtr& record : records) {
      if (record) messagesDict_.insert(record->rowid(), record);
    }
  });
}

void MessageIndex::RemoveLightMessages(const QList<LightModelPtr>& records) {
  queue_->sync([&] {
    for (const LightModelPtr& record : records) {
      if (record) messagesDict_.remove(record->rowid());
    }
  });
}

QList<LightModelPtr> MessageIndex::FilterByDateRange(const QList<LightModelPtr>& records, qint64 startSecs, qint64 endSecs) {
  QList<LightModelPtr> out;
  const qint64 startMs = startSecs * 1000, endMs = endSecs * 1000;
  for (const LightModelPtr& record : records) {
    const qint64 ms = record->senderDate().toMSecsSinceEpoch();
    if (ms >= startMs && ms < endMs) out.append(record);
  }
  return out;
}

namespace {
// Local midnight of the day `daysBack` before today, and of the day after it, in seconds.
std::pair<qint64, qint64> localDayBounds(int daysBack) {
  const QDate day = QDate::currentDate().addDays(-daysBack);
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
    for (auto it = messagesDict_.begin(); it != messagesDict_.end();) {
      const LightModelPtr& record = it.value();
      const auto map = record ? record->_folderUids() : nullptr;
      if (!map) {
        ++it;
        continue;
      }
      bool dropped = false;
      // One locked pass over the record's own map: placeholders out, the rest stays.
      {
        std::lock_guard guard(*map);
        for (qint64 folder : map->allKeys()) {
          const UidFlagsPtr entry = map->valueForKey(folder);
          if (entry && entry->uid() < 0) {
            map->removeObjectForKey(folder);
            dropped = true;
          }
        }
      }
      if (!dropped) {
        ++it;
        continue;
      }
      if (map->count() > 0) {
        changed.append(record);
        ++it;
      } else {
        orphans.append(record);
        it = messagesDict_.erase(it);
      }
    }
  });
  // The index queue is released before any store file is touched.
  for (const LightModelPtr& record : changed) {
    if (calls.updateFolderMap) calls.updateFolderMap(record);
  }
  quint64 deleted = 0;
  for (const LightModelPtr& record : orphans) {
    if (!calls.deleteOrphan || calls.deleteOrphan(record)) ++deleted;
  }
  if (deleted > 0) {
    LogController::sharedcontroller().Log(QStringLiteral("Deleting Orphan from Db %1").arg(deleted), LogWarning, OpDatabase,
                                          std::nullopt, calls.account);
  }
  return deleted;
}

}  // namespace skylark
