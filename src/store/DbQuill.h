// One SQLite file behind its own database queue, with the statement layer every store shares:
// selects that give row dictionaries, statements that give success or the new row id, the fast
// positional loader of the message index, table tests, pragmas and a key/value table layer.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

#include "core/LockedValue.h"
#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/Error.h"

namespace skylark {

class DatabaseQueue;
class DbConnection;

using DbRow = QVariantMap;
using DbRows = QList<QVariantMap>;

// One row of the start-up load, read by position: rowid, flagx, uidfolderid, senderMailInt,
// attachmentscount, excerptLoaded, thread id, date. Ids and counters are read as 64-bit; the date
// as seconds since 1970 from a REAL or an INTEGER column.
struct DbBulkRow {
  qint64 idx = 0;
  qint64 flagx = 0;
  QByteArray uidfolderid;
  qint64 senderMailInt = 0;
  qint64 attachmentscount = 0;
  qint64 excerptLoaded = 0;
  qint64 threadid = 0;
  double senderDate = 0;
  // The same row under the eight keys "idx", "flagx", "uidfolderid", "senderMailInt",
  // "attachmentscount", "excerptLoaded", "threadid", "senderDate".
  DbRow toDictionary() const;
};

class DbQuill : public std::enable_shared_from_this<DbQuill> {
 public:
  // Opens `folder`/`name`.db. The class made is T, so a subclass gets its tables.
  template <class T = DbQuill>
  static std::shared_ptr<T> initWithName(const QString& name, const QString& folder, bool wall) {
    return initWithNameFullPath<T>(name, folder + QStringLiteral("/") + name + QStringLiteral(".db"), wall);
  }
  // Designated construction: opens the file (creating it), sets the journal mode, runs
  // InitTables. A file that cannot be opened leaves an object without a queue whose every
  // statement gives its failure result.
  template <class T = DbQuill>
  static std::shared_ptr<T> initWithNameFullPath(const QString& name, const QString& fullPath, bool wall) {
    auto db = std::shared_ptr<T>(new T());
    db->construct(name, fullPath, wall);
    return db;
  }

  // The stand-in for a file that must not be opened (a shard that existed and is gone): no
  // queue, `error` as its openError(), every statement gives its failure result.
  static std::shared_ptr<DbQuill> unopened(const QString& name, const Error& error);

  virtual ~DbQuill();
  DbQuill(const DbQuill&) = delete;
  DbQuill& operator=(const DbQuill&) = delete;

  // ---- Fields ----
  bool isWall() const { return isWall_; }
  bool tokenizer() const { return false; }
  QString name() const { return name_.get(); }
  void setName(const QString& name) { name_.set(name); }
  qint64 rid() const { return rid_.load(); }
  void setRid(qint64 rid) { rid_.store(rid); }
  std::shared_ptr<DatabaseQueue> dbQueue() const { return dbQueue_.get(); }
  // The file path the queue was opened with; "" without a queue.
  QString path() const;
  // The last path component of path() (Message_0_1_50000.db); "" without a queue.
  QString description() const;
  // Why the file could not be opened or set up (journal mode, tables); none when it is sound.
  Error openError() const { return openError_.get(); }

  // ---- Lifetime ----
  // An error when the file may not hold everything written to it.
  Error CloseDb();
  bool RemoveFromDisk();
  void EnableLogs(bool enable);
  void RegisterCharacterTokenizer() {}

  // ---- Statements ----
  // Rows in the engine's order; on a failure the rows read before it. `error`, when given,
  // receives the statement's failure (a closed file, a damaged file, a bad statement).
  DbRows Select(const QString& statement, const QVariantList& arguments = {}, Error* error = nullptr);
  DbRows Select(const QString& statement, const QVariantMap& argumentsdict, Error* error = nullptr);
  QList<DbBulkRow> SelectBulkLoad(const QString& statement, const QVariantList& arguments = {}, Error* error = nullptr);
  // The same rows handed one at a time to `each`, on the file's queue, with the folder map left
  // out of the row and given as a view into SQLite's buffer (valid during the call): a load keeps
  // neither a list of rows nor a copy of every map.
  void SelectBulkLoadEach(const QString& statement, const std::function<void(const DbBulkRow&, QByteArrayView uidfolderid)>& each,
                          Error* error = nullptr);
  DbRows SelectLog(const QString& statement, const QVariantList& arguments = {});
  bool Generic(const QString& statement, const QVariantList& arguments = {});
  // The row id of the last row this connection inserted, read right after the statement; -1
  // when the statement failed.
  qint64 GenericLastRowid(const QString& statement, const QVariantList& arguments = {});
  // Runs the closure on the file's queue with its connection (null when none can be had).
  void inDatabase(const std::function<void(DbConnection*)>& block);
  // A named exclusive transaction on the file's queue; false when it did not commit.
  bool inTransaction(const QString& name, const std::function<void(DbConnection*, bool* rollback)>& block);

  // ---- Built on them ----
  bool ExistTable(const QString& table);
  QStringList ColumnNames(const QString& table);
  qint64 Count(const QString& table);
  qint64 Max(const QString& table);
  qint64 Min(const QString& table);
  bool Vacuum(const QString& name);
  bool CleanAll(const QString& table);
  DbRows SetJournal();
  DbRows IntegrityCheck();
  // Pages of the page cache; kept and set again on every reopened connection.
  bool SetCacheSize(qint64 pages);
  qint64 CacheSize();
  // Bytes of the file to memory-map (0 for none); kept for reopened connections too.
  bool SetMmapSize(qint64 bytes);
  // "?,?,?" for three values; "" for none.
  static QString MultiWhere(const QVariantList& values);
  static QString MultiWhere(qsizetype count);

  // ---- Key/value tables (keyx TEXT unique, valuex BLOB keyed archive) ----
  bool Insert(const QString& key, const ArchiveValue& value, bool ignore, const QString& table);
  bool Insert(const QString& key, const ArchiveValue& value, const QString& table) { return Insert(key, value, false, table); }
  bool Update(const QString& key, const ArchiveValue& value, const QString& table);
  // The unarchived value of the key's only row; nothing when the key is missing, when not exactly
  // one row has it, or when the stored bytes cannot be unarchived (logged).
  std::optional<ArchiveValue> ObjectForKey(const QString& key, const QString& table);
  bool RemoveObjectForKey(const QString& key, const QString& table);

 protected:
  DbQuill() = default;
  // Creates the subclass's tables; the base sets the page cache to 10 pages. Runs once, at the
  // end of construction. Subclasses first call the base.
  virtual void InitTables();
  // Sets the journal mode on the first connection.
  void PostInit(DbConnection& connection, bool wall);
  // Records a failure of the file's set-up (kept in openError()).
  void noteSetupError(const Error& error);

 private:
  void construct(const QString& name, const QString& fullPath, bool wall);
  void applySettings(DbConnection& connection);
  template <class Fn>
  void onQueue(const char* closedLine, Fn&& fn);
  // The bulk load's rows, read on the queue (`connection` null when the file is closed).
  void eachBulkRow(DbConnection* connection, const QString& statement, const QVariantList& arguments, Error* error,
                   const std::function<void(const DbBulkRow&, QByteArrayView)>& each);

  bool isWall_ = false;
  LockedValue<QString> name_;
  std::atomic<qint64> rid_{0};
  LockedValue<std::shared_ptr<DatabaseQueue>> dbQueue_;
  LockedValue<Error> openError_;
  std::atomic<qint64> cachePages_{0};  // 0: leave the connection's default
  std::atomic<qint64> mmapBytes_{0};
};

using DbQuillPtr = std::shared_ptr<DbQuill>;

}  // namespace skylark
