// One table spread over many SQLite files, the shards: shard `rid` holds the rows whose row id
// lies in [rid * bunch + 1, (rid + 1) * bunch], in a file named "<name>_<rid>_<first>_<last>.db".
#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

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

  // The shard of the rid, opened (its file and tables created) when it is not open yet.
  DbQuillPtr dbForRid(qint64 rid);
  // Null (no file touched) for a row id of 0 or less.
  DbQuillPtr dbForRowId(qint64 rowid);
  DbQuillPtr dbForPath(const QString& path);  // null for a name without a rid
  // The open shard with the highest rid; shard 0 when none is open.
  DbQuillPtr lastDb();

  // On the row's shard; nothing / false for a row id of 0 or less ("Cannot find db strange").
  std::optional<DbRows> Select(const QString& statement, const QVariantList& arguments, qint64 rowid);
  bool Generic(const QString& statement, const QVariantList& arguments, qint64 rowid);
  // Every open shard, one after the other, in rid order.
  DbRows SelectAll(const QString& statement, const QVariantList& arguments = {});
  DbRows SelectAll(const QString& statement, const QVariantMap& argumentsdict);
  // Every open shard in parallel; each shard's rows stay together, shards in finishing order.
  DbRows SelectAllParallel(const QString& statement, const QVariantList& arguments = {});
  // On every open shard (all run even after a failure); true when all succeeded or none is open.
  bool Generic(const QString& statement, const QVariantList& arguments = {});
  void EnableLogs(bool enable);
  void CloseMultiDb();
  bool RemoveFromDisk();

 private:
  DbMulti() = default;
  QList<DbQuillPtr> snapshot() const;

  qint64 bunch_ = 1;
  bool wall_ = false;
  QString name_;
  QString basePath_;
  DbClass dbClass_;
  mutable std::mutex mutex_;
  QMap<qint64, DbQuillPtr> dictdbs_;
};

using DbMultiPtr = std::shared_ptr<DbMulti>;

}  // namespace skylark
