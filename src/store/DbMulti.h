// One table spread over many SQLite files, the shards: shard `rid` holds the rows whose row id
// lies in [rid * bunch + 1, (rid + 1) * bunch], in a file named "<name>_<rid>_<first>_<last>.db".
#pragma once

#include <QMap>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/ThreadPool.h"

#include "store/DbQuill.h"

namespace skylark {

class DbMulti {
 public:
  // Makes a shard of the set's class: (set name, full file path, wall).
  using DbClass = std::function<DbQuillPtr(const QString& name, const QString& fullPath, bool wall)>;
  template <class T>
  static DbClass dbClassOf() {
    return [](const QString& name, const QString& fullPath, bool wall) -> DbQuillPtr {
      return DbQuill::initWithNameFullPath<T>(name, fullPath, wall);
    };
  }

  // Makes `path`/`name` (with missing parents) and opens every shard file found in it; null when
  // the folder cannot be made. `bunch` must be above 0 (the creator guarantees it).
  static std::shared_ptr<DbMulti> initWithName(const QString& name, DbClass dbclass, const QString& path, qint64 bunch,
                                               bool wall = false);
  template <class T>
  static std::shared_ptr<DbMulti> initWithName(const QString& name, const QString& path, qint64 bunch, bool wall = false) {
    return initWithName(name, dbClassOf<T>(), path, bunch, wall);
  }

  DbMulti(const DbMulti&) = delete;
  DbMulti& operator=(const DbMulti&) = delete;

  qint64 bunch() const { return bunch_; }
  bool wall() const { return wall_; }
  const QString& basePath() const { return basePath_; }
  const QString& name() const { return name_; }
  const DbClass& dbClass() const { return dbClass_; }
  // A copy of the open shards by rid, taken under the set's lock.
  QMap<qint64, DbQuillPtr> dictdbs() const;

  // (rowid - 1) / bunch; -1 (logged "rowid errato") for a row id of 0 or less.
  qint64 ridFromRowId(qint64 rowid) const;
  static qint64 ridFromRowId(qint64 rowid, qint64 bunch);
  // The integer of the second "_"-separated part of the last path component ("Message_3_…" 3;
  // a side file "Message_0_1_50000.db-wal" 0); nothing when there is no second part.
  static std::optional<qint64> ridFromPath(const QString& path);
  // "<name>_<rid>_<first>_<last>.db".
  static QString fileNameForRid(const QString& name, qint64 rid, qint64 bunch);

  // The shard of the rid for a write: the open one, or its file opened, or a new shard (its file
  // and tables created) for a rid the set never had. A shard that existed and is gone (its rid in
  // the set's ledger of made shards but no file, or an open shard whose file was removed) is
  // reported and answered as an unopened stand-in whose every statement fails: never made again
  // empty, which would hide the loss.
  DbQuillPtr dbForRid(qint64 rid);
  // The set's ledger of the shards it ever made, beside them: a hidden file, one rid a line. A
  // set written before the ledger existed starts it from the shard files it finds.
  static inline const QString kLedgerName = QStringLiteral(".shards");
  // Null (no file touched) for a row id of 0 or less.
  DbQuillPtr dbForRowId(qint64 rowid);
  DbQuillPtr dbForPath(const QString& path);  // null for a name without a rid
  // For reads: the open shard of the rid, or its file opened when it is on disk; null (nothing
  // created) when there is none, so a removed shard reads as missing, not as empty.
  DbQuillPtr existingDbForRid(qint64 rid);
  DbQuillPtr existingDbForRowId(qint64 rowid);
  // The open shard with the highest rid; shard 0 when none is open.
  DbQuillPtr lastDb();

  // On the row's shard; nothing / false for a row id of 0 or less ("Cannot find db strange").
  // The select reads only a shard that exists; the statement opens (creates) the shard it writes.
  std::optional<DbRows> Select(const QString& statement, const QVariantList& arguments, qint64 rowid);
  bool Generic(const QString& statement, const QVariantList& arguments, qint64 rowid);
  // The rows of the row ids, with their idx and the `columns` named (a list for a select), read
  // shard by shard a few hundred ids a statement; ids of a shard that does not exist find nothing.
  DbRows SelectByRowIds(const QString& columns, const QList<qint64>& rowids);
  // Every open shard, one after the other, in rid order.
  DbRows SelectAll(const QString& statement, const QVariantList& arguments = {});
  DbRows SelectAll(const QString& statement, const QVariantMap& argumentsdict);
  // Every open shard in parallel; each shard's rows stay together, shards in finishing order.
  DbRows SelectAllParallel(const QString& statement, const QVariantList& arguments = {});
  // On every open shard (all run even after a failure); true when all succeeded or none is open.
  bool Generic(const QString& statement, const QVariantList& arguments = {});
  void EnableLogs(bool enable);
  // Closes every shard; the first shard's closing error, the others closed all the same.
  Error CloseMultiDb();

  // The store's own pool for reads over every shard at once. Its tasks only read one shard and
  // never wait on other tasks, so whoever waits for them (a worker of the shared pool included)
  // cannot stall behind work queued to the pool it occupies.
  static ThreadPool& readPool();
  // `run(shard)` on every shard in parallel (inline for one), each result handed to
  // `merge(all, part)` as it finishes; the caller waits for all.
  template <class R, class Run, class Merge>
  static R forEachShardInParallel(const QList<DbQuillPtr>& shards, Run run, Merge merge) {
    R all{};
    if (shards.size() == 1) {
      merge(all, run(shards.first()));
      return all;
    }
    struct Shared {
      std::mutex mutex;
      std::condition_variable done;
      R all{};
      qsizetype left = 0;
    };
    auto shared = std::make_shared<Shared>();
    shared->left = shards.size();
    for (const DbQuillPtr& shard : shards) {
      readPool().submit(QueuePriority::High, [shared, shard, run, merge] {
        auto part = run(shard);
        std::lock_guard lock(shared->mutex);
        merge(shared->all, std::move(part));
        if (--shared->left == 0) shared->done.notify_all();
      });
    }
    std::unique_lock lock(shared->mutex);
    shared->done.wait(lock, [&] { return shared->left == 0; });
    return std::move(shared->all);
  }
  bool RemoveFromDisk();

 private:
  DbMulti() = default;
  QList<DbQuillPtr> snapshot() const;
  DbQuillPtr openLocked(qint64 rid);  // with mutex_ held
  QString pathForRid(qint64 rid) const;
  // The stand-in for a gone shard, reported once per rid; with mutex_ held.
  DbQuillPtr goneLocked(qint64 rid, const QString& why);
  // Reads the ledger, adds the rids of the files found and writes it back when they were missing.
  void loadLedger(const QList<qint64>& found);
  // Adds a newly made shard to the ledger; with mutex_ held.
  void recordMadeLocked(qint64 rid);

  qint64 bunch_ = 1;
  bool wall_ = false;
  QString name_;
  QString basePath_;
  DbClass dbClass_;
  mutable std::mutex mutex_;
  QMap<qint64, DbQuillPtr> dictdbs_;
  QSet<qint64> made_;  // the ledger's rids
  QSet<qint64> reportedGone_;
};

using DbMultiPtr = std::shared_ptr<DbMulti>;

}  // namespace skylark
