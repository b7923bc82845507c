// Reading another program's database without touching it.
#include "store/ForeignDb.h"

#include <QFile>
#include <QFileInfo>

#include "store/DbConnection.h"
#include "store/DbCursor.h"

namespace skylark {

namespace {

Error failure(int code, const QString& text) { return Error(kDbErrorDomain, code, text); }

}  // namespace

std::unique_ptr<ForeignDb> ForeignDb::open(const QString& path, Error* error) {
  Error local;
  Error& e = error ? *error : local;
  const QFileInfo file(path);
  if (!file.exists() || !file.isFile()) {
    e = failure(14, QStringLiteral("%1 is not a file").arg(path));
    return nullptr;
  }
  std::unique_ptr<ForeignDb> db(new ForeignDb());
  QString readPath = path;
  const QStringList logs = {path + QStringLiteral("-wal"), path + QStringLiteral("-journal")};
  bool logged = false;
  qint64 bytes = file.size();
  for (const QString& log : logs)
    if (QFileInfo(log).isFile()) {
      logged = true;
      bytes += QFileInfo(log).size();
    }
  if (logged) {
    // The log's pages are read only by a connection that may write the log and its index:
    // that is done on a copy of our own.
    if (bytes > kMaxCopyBytes) {
      e = failure(13, QStringLiteral("%1 and its log are too large to read").arg(path));
      return nullptr;
    }
    db->copy_ = std::make_unique<QTemporaryDir>();
    const QString copied = db->copy_->filePath(QStringLiteral("foreign.db"));
    bool copiedAll = db->copy_->isValid() && QFile::copy(path, copied);
    for (const QString& log : logs)
      if (copiedAll && QFileInfo(log).isFile()) copiedAll = QFile::copy(log, copied + log.mid(path.size()));
    if (!copiedAll) {
      e = failure(10, QStringLiteral("%1 could not be copied for reading").arg(path));
      return nullptr;
    }
    readPath = copied;
  }
  Error opened;
  db->connection_ = logged ? std::make_unique<DbConnection>(readPath, &opened)
                           : std::make_unique<DbConnection>(readPath, &opened, DbConnection::ReadOnly{});
  if (opened) {
    e = opened;
    return nullptr;
  }
  // A file that is not a database opens; its first read tells.
  if (!db->hasTable(QStringLiteral("sqlite_master")) && db->connection_->hadError()) {
    e = db->connection_->lastError();
    return nullptr;
  }
  if (logged) {
    // The copy is read as the original would be; nothing is written to it either.
    (void)db->connection_->executeUpdate(QStringLiteral("PRAGMA query_only = 1"));
  }
  e = Error();
  return db;
}

ForeignDb::~ForeignDb() {
  if (connection_) (void)connection_->close();
}

DbRows ForeignDb::select(const QString& sql, const QVariantList& arguments, Error* error) {
  DbRows rows;
  DbCursor cursor = connection_->executeQuery(sql, arguments);
  while (cursor.isValid() && cursor.next()) rows.append(cursor.rowDictionary());
  cursor.close();
  if (error) *error = connection_->hadError() ? connection_->lastError() : Error();
  return rows;
}

bool ForeignDb::hasTable(const QString& name) {
  if (name == QStringLiteral("sqlite_master")) {
    DbCursor c = connection_->executeQuery(QStringLiteral("select count(*) from sqlite_master"));
    const bool ok = c.isValid() && c.next();
    c.close();
    return ok && !connection_->hadError();
  }
  DbCursor c = connection_->executeQuery(QStringLiteral("select 1 from sqlite_master where type = 'table' and name = ?"), {name});
  const bool found = c.isValid() && c.next();
  c.close();
  return found;
}

}  // namespace skylark
