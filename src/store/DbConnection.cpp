// The SQLite connection: prepared statements kept per text, argument binding and error keeping.
#include "store/DbConnection.h"

#include "platform/foundation/VariantKind.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QStringEncoder>
#include <QUrl>

#include <algorithm>

#include "core/LogSink.h"
#include "core/SqliteSetup.h"
#include "store/DbCursor.h"

namespace skylark {

// SQLITE_OPEN_NOMUTEX leaves out SQLite's own lock on the connection, so two threads must never be
// in it at once; DatabaseQueue's serial queue keeps that rule. After a failed open db_ stays null
// and isOpen() answers false.
DbConnection::DbConnection(const QString& path, Error* error) : path_(path) {
  if (open(path.toUtf8(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, error)) setBusyTimeoutMs(2000);
}

DbConnection::DbConnection(const QString& path, Error* error, ReadOnly) : path_(path) {
  // A URI, so that the two parameters are taken; the path's own characters are escaped in it.
  const QByteArray uri = "file:" + QUrl::toPercentEncoding(path, "/") + "?mode=ro&immutable=1";
  // Set only when the open succeeded; close() reads it to skip the checkpoint, which has no place
  // on a file opened as immutable.
  readOnly_ = open(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, error);
}

bool DbConnection::open(const QByteArray& name, int flags, Error* error) {
  PrepareSqlite();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still gives a handle, which carries the message and has to be closed;
    // without one, only the result code can be put into words.
    const QString why = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (db) sqlite3_close_v2(db);
    if (error) *error = Error(kDbErrorDomain, rc, QStringLiteral("cannot open %1: %2").arg(path_, why));
    return false;
  }
  db_ = db;
  // From here on result codes carry their detail above the low byte: a broken unique index answers
  // 2067, which is 8 * 256 + 19, where 19 is SQLITE_CONSTRAINT.
  sqlite3_extended_result_codes(db_, 1);
  if (error) *error = Error();
  return true;
}

DbConnection::~DbConnection() {
  if (const Error e = close()) ConsoleWrite(LogPriority::Error, QStringLiteral("[***ERROR***] a database did not close: %1").arg(e.description));
}

void DbConnection::setBusyTimeoutMs(int ms) {
  if (db_) sqlite3_busy_timeout(db_, ms);
}

void DbConnection::setWalCheckpoints(int askPages, int limitPages) {
  checkpointAskPages_ = askPages;
  checkpointLimitPages_ = limitPages;
  // The hook keeps this object's address. That holds because the object cannot be copied and its
  // destructor closes the handle.
  if (db_) sqlite3_wal_hook(db_, &DbConnection::walCommitted, this);
}

void DbConnection::setCheckpointRequest(std::function<void()> request) { checkpointRequest_ = std::move(request); }

// Runs on the committing thread after each commit to the log. The limit is tested first: with 1000
// to ask and 4000 as limit, a log of 300 pages does nothing, 1500 calls the request, and 4200 is
// checkpointed here, making that commit wait.
int DbConnection::walCommitted(void* self, sqlite3* db, const char* name, int pages) {
  auto* connection = static_cast<DbConnection*>(self);
  if (pages >= connection->checkpointLimitPages_) {
    // What SQLite's own hook does; a checkpoint running elsewhere makes it answer BUSY, which
    // leaves the log to that one.
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else if (pages >= connection->checkpointAskPages_ && connection->checkpointRequest_) {
    connection->checkpointRequest_();
  }
  // An error returned here would make the statement report failure although its commit already
  // stands.
  return SQLITE_OK;
}

// A second call finds db_ null and answers no error, so the destructor may follow an explicit
// close. The kept statements go first, so that none of them still holds a read open when the log
// is moved.
Error DbConnection::close() {
  if (!db_) return {};
  for (auto it = cache_.begin(); it != cache_.end(); ++it) sqlite3_finalize(it->stmt);
  cache_.clear();
  // Emptying this is what tells release() that a statement handed back later was finalised here
  // and must not be touched.
  keptText_.clear();
  // The close would checkpoint too, but silently: done here, a log that cannot be written back
  // (a full disk, an I/O error) is told to the caller. A file without a log answers OK.
  Error result;
  if (readOnly_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return result;
  }
  // A reader elsewhere (BUSY) only keeps the log for the next open, which reads it: nothing lost.
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
    setError(rc, QString::fromUtf8(sqlite3_errmsg(db_)), QStringLiteral("wal_checkpoint"));
    result = lastError_;
  }
  // The v2 close accepts statements that are still open, such as a fresh one held by a cursor:
  // SQLite frees the connection once the last of them is finalised.
  sqlite3_close_v2(db_);
  db_ = nullptr;
  return result;
}

qint64 DbConnection::lastInsertRowId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }
// SQLite counts only INSERT, UPDATE and DELETE here. After another statement, a COMMIT for
// instance, the earlier count still stands.
qint64 DbConnection::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

void DbConnection::setError(int code, const QString& text, const QString& sql) {
  // A failure may come with code 0, as when acquire() is given empty text; it is kept as
  // SQLITE_ERROR so that it cannot pass for success. The log line shows the code as it came.
  lastError_ = Error(kDbErrorDomain, code == 0 ? SQLITE_ERROR : code, text, {{QStringLiteral("statement"), sql}});
  if (logsErrors_) SystemLog(kLogWordError, QStringLiteral("DB Error: %1 \"%2\" in %3 (%4)").arg(code).arg(text, sql, path_));
}

sqlite3_stmt* DbConnection::acquire(const QString& sql, bool* kept) {
  *kept = false;
  auto it = cache_.find(sql);
  if (it != cache_.end() && !it->inUse) {
    it->inUse = true;
    *kept = true;
    return it->stmt;
  }
  const QByteArray text = sql.toUtf8();
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  // Text that is empty or only a comment prepares with SQLITE_OK but gives no statement, so both
  // are tested.
  if (rc != SQLITE_OK || !stmt) {
    setError(rc, QString::fromUtf8(sqlite3_errmsg(db_)), sql);
    if (stmt) sqlite3_finalize(stmt);
    return nullptr;
  }
  // When the text has an entry already, that one is busy in an outer cursor. The new statement
  // then stays out of the cache, and `kept` stays false so that release() finalises it.
  if (it == cache_.end()) {
    cache_.insert(sql, Cached{stmt, true});
    keptText_.insert(stmt, sql);
    *kept = true;
  }
  return stmt;
}

void DbConnection::release(sqlite3_stmt* stmt, bool kept) {
  if (!stmt) return;
  if (!kept) {
    sqlite3_finalize(stmt);
    return;
  }
  const auto text = keptText_.constFind(stmt);
  if (text == keptText_.cend()) return;  // the connection was closed meanwhile: already finalised
  // Without the reset a half-read statement would keep its read lock; clearing the bindings drops
  // pointers to borrowed arguments before their owner frees them.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  const auto it = cache_.find(*text);
  if (it != cache_.end() && it->stmt == stmt) it->inUse = false;
}

namespace {
// Short ASCII text (Message-IDs, subjects, addresses) goes through a buffer on the stack; other
// text through one UTF-8 conversion. SQLite copies it either way.
int bindText(sqlite3_stmt* stmt, int index, QStringView text) {
  char buffer[512];
  if (text.size() <= qsizetype(sizeof buffer)) {
    const char16_t* units = text.utf16();
    qsizetype i = 0;
    // One ASCII unit makes one byte, so 512 units fit exactly. A text such as "aé" stops at index
    // 1 and is encoded below from its start.
    for (; i < text.size() && units[i] < 0x80; ++i) buffer[i] = char(units[i]);
    if (i == text.size()) return sqlite3_bind_text64(stmt, index, buffer, sqlite3_uint64(i), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  // Long text (a body) is encoded straight into a buffer SQLite then owns: no second copy.
  QStringEncoder utf8(QStringEncoder::Utf8);
  const qsizetype room = utf8.requiredSpace(text.size());
  // At least one byte is asked for, since a request for none gives null, which would read as out
  // of memory.
  char* owned = static_cast<char*>(sqlite3_malloc64(sqlite3_uint64(std::max<qsizetype>(room, 1))));
  if (!owned) return SQLITE_NOMEM;
  char* end = utf8.appendToBuffer(owned, text);
  // SQLite calls sqlite3_free on the buffer even when the bind fails, so it must not be freed here
  // as well.
  return sqlite3_bind_text64(stmt, index, owned, sqlite3_uint64(end - owned), sqlite3_free, SQLITE_UTF8);
}
}  // namespace

bool DbConnection::bindValue(sqlite3_stmt* stmt, int index, const QVariant& value, bool borrow) {
  int rc = SQLITE_OK;
  if (!value.isValid() || value.isNull()) {
    // A null QString/QByteArray is still text/blob to the caller only when it is not empty;
    // an empty but non-null value is bound by its kind below.
    if (value.typeId() == QMetaType::QString) {
      // A typed null of QString goes in as empty text and one of QByteArray as an empty blob; only
      // an invalid variant or a null of another type becomes SQL NULL.
      rc = sqlite3_bind_text(stmt, index, "", 0, SQLITE_STATIC);
    } else if (value.typeId() == QMetaType::QByteArray) {
      rc = sqlite3_bind_zeroblob(stmt, index, 0);
    } else {
      rc = sqlite3_bind_null(stmt, index);
    }
    return rc == SQLITE_OK;
  }
  if (isIntegerMetaType(value.typeId())) return sqlite3_bind_int64(stmt, index, value.toLongLong()) == SQLITE_OK;
  if (value.metaType() == QMetaType::fromType<DbUtf8>()) {
    const QByteArray& bytes = static_cast<const DbUtf8*>(value.constData())->bytes;
    // SQLite takes a null text pointer as NULL, so a null array is passed as "" to remain text.
    return sqlite3_bind_text64(stmt, index, bytes.isNull() ? "" : bytes.constData(), sqlite3_uint64(bytes.size()),
                               borrow ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
  }
  switch (value.typeId()) {
    case QMetaType::Bool:
      rc = sqlite3_bind_int64(stmt, index, value.toBool() ? 1 : 0);
      break;
    case QMetaType::Double:
    case QMetaType::Float:
      rc = sqlite3_bind_double(stmt, index, value.toDouble());
      break;
    case QMetaType::QString:
      rc = bindText(stmt, index, *static_cast<const QString*>(value.constData()));
      break;
    case QMetaType::QByteArray: {
      const QByteArray& bytes = *static_cast<const QByteArray*>(value.constData());
      // SQLITE_STATIC promises that the bytes stay put until the statement is reset, which holds
      // for executeUpdate(). A cursor from executeQuery() may outlive its arguments, so there
      // SQLite copies them.
      rc = sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), borrow ? SQLITE_STATIC : SQLITE_TRANSIENT);
      break;
    }
    case QMetaType::QDateTime:
      // Milliseconds survive as the fraction: 1700000000250 is stored as 1700000000.25.
      rc = sqlite3_bind_double(stmt, index, double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0);
      break;
    default: {
      const QByteArray utf8 = value.toString().toUtf8();
      rc = sqlite3_bind_text64(stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  return rc == SQLITE_OK;
}

bool DbConnection::bindList(sqlite3_stmt* stmt, const QVariantList& arguments, const QString& sql, bool borrow) {
  const int wanted = sqlite3_bind_parameter_count(stmt);
  if (wanted != arguments.size()) {
    // A missing argument would silently become NULL and write a wrong row.
    setError(SQLITE_RANGE, QStringLiteral("statement has %1 parameters, %2 arguments given").arg(wanted).arg(arguments.size()),
             sql);
    return false;
  }
  for (int i = 0; i < wanted; ++i) {
    // SQLite numbers parameters from 1, the list from 0.
    if (!bindValue(stmt, i + 1, arguments.at(i), borrow)) {
      setError(sqlite3_errcode(db_), QString::fromUtf8(sqlite3_errmsg(db_)), sql);
      return false;
    }
  }
  return true;
}

bool DbConnection::bindMap(sqlite3_stmt* stmt, const QVariantMap& arguments, const QString& sql, bool borrow) {
  const int wanted = sqlite3_bind_parameter_count(stmt);
  for (int i = 1; i <= wanted; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    // The name comes with its prefix, so ":key" is looked up as "key". A bare "?" has no name and
    // is refused; keys that the statement does not use are ignored.
    const QString key = name ? QString::fromUtf8(name + 1) : QString();
    const auto it = arguments.constFind(key);
    if (!name || it == arguments.cend()) {
      setError(SQLITE_RANGE, QStringLiteral("no argument for parameter %1").arg(name ? QString::fromUtf8(name) : QString::number(i)),
               sql);
      return false;
    }
    if (!bindValue(stmt, i, *it, borrow)) {
      setError(sqlite3_errcode(db_), QString::fromUtf8(sqlite3_errmsg(db_)), sql);
      return false;
    }
  }
  return true;
}

// Exactly one of `list` and `map` is set. The last error is cleared first, so hadError() speaks of
// this statement alone. Nothing is stepped yet: errors of the run itself appear as the cursor
// advances.
DbCursor DbConnection::run(const QString& sql, const QVariantList* list, const QVariantMap* map, bool borrow) {
  clearError();
  if (!db_) {
    setError(SQLITE_MISUSE, QStringLiteral("database is closed"), sql);
    return {};
  }
  if (trace_) SystemLog(kLogWordDebug, QStringLiteral("SQL: %1").arg(sql));
  bool kept = false;
  sqlite3_stmt* stmt = acquire(sql, &kept);
  if (!stmt) return {};
  const bool bound = list ? bindList(stmt, *list, sql, borrow) : bindMap(stmt, *map, sql, borrow);
  if (!bound) {
    // If it were not handed back, a kept statement would stay marked in use, and each later call
    // with this text would prepare a new one.
    release(stmt, kept);
    return {};
  }
  return DbCursor(this, stmt, kept);
}

DbCursor DbConnection::executeQuery(const QString& sql, const QVariantList& arguments) { return run(sql, &arguments, nullptr); }
DbCursor DbConnection::executeQuery(const QString& sql, const QVariantMap& argumentsdict) { return run(sql, nullptr, &argumentsdict); }

namespace {
bool runToEnd(DbCursor cursor, const DbConnection& connection) {
  if (!cursor.isValid()) return false;
  // next() answers false at the end of the rows and on failure alike, so the connection's error
  // decides the result.
  while (cursor.next()) {
  }
  cursor.close();
  return !connection.hadError();
}
}  // namespace

// The statement is reset, and its bindings cleared, before the arguments go.
bool DbConnection::executeUpdate(const QString& sql, const QVariantList& arguments) {
  return runToEnd(run(sql, &arguments, nullptr, true), *this);
}
bool DbConnection::executeUpdate(const QString& sql, const QVariantMap& argumentsdict) {
  return runToEnd(run(sql, nullptr, &argumentsdict, true), *this);
}

Error DbConnection::transaction(const std::function<Error()>& block) {
  const auto why = [this](const char* what) {
    return lastError() ? lastError() : Error(kDbErrorDomain, SQLITE_ERROR, QString::fromLatin1(what));
  };
  // IMMEDIATE takes the write lock now, so a busy file is refused before the block has done
  // anything. When this fails there is no ROLLBACK, which leaves an outer transaction as it was.
  if (!executeUpdate(QStringLiteral("BEGIN IMMEDIATE TRANSACTION"))) return why("the transaction could not begin");
  Error error;
  try {
    error = block();
  } catch (...) {
    (void)executeUpdate(QStringLiteral("ROLLBACK TRANSACTION"));  // nothing of the block stays; the throw goes on
    throw;
  }
  if (error.ok()) {
    if (executeUpdate(QStringLiteral("COMMIT TRANSACTION"))) return {};
    // The reason is taken before the ROLLBACK below, because executeUpdate() clears the last
    // error.
    error = why("the transaction could not be committed");
  }
  // A failed ROLLBACK leaves nothing to add: SQLite has ended the transaction itself then.
  (void)executeUpdate(QStringLiteral("ROLLBACK TRANSACTION"));
  return error;
}

bool DbConnection::executeStatements(const QString& sql) {
  clearError();
  if (!db_) {
    setError(SQLITE_MISUSE, QStringLiteral("database is closed"), sql);
    return false;
  }
  char* message = nullptr;
  const QByteArray text = sql.toUtf8();
  // The statements run in order up to the first failure; those before it stay in effect unless the
  // script opened a transaction itself.
  const int rc = sqlite3_exec(db_, text.constData(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    setError(rc, message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc)), sql);
    sqlite3_free(message);
    return false;
  }
  return true;
}

}  // namespace skylark
