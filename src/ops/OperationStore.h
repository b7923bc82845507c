// The table Operation of Local.db as the history uses it: the load at start with its repair, and
// the writes (insert, status, progress, clearing), made in order on the history's own queue so
// that no caller waits for the database. Ids come from a counter seeded from the table at load,
// so they are known at once and never reused.
#pragma once

#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "accounts/OpModel.h"

namespace skylark {

class Clock;
class DbQuill;
class SerialQueue;

class OperationStore {
 public:
  // Unfinished (to be redone) rows are always read; of the finished ones the newest kFinishedRead,
  // and rows beyond the newest kFinishedKept are deleted after the load.
  static constexpr int kFinishedRead = 100;
  static constexpr int kFinishedKept = 1000;
  // Progress rewrites of a record's archive, at most once in this interval (and at each status
  // change).
  static constexpr std::chrono::milliseconds kProgressInterval{500};

  OperationStore(std::shared_ptr<DbQuill> db, std::shared_ptr<Clock> clock = {});
  // Waits for the queued writes.
  ~OperationStore();

  struct Loaded {
    QList<OpModelPtr> records;  // newest first (datex, then idx)
    qsizetype orphans = 0;      // rows deleted because they could not be rebuilt
  };
  // Synchronous, before anything is written: Pending and Running rows become Scheduled, every
  // unfinished row and the newest finished ones are read, orphans deleted in one statement. The
  // pruning of old finished rows follows on the queue.
  Loaded Load();

  // Before the load only.
  void setDatabase(std::shared_ptr<DbQuill> db) { db_ = std::move(db); }

  // The next idx (one above every idx ever given).
  qint64 takeIdx();

  // Queued, in order.
  void insert(const OpModelPtr& op);
  void updateStatus(const OpModelPtr& op, qint64 status);
  // Rewrites the archive when the last rewrite of this record is older than the interval; else
  // leaves it for the next status change.
  void updateProgress(const OpModelPtr& op);
  // Rewrites the archive at once, after the writes queued before, and waits for it.
  void saveProgressNow(const OpModelPtr& op);
  void cleanAll();
  // In one transaction: the rows `removed` and every stored finished row not in `kept` (older
  // rows the list no longer holds) are deleted; unfinished rows stay.
  void cleanFinished(const QList<qint64>& removed, const QList<qint64>& kept);
  // Waits for the queued writes (tests, benchmarks, the program's end).
  void flush();
  // Calls `done` on the store's queue once every write queued before it is committed; nobody waits.
  void afterWrites(std::function<void()> done);
  // Statements that failed since the start (tests).
  int failures() const { return failures_.load(); }

 private:
  void write(const QString& statement, const QVariantList& arguments, const char* what);
  bool needsInfox(const OpModelPtr& op, bool statusChange);

  std::shared_ptr<DbQuill> db_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<SerialQueue> queue_;
  std::atomic<qint64> nextIdx_{1};
  std::atomic<int> failures_{0};
  std::mutex progressMutex_;
  QHash<qint64, std::chrono::nanoseconds> lastInfox_;  // idx -> last archive write
  QSet<qint64> dirty_;                                 // progress not yet written
};

}  // namespace skylark
