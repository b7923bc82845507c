// The in-memory message index of one account: every light record by row id, guarded only by the
// account's serial queue queueManageMessages, entered synchronously; and its list filters.
#pragma once

#include <QHash>
#include <QList>

#include <functional>
#include <vector>
#include <memory>

#include "model/LightModel.h"

namespace skylark {

class SerialQueue;

// Records by row id. The store's row ids count up from 1, so most records sit in a vector indexed
// by row id (16 bytes a record, no key, no node); an id at or below 0, or one far beyond the
// others, goes to a small hash instead, so a stray id never stretches the vector.
class RowIdTable {
 public:
  LightModelPtr value(qint64 rowid) const;
  // Replaces what the row id held.
  void insert(qint64 rowid, LightModelPtr record);
  LightModelPtr take(qint64 rowid);
  qsizetype size() const { return count_; }
  void clear();
  void swap(RowIdTable& other) noexcept;
  // Room for row ids up to `maxRowid`, when they are dense enough to earn it.
  void reserveUpTo(qint64 maxRowid, qsizetype records);
  template <class F>
  void forEach(F&& f) const {
    for (const LightModelPtr& r : dense_)
      if (r) f(r);
    for (auto it = sparse_.cbegin(); it != sparse_.cend(); ++it) f(it.value());
  }
  // Takes out every record the test answers true for; answers how many.
  template <class Test>
  qsizetype removeIf(Test&& test) {
    qsizetype removed = 0;
    for (LightModelPtr& r : dense_)
      if (r && test(r)) {
        r.reset();
        ++removed;
      }
    for (auto it = sparse_.begin(); it != sparse_.end();) {
      if (test(it.value())) {
        it = sparse_.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
    count_ -= removed;
    return removed;
  }

 private:
  bool fitsDense(qint64 rowid, qsizetype records) const;
  std::vector<LightModelPtr> dense_;  // index: row id
  QHash<qint64, LightModelPtr> sparse_;
  qsizetype count_ = 0;
};

class MessageIndex {
 public:
  MessageIndex();
  ~MessageIndex();
  MessageIndex(const MessageIndex&) = delete;
  MessageIndex& operator=(const MessageIndex&) = delete;

  // The queue that guards the index. Code already running on it uses the *Direct calls.
  const std::shared_ptr<SerialQueue>& queueManageMessages() const { return queue_; }

  // None of these may be called from a block already running on queueManageMessages.
  quint64 CountLightMessages();
  void CleanLightMessages();
  QList<LightModelPtr> LightMessages();  // no defined order
  LightModelPtr LightMessageForRowId(qint64 rowid);
  // A later record of the same row id replaces an earlier one.
  void AddLightMessages(const QList<LightModelPtr>& records);
  void RemoveLightMessages(const QList<LightModelPtr>& records);

  // Filters over a copy of the records, tested outside the queue; same order as LightMessages.
  // Days are local calendar days (midnight to midnight in the current time zone).
  QList<LightModelPtr> LightMessagesByToday();
  QList<LightModelPtr> LightMessagesByYesterday();
  QList<LightModelPtr> LightMessagesUnread();
  QList<LightModelPtr> LightMessagesByThreadId(qint64 threadid);
  // Records whose uid in that folder is above 0 (placeholders and other folders left out).
  QList<LightModelPtr> LightMessagesByFolderId(qint64 folderRowid);
  // Records dated in [startSecs, endSecs) (seconds since 1970): the day filters' own test.
  static QList<LightModelPtr> FilterByDateRange(const QList<LightModelPtr>& records, qint64 startSecs, qint64 endSecs);

  // The clean-up at quit. Under the index queue: drops every placeholder (negative uid) entry of
  // every record's folder map, and takes out of the index the records left in no folder. Then,
  // with the queue released (the store's files come after the index in the lock order), stores
  // the folder map of each record that kept entries and deletes each orphan's rows. Answers the
  // number of orphans; the deletion callback's failures are counted out. Logs "Deleting Orphan
  // from Db %lu" (warning, code 40000) when some were deleted.
  struct TrashFakesCalls {
    std::function<bool(const LightModelPtr&)> updateFolderMap;  // UpdateMessageForFolderUid
    std::function<bool(const LightModelPtr&)> deleteOrphan;     // every table of the store
    std::shared_ptr<const LogAccount> account;                  // for the log line
  };
  quint64 TrashFakes(const TrashFakesCalls& calls);

  // For code already on queueManageMessages.
  RowIdTable& messagesDictDirect() { return messagesDict_; }

 private:
  std::shared_ptr<SerialQueue> queue_;
  RowIdTable messagesDict_;  // only touched on queue_
};

}  // namespace skylark
