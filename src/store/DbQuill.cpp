// The database file: construction, statements and the key/value layer.
#include "store/DbQuill.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "core/Const.h"
#include "core/LogSink.h"
#include "platform/foundation/KeyedArchive.h"
#include "store/DatabaseQueue.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"

namespace skylark {

// Runs SQL on one database file through its DatabaseQueue and hands rows back as dictionaries or
// as fixed-layout bulk rows. construct() opens the queue, registers the settings callback, sets
// the journal mode and then calls InitTables. Most statements pass through onQueue, which calls
// its closure with null when there is no connection, so that the caller can settle a failed
// result. On top sits a key/value layer that stores archived objects in the keyx and valuex
// columns. Cache and mapping sizes are remembered so that applySettings can repeat them on a
// connection.
DbRow DbBulkRow::toDictionary() const {
  return DbRow{{QStringLiteral("idx"), idx},
               {QStringLiteral("flagx"), flagx},
               {QStringLiteral("uidfolderid"), uidfolderid},
               {QStringLiteral("senderMailInt"), senderMailInt},
               {QStringLiteral("attachmentscount"), attachmentscount},
               {QStringLiteral("excerptLoaded"), excerptLoaded},
               {QStringLiteral("threadid"), threadid},
               {QStringLiteral("senderDate"), senderDate}};
}

namespace {
// A write-ahead log stays consistent without a sync at every commit: a crash can lose only the
// last commits, never corrupt the file. The log is synced at each checkpoint.
const QString kWalSynchronous = QStringLiteral("PRAGMA synchronous = NORMAL");
// Intake commits every few messages, rewriting the same index pages each time. From 1,000 pages
// of log on, the file's queue moves the log into the file from a connection of its own, off the
// writer's path; at 4,000 pages (16 MB) the writer does it itself, so the log stays bounded.
constexpr int kWalCheckpointAskPages = 1000;
// The 16 MB assume pages of 4096 bytes: 4000 * 4096 = 16,384,000.
constexpr int kWalCheckpointLimitPages = 4000;
}  // namespace

DbQuill::~DbQuill() = default;

std::shared_ptr<DbQuill> DbQuill::unopened(const QString& name, const Error& error) {
  // construct() is not called, so the object has no queue: each statement takes the
  // null-connection path, and openError_ holds the reason.
  auto db = std::shared_ptr<DbQuill>(new DbQuill());
  db->name_.set(name);
  db->openError_.set(error);
  return db;
}

void DbQuill::construct(const QString& name, const QString& fullPath, bool wall) {
  // Has to be set before the callback below can run, because applySettings reads it.
  isWall_ = wall;
  name_.set(name);
  Error error;
  auto queue = DatabaseQueue::databaseQueueWithPath(fullPath, &error);
  if (!queue) {
    openError_.set(error);
    return;
  }
  dbQueue_.set(queue);
  // The queue belongs to this object, so a strong pointer in its callback would form a cycle that
  // keeps both alive. weak_from_this() needs an owning shared_ptr and would be empty inside a
  // constructor.
  std::weak_ptr<DbQuill> weak = weak_from_this();
  queue->setConnectionSetup([weak](DbConnection& connection) {
    if (auto self = weak.lock()) self->applySettings(connection);
  });
  queue->inDatabase([&](DbConnection* connection) {
    if (!connection) return;
    connection->setTraceExecution(false);
    connection->setLogsErrors(Const::sharedConst().test());
    PostInit(*connection, wall);
  });
  // Runs after PostInit, so the journal mode is settled before any table is made. The call is
  // virtual and reaches a subclass such as DbMsg because the object is fully built by now; from
  // the base constructor it would not.
  InitTables();
}

void DbQuill::applySettings(DbConnection& connection) {
  // WAL mode is stored in the database file, but the synchronous setting belongs to the connection
  // and has to be given to each new one.
  if (isWall_) {
    connection.executeUpdate(kWalSynchronous);
    connection.setWalCheckpoints(kWalCheckpointAskPages, kWalCheckpointLimitPages);
  }
  // 0 means there is no size to apply. Negative values pass, as SQLite reads them as KiB: -2000
  // asks for about 2 MB, while 10 asks for ten pages.
  if (const qint64 pages = cachePages_.load(); pages != 0) {
    connection.executeUpdate(QStringLiteral("PRAGMA cache_size = %1").arg(pages));
  }
  if (const qint64 bytes = mmapBytes_.load(); bytes > 0) {
    connection.executeUpdate(QStringLiteral("PRAGMA mmap_size = %1").arg(bytes));
  }
}

void DbQuill::noteSetupError(const Error& error) {
  // The first error stays. PostInit reports before InitTables does, so a failed journal switch is
  // not hidden by table errors that follow from it.
  if (openError_.get().ok()) openError_.set(error);
}

void DbQuill::PostInit(DbConnection& connection, bool wall) {
  DbCursor cursor = connection.executeQuery(wall ? QStringLiteral("PRAGMA journal_mode=WAL") : QStringLiteral("PRAGMA journal_mode=DELETE"));
  Error kept;
  // next() is false for a missing row as well as for a failure, so hadError() has to decide.
  if (!cursor.next() && connection.hadError()) kept = connection.lastError();
  cursor.close();
  if (wall && kept.ok()) {
    connection.executeUpdate(kWalSynchronous);
    connection.setWalCheckpoints(kWalCheckpointAskPages, kWalCheckpointLimitPages);
  }
  if (!kept.ok()) {
    SystemLog(kLogWordError, QStringLiteral("DB init %1 %2").arg(connection.path(), kept.description));
    noteSetupError(kept);
  }
}

// SetCacheSize also remembers the 10 pages, so applySettings repeats them on a connection. An
// override should call this first, as DbMsg does.
void DbQuill::InitTables() { SetCacheSize(10); }

QString DbQuill::path() const {
  const auto queue = dbQueue();
  return queue ? queue->path() : QString();
}

QString DbQuill::description() const {
  const QString p = path();
  return p.isEmpty() ? QString() : QFileInfo(p).fileName();
}

Error DbQuill::CloseDb() {
  const auto queue = dbQueue();
  return queue ? queue->close() : Error();
}

bool DbQuill::RemoveFromDisk() {
  // The file goes whether or not it closed cleanly; a failed close is still worth a line.
  if (const Error e = CloseDb()) ConsoleWrite(LogPriority::Error, QStringLiteral("[***ERROR***] before removal: %1").arg(e.description));
  // The queue object stays in dbQueue_ after CloseDb, so the path can still be read. An empty path
  // means that no file was opened, which counts as removed.
  const QString p = path();
  if (p.isEmpty()) return true;
  QFile file(p);
  if (file.exists() && !file.remove()) {
    SystemLog(kLogWordError, QStringLiteral("RemoveFromDisk %1 %2").arg(name(), file.errorString()));
    return false;
  }
  // The side files of the write-ahead log go with it.
  QFile::remove(p + QStringLiteral("-wal"));
  // Results are ignored because these files are often absent: SQLite deletes the log itself when
  // the last connection closes cleanly.
  QFile::remove(p + QStringLiteral("-shm"));
  QFile::remove(p + QStringLiteral("-journal"));
  return true;
}

void DbQuill::EnableLogs(bool enable) {
  inDatabase([&](DbConnection* connection) {
    if (connection) connection->setTraceExecution(enable);
  });
}

void DbQuill::inDatabase(const std::function<void(DbConnection*)>& block) {
  const auto queue = dbQueue();
  if (!queue) {
    // The block runs even without a queue, so every block passed in has to test its connection for
    // null.
    block(nullptr);
    return;
  }
  queue->inDatabase(block);
}

bool DbQuill::inTransaction(const QString& name, const std::function<void(DbConnection*, bool* rollback)>& block) {
  const auto queue = dbQueue();
  if (!queue) {
    // The flag only gives the block something to write to; without a queue the answer is false
    // whatever it sets.
    bool rollback = true;
    block(nullptr, &rollback);
    return false;
  }
  return queue->inTransaction(name, block);
}

// Calls fn with the connection, or with null after an optional log line. The closures capture
// their caller's locals by reference and the caller reads them right after, so the block must have
// finished when inDatabase returns.
template <class Fn>
void DbQuill::onQueue(const char* closedLine, Fn&& fn) {
  inDatabase([&](DbConnection* connection) {
    if (!connection) {
      // Only the log line depends on test mode; fn(nullptr) below runs regardless, since that is
      // where Select fills in its error.
      if (Const::sharedConst().test()) SystemLog(kLogWordDebug, QStringLiteral("%1 %2").arg(QLatin1StringView(closedLine), description()));
      fn(nullptr);
      return;
    }
    fn(connection);
  });
}

namespace {
Error closedError(const QString& what) {
  return Error(kDbErrorDomain, 21 /* SQLITE_MISUSE */, QStringLiteral("%1: the database is not open").arg(what));
}

template <class Args>
DbRows selectRows(DbConnection* connection, const QString& statement, const Args& arguments, Error* error) {
  DbRows rows;
  DbCursor cursor = connection->executeQuery(statement, arguments);
  if (cursor.isValid()) {
    while (cursor.next()) rows.append(cursor.rowDictionary());
    cursor.close();
  }
  // Read after the loop because a step can fail midway. The rows read before the failure are still
  // returned, and only the error shows that the result is partial.
  if (error) *error = connection->lastError();
  return rows;
}
}  // namespace

DbRows DbQuill::Select(const QString& statement, const QVariantList& arguments, Error* error) {
  DbRows rows;
  onQueue("Select Closed db", [&](DbConnection* connection) {
    if (!connection) {
      if (error) *error = closedError(description());
      return;
    }
    rows = selectRows(connection, statement, arguments, error);
  });
  return rows;
}

DbRows DbQuill::Select(const QString& statement, const QVariantMap& argumentsdict, Error* error) {
  DbRows rows;
  onQueue("Select Closed db", [&](DbConnection* connection) {
    if (!connection) {
      if (error) *error = closedError(description());
      return;
    }
    rows = selectRows(connection, statement, argumentsdict, error);
  });
  return rows;
}

QList<DbBulkRow> DbQuill::SelectBulkLoad(const QString& statement, const QVariantList& arguments, Error* error) {
  QList<DbBulkRow> rows;
  // A local error lets eachBulkRow write through its pointer without a test, although the caller
  // may pass null.
  Error failure;
  onQueue("Select Closed db", [&](DbConnection* connection) {
    eachBulkRow(connection, statement, arguments, &failure, [&](const DbBulkRow& row, QByteArrayView map) {
      rows.append(row);
      // eachBulkRow leaves uidfolderid unset and passes the bytes as a view into SQLite's buffer.
      // They are copied here, as the next step makes the view invalid.
      rows.last().uidfolderid = map.toByteArray();
    });
  });
  if (error) *error = failure;
  return rows;
}

void DbQuill::SelectBulkLoadEach(const QString& statement,
                                 const std::function<void(const DbBulkRow&, QByteArrayView uidfolderid)>& each, Error* error) {
  Error failure;
  onQueue("Select Closed db", [&](DbConnection* connection) { eachBulkRow(connection, statement, {}, &failure, each); });
  if (error) *error = failure;
}

// Columns are read by position and their names are not checked. The statement has to select idx,
// flagx, uidfolderid, senderMailInt, attachmentscount, excerptLoaded, threadid and senderDate in
// this order; further columns are ignored.
void DbQuill::eachBulkRow(DbConnection* connection, const QString& statement, const QVariantList& arguments, Error* error,
                          const std::function<void(const DbBulkRow&, QByteArrayView)>& each) {
  if (!connection) {
    *error = closedError(description());
    return;
  }
  DbCursor cursor = connection->executeQuery(statement, arguments);
  if (cursor.isValid()) {
    // Checked before the first step, because SQLite leaves the result undefined for a column index
    // out of range.
    if (cursor.columnCount() < 8) {
      cursor.close();
      *error = Error(kDbErrorDomain, 1, QStringLiteral("bulk load needs eight columns"));
      return;
    }
    // One object serves all rows and each numeric field is overwritten per step, so a callback
    // that wants to keep a row has to copy it.
    DbBulkRow row;
    while (cursor.next()) {
      row.idx = cursor.int64ForColumn(0);
      row.flagx = cursor.int64ForColumn(1);
      row.senderMailInt = cursor.int64ForColumn(3);
      row.attachmentscount = cursor.int64ForColumn(4);
      row.excerptLoaded = cursor.int64ForColumn(5);
      row.threadid = cursor.int64ForColumn(6);
      row.senderDate = cursor.doubleForColumn(7);
      // The view holds only during this call; the next step of the cursor may reuse the buffer.
      each(row, cursor.dataViewForColumn(2));
    }
    cursor.close();
  }
  *error = connection->lastError();
}

DbRows DbQuill::SelectLog(const QString& statement, const QVariantList& arguments) {
  DbRows rows;
  onQueue("Select Closed db", [&](DbConnection* connection) {
    if (!connection) return;
    SystemLog(kLogWordDebug, QStringLiteral("executeQuery %1").arg(statement));
    QElapsedTimer timer;
    timer.start();
    DbCursor cursor = connection->executeQuery(statement, arguments);
    if (!cursor.isValid()) return;
    // Taken before the first next(), so it leaves out the time spent stepping through rows. The
    // unit is seconds: 1,500,000 ns prints as 0.001500.
    SystemLog(kLogWordDebug, QStringLiteral("executedQuery %1").arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 6));
    while (cursor.next()) rows.append(cursor.rowDictionary());
    cursor.close();
    // The timer was not restarted, so this figure includes the one logged above.
    SystemLog(kLogWordDebug, QStringLiteral("while end %1").arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 6));
  });
  return rows;
}

bool DbQuill::Generic(const QString& statement, const QVariantList& arguments) {
  // Stays false without a connection, so a closed database and a failed statement look the same to
  // the caller.
  bool ok = false;
  onQueue("Generic Closed db", [&](DbConnection* connection) {
    if (connection) ok = connection->executeUpdate(statement, arguments);
  });
  return ok;
}

qint64 DbQuill::GenericLastRowid(const QString& statement, const QVariantList& arguments) {
  qint64 rowid = -1;
  onQueue("Generic Closed db", [&](DbConnection* connection) {
    // The row id is read in the same closure as the insert, before another closure can insert on
    // this connection. Without a connection or after a failure the answer stays -1.
    if (connection && connection->executeUpdate(statement, arguments)) rowid = connection->lastInsertRowId();
  });
  return rowid;
}

bool DbQuill::ExistTable(const QString& table) {
  // A missing name leaves the statement one argument short, so it fails: no table.
  QVariantList args{QStringLiteral("table")};
  if (!table.isNull()) args << table;
  // The type filter keeps out views and indexes. The name is compared case-sensitively, so
  // "message" does not find a table made as "Message", although SQLite would accept either
  // spelling in a statement.
  return Select(QStringLiteral("SELECT name FROM sqlite_master WHERE type=? AND name=?"), args).size() == 1;
}

QStringList DbQuill::ColumnNames(const QString& table) {
  QStringList names;
  for (const DbRow& row : Select(QStringLiteral("PRAGMA table_info( %1 );").arg(table))) {
    const auto it = row.constFind(QStringLiteral("name"));
    if (it != row.cend() && !it->isNull()) names << it->toString();
  }
  return names;
}

namespace {
qint64 singleNumber(const DbRows& rows, const QString& key) {
  if (rows.size() != 1) return 0;
  const QVariant v = rows.first().value(key);
  // max() and min() over an empty table answer one row holding NULL, which becomes 0. A result of
  // 0 can therefore also mean an empty table or a failed query.
  if (v.isNull() || (v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Double)) return 0;
  return v.toLongLong();
}
}  // namespace

qint64 DbQuill::Count(const QString& table) {
  return singleNumber(Select(QStringLiteral("select count(rowid) as count from %1 ").arg(table)), QStringLiteral("count"));
}
// The highest row id, not a number of rows: ids 1, 2 and 9 give 9 here and 3 from Count.
qint64 DbQuill::Max(const QString& table) {
  return singleNumber(Select(QStringLiteral("select max(rowid) as maxx from %1 ").arg(table)), QStringLiteral("maxx"));
}
qint64 DbQuill::Min(const QString& table) {
  return singleNumber(Select(QStringLiteral("select min(rowid) as minn from %1 ").arg(table)), QStringLiteral("minn"));
}

// VACUUM rebuilds the whole file, whatever name is passed, and SQLite refuses it inside a
// transaction.
bool DbQuill::Vacuum(const QString& /*name*/) { return Generic(QStringLiteral("VACUUM")); }

bool DbQuill::CleanAll(const QString& table) {
  Generic(QStringLiteral("delete from %1 ").arg(table));
  // The delete only frees pages within the file; this is what shrinks it. The answer is that of
  // the VACUUM alone.
  return Vacuum(table);
}

DbRows DbQuill::SetJournal() { return Select(QStringLiteral("PRAGMA journal_mode=DELETE")); }
// An intact database answers a single row with the text "ok"; otherwise the rows describe the
// problems found.
DbRows DbQuill::IntegrityCheck() { return Select(QStringLiteral("pragma integrity_check")); }

bool DbQuill::SetCacheSize(qint64 pages) {
  cachePages_.store(pages);
  return Generic(QStringLiteral("PRAGMA cache_size = %1").arg(pages));
}

qint64 DbQuill::CacheSize() {
  const DbRows rows = Select(QStringLiteral("PRAGMA cache_size"));
  if (rows.isEmpty()) return -1;
  const QVariant v = rows.first().value(QStringLiteral("cache_size"));
  if (v.typeId() != QMetaType::LongLong) return -1;
  return v.toLongLong();
}

bool DbQuill::SetMmapSize(qint64 bytes) {
  // SQLite built without memory mapping answers no row, so an empty result counts as refusal,
  // except for 0, which asks for no mapping anyway.
  mmapBytes_.store(bytes);
  // The pragma answers the size in force as a row.
  return !Select(QStringLiteral("PRAGMA mmap_size = %1").arg(bytes)).isEmpty() || bytes == 0;
}

QString DbQuill::MultiWhere(qsizetype count) {
  QString out;
  // Room for the marks and the commas between them: a count of 3 gives "?,?,?", five characters
  // within the six reserved. A count of 0 gives an empty string.
  out.reserve(count * 2);
  for (qsizetype i = 0; i < count; ++i) out += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
  return out;
}

QString DbQuill::MultiWhere(const QVariantList& values) { return MultiWhere(values.size()); }

bool DbQuill::Insert(const QString& key, const ArchiveValue& value, bool ignore, const QString& table) {
  // Only a null key is turned away; an empty one that is not null is stored like any other.
  if (key.isNull() || value.isNull()) return false;
  Error error;
  const QByteArray archived = KeyedArchive::archive(value, &error);
  // Nothing is written when archiving fails, so no row is left with a value that ObjectForKey
  // could not read back.
  if (!error.ok() || archived.isEmpty()) return false;
  // Where keyx is unique, ignoring keeps the old value of a key already present and still counts
  // as success, while the plain insert fails.
  const QString statement = ignore ? QStringLiteral("INSERT OR IGNORE INTO %1 (keyx, valuex) values (?,?)")
                                   : QStringLiteral("INSERT INTO %1 (keyx, valuex) values (?,?)");
  return Generic(statement.arg(table), {key, archived});
}

bool DbQuill::Update(const QString& key, const ArchiveValue& value, const QString& table) {
  if (key.isNull() || value.isNull()) return false;
  Error error;
  const QByteArray archived = KeyedArchive::archive(value, &error);
  if (!error.ok() || archived.isEmpty()) return false;
  // An update that matches no row is no SQL error, so success does not prove that the key existed.
  return Generic(QStringLiteral("update %1 set valuex = ? where keyx = ?").arg(table), {archived, key});
}

std::optional<ArchiveValue> DbQuill::ObjectForKey(const QString& key, const QString& table) {
  if (key.isNull()) return std::nullopt;
  const DbRows rows = Select(QStringLiteral("SELECT valuex FROM %1 where keyx = ? ").arg(table), {key});
  // A missing key, a failed query and several rows for one key all answer nothing.
  if (rows.size() != 1) return std::nullopt;
  const QVariant stored = rows.first().value(QStringLiteral("valuex"));
  // toByteArray() also turns text into bytes, so the column type is tested below as well; only a
  // value stored as a blob is accepted.
  Unarchived u = KeyedArchive::unarchive(stored.toByteArray());
  if (stored.typeId() != QMetaType::QByteArray || !u.ok()) {
    // Raw bytes where the caller expects an object would be misread later; nothing is safer.
    SystemLog(kLogWordDebug, QStringLiteral("ObjectForKey %1").arg(u.ok() ? QStringLiteral("not an archive") : u.error.description));
    return std::nullopt;
  }
  return u.value;
}

bool DbQuill::RemoveObjectForKey(const QString& key, const QString& table) {
  if (key.isNull()) return false;
  // Deleting a key that is not there is no SQL error either, so the answer does not tell whether a
  // row was removed.
  return Generic(QStringLiteral("DELETE FROM %1 where keyx = ? ").arg(table), {key});
}

}  // namespace skylark
