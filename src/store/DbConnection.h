// One open SQLite connection: statements with bound arguments (kept prepared per connection),
// the last inserted row id and the last error. Used only inside a DatabaseQueue closure.
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

#include "platform/foundation/Error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace skylark {

class DbCursor;

// Text already in UTF-8, bound as TEXT as it stands (a QByteArray binds as a BLOB): a large body
// goes to SQLite without a UTF-16 form or a conversion's copy.
struct DbUtf8 {
  QByteArray bytes;
};

class DbConnection {
 public:
  // Opens read-write, creating the file; the folder must exist. `error` tells why it failed
  // (the connection is then closed).
  DbConnection(const QString& path, Error* error);
  // Opens a file that must exist, for reading only and with no lock, journal or shared-memory
  // file made beside it (SQLite's immutable mode): for files of other programs that are never
  // written. Any statement that would write fails.
  struct ReadOnly {};
  DbConnection(const QString& path, Error* error, ReadOnly);
  ~DbConnection();
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  bool isOpen() const { return db_ != nullptr; }
  const QString& path() const { return path_; }

  // A statement that gives rows. Positional ("?") arguments from a list, or named (":key")
  // arguments from a map. A statement whose parameters and arguments differ in number (or a
  // named parameter without its key) fails before it runs: the cursor is then invalid and
  // hadError() tells why. Binding: bool as 1/0, integers as 64-bit, float/double as REAL,
  // text, DbUtf8 as TEXT, QByteArray as BLOB, null/invalid as NULL, QDateTime as REAL seconds since 1970,
  // anything else as its text.
  DbCursor executeQuery(const QString& sql, const QVariantList& arguments = {});
  DbCursor executeQuery(const QString& sql, const QVariantMap& argumentsdict);
  // A statement run to completion, its rows (if any) skipped; true on success.
  bool executeUpdate(const QString& sql, const QVariantList& arguments = {});
  bool executeUpdate(const QString& sql, const QVariantMap& argumentsdict);
  // Several statements without arguments (schema scripts); true on success.
  bool executeStatements(const QString& sql);
  // `block` inside one transaction of this connection: committed when it answers none, rolled
  // back on any failure (its error, a refused commit, a throw, which then goes on to the caller).
  // Answers why nothing was kept; a connection already inside a transaction refuses it.
  [[nodiscard]] Error transaction(const std::function<Error()>& block);

  qint64 lastInsertRowId() const;
  qint64 changes() const;  // rows changed by the last statement
  bool hadError() const { return !lastError_.ok(); }
  const Error& lastError() const { return lastError_; }

  void setTraceExecution(bool on) { trace_ = on; }
  bool traceExecution() const { return trace_; }
  void setLogsErrors(bool on) { logsErrors_ = on; }
  bool logsErrors() const { return logsErrors_; }
  void setBusyTimeoutMs(int ms);

  // Checkpoints of a write-ahead log. After each commit that leaves the log at `limitPages` pages
  // or more, the commit moves it into the file itself (as SQLite's auto-checkpoint does), which
  // bounds the log. From `askPages` on, the request (when one is set) is called instead, so the
  // copying and its syncs can run elsewhere, off the writer's path; it is asked again after each
  // commit until the log is moved. Takes the place of PRAGMA wal_autocheckpoint, which would undo it.
  void setWalCheckpoints(int askPages, int limitPages);
  void setCheckpointRequest(std::function<void()> request);

  // Finalises every kept statement, moves a write-ahead log's pages into the file and closes it.
  // An error says the file may not hold everything written through this connection.
  Error close();

  sqlite3* handle() const { return db_; }

 private:
  friend class DbCursor;
  bool open(const QByteArray& name, int flags, Error* error);
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  // A prepared statement for the text: the kept one when free, else a fresh one that the
  // cursor finalises (so a statement nested in its own cursor loop still works).
  sqlite3_stmt* acquire(const QString& sql, bool* kept);
  void release(sqlite3_stmt* stmt, bool kept);
  // With `borrow` the arguments outlive the statement's run (executeUpdate), so BLOBs are bound
  // in place instead of copied.
  bool bindList(sqlite3_stmt* stmt, const QVariantList& arguments, const QString& sql, bool borrow);
  bool bindMap(sqlite3_stmt* stmt, const QVariantMap& arguments, const QString& sql, bool borrow);
  bool bindValue(sqlite3_stmt* stmt, int index, const QVariant& value, bool borrow);
  void setError(int code, const QString& text, const QString& sql);
  void clearError() { lastError_ = Error(); }
  DbCursor run(const QString& sql, const QVariantList* list, const QVariantMap* map, bool borrow = false);
  static int walCommitted(void* self, struct sqlite3* db, const char* name, int pages);

  QString path_;
  sqlite3* db_ = nullptr;
  QHash<QString, Cached> cache_;
  // The text of each kept statement, so handing one back finds its entry without a walk over
  // every statement the connection keeps (IN lists of many lengths make that a long walk).
  QHash<sqlite3_stmt*, QString> keptText_;
  Error lastError_;
  bool trace_ = false;
  bool logsErrors_ = true;
  bool readOnly_ = false;
  int checkpointAskPages_ = 0;
  int checkpointLimitPages_ = 0;
  std::function<void()> checkpointRequest_;
};

// The error domain of database failures; the code is SQLite's result code.
inline const QString kDbErrorDomain = QStringLiteral("com.skylark.sqlite");

}  // namespace skylark

Q_DECLARE_METATYPE(skylark::DbUtf8)
