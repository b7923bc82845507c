// The sharded database set: shard naming, lookup under the set's lock and whole-set statements.
#include "store/DbMulti.h"

#include <QMap>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include <condition_variable>
#include <thread>

#include "core/LogSink.h"
#include "platform/foundation/ThreadPool.h"

namespace skylark {

std::shared_ptr<DbMulti> DbMulti::initWithName(const QString& name, DbClass dbclass, const QString& path, qint64 bunch,
                                               bool wall) {
  auto set = std::shared_ptr<DbMulti>(new DbMulti());
  set->wall_ = wall;
  set->dbClass_ = std::move(dbclass);
  // With a bunch of 0 or less, ridFromRowId would answer -1 for every row id, so 1 is the floor.
  set->bunch_ = bunch > 0 ? bunch : 1;
  set->name_ = name;
  set->basePath_ = QDir::cleanPath(path + QStringLiteral("/") + name);
  if (!QDir().mkpath(set->basePath_)) {
    SystemLog(kLogWordError, QStringLiteral("Cannot create folder %1").arg(set->basePath_));
    return nullptr;
  }
  const QStringList entries = QDir(set->basePath_).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  QList<qint64> found;
  for (const QString& entry : entries) {
    if (entry.startsWith(QLatin1Char('.'))) continue;
    // A file put there by hand without a shard's name is left alone.
    const std::optional<qint64> rid = ridFromPath(entry);
    if (!rid) continue;
    // Side files repeat a rid: Message_0_1_50000.db and Message_0_1_50000.db-wal both give 0.
    if (!found.contains(*rid)) found << *rid;
  }
  // The ledger has to be loaded before the first dbForRid, which consults made_ to tell a lost
  // shard from a new one. A side file left without its .db also puts its rid in found, so that
  // shard is then answered as gone and not made anew.
  set->loadLedger(found);
  for (qint64 rid : std::as_const(found)) set->dbForRid(rid);
  return set;
}

void DbMulti::loadLedger(const QList<qint64>& found) {
  const QString path = basePath_ + QLatin1Char('/') + kLedgerName;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : file.readAll().split('\n')) {
      bool ok = false;
      // Blank or damaged lines fail the conversion and are skipped, as is the empty piece after
      // the last newline.
      const qint64 rid = line.trimmed().toLongLong(&ok);
      if (ok) made_.insert(rid);
    }
    file.close();
  }
  bool missing = false;
  for (qint64 rid : found) {
    if (!made_.contains(rid)) {
      made_.insert(rid);
      missing = true;
    }
  }
  if (!missing) return;
  QList<qint64> rids(made_.cbegin(), made_.cend());
  std::sort(rids.begin(), rids.end());
  QByteArray text;
  for (qint64 rid : rids) text += QByteArray::number(rid) + '\n';
  // QSaveFile replaces the old ledger only at commit(), so a failed write leaves the previous one
  // in place.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
    SystemLog(kLogWordError, QStringLiteral("Cannot write the shard ledger %1").arg(path));
}

void DbMulti::recordMadeLocked(qint64 rid) {
  // openLocked comes here for known shards too; this check keeps the ledger at one line per rid
  // and spares the disk.
  if (made_.contains(rid)) return;
  // The rid counts as made even if the append below fails. In that case the next start adds it
  // again from the shard's file, through loadLedger.
  made_.insert(rid);
  QFile file(basePath_ + QLatin1Char('/') + kLedgerName);
  const QByteArray line = QByteArray::number(rid) + '\n';
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size() || !file.flush())
    SystemLog(kLogWordError, QStringLiteral("Cannot write the shard ledger %1").arg(file.fileName()));
}

QMap<qint64, DbQuillPtr> DbMulti::dictdbs() const {
  std::lock_guard lock(mutex_);
  return dictdbs_;
}

QList<DbQuillPtr> DbMulti::snapshot() const {
  // The copied shared pointers keep the shards alive after the lock is released, even if
  // RemoveFromDisk clears the map, so statements can run without holding mutex_.
  std::lock_guard lock(mutex_);
  return dictdbs_.values();
}

qint64 DbMulti::ridFromRowId(qint64 rowid, qint64 bunch) {
  if (rowid <= 0 || bunch <= 0) return -1;
  // Row ids start at 1, hence the minus one: with a bunch of 50000, row 50000 gives 49999 / 50000
  // = 0 and row 50001 gives 1.
  return (rowid - 1) / bunch;
}

qint64 DbMulti::ridFromRowId(qint64 rowid) const {
  const qint64 rid = ridFromRowId(rowid, bunch_);
  if (rid < 0) SystemLog(kLogWordError, QStringLiteral("rowid errato %1").arg(rowid));
  return rid;
}

std::optional<qint64> DbMulti::ridFromPath(const QString& path) {
  const QStringList parts = QFileInfo(path).fileName().split(QLatin1Char('_'));
  if (parts.size() < 2) return std::nullopt;
  // An optional sign and the leading digits, as the C library reads an integer.
  const QString& part = parts.at(1);
  qsizetype i = 0;
  bool negative = false;
  if (i < part.size() && (part[i] == QLatin1Char('-') || part[i] == QLatin1Char('+'))) {
    negative = part[i] == QLatin1Char('-');
    ++i;
  }
  // A second part without leading digits leaves this at 0, so "a_b.db" answers rid 0, not nothing.
  qint64 value = 0;
  for (; i < part.size() && part[i].isDigit() && part[i].unicode() < 128; ++i) {
    // Stops before the next step could overflow qint64; the remaining digits are ignored.
    if (value > (std::numeric_limits<qint64>::max() - 9) / 10) break;
    value = value * 10 + (part[i].unicode() - '0');
  }
  return negative ? -value : value;
}

QString DbMulti::fileNameForRid(const QString& name, qint64 rid, qint64 bunch) {
  // For the name Message, rid 3 and a bunch of 50000 this gives Message_3_150001_200000.db. The
  // bunch shapes the name, so a set opened with another bunch looks for other files.
  return QStringLiteral("%1_%2_%3_%4.db").arg(name).arg(rid).arg(rid * bunch + 1).arg(rid * bunch + bunch);
}

QString DbMulti::pathForRid(qint64 rid) const { return basePath_ + QStringLiteral("/") + fileNameForRid(name_, rid, bunch_); }

DbQuillPtr DbMulti::openLocked(qint64 rid) {
  // Opening under the lock keeps one object, and one queue, per shard file.
  DbQuillPtr db = dbClass_(name_, pathForRid(rid), wall_);
  db->setRid(rid);
  dictdbs_.insert(rid, db);
  recordMadeLocked(rid);
  // The shard is open again, so a later loss is logged afresh.
  reportedGone_.remove(rid);
  return db;
}

DbQuillPtr DbMulti::goneLocked(qint64 rid, const QString& why) {
  const QString file = fileNameForRid(name_, rid, bunch_);
  if (!reportedGone_.contains(rid)) {
    reportedGone_.insert(rid);
    SystemLog(kLogWordError, QStringLiteral("The shard %1 is missing (%2): its rows are not written").arg(file, why));
  }
  return DbQuill::unopened(name_, Error(kSkylarkErrorDomain, 14 /* SQLITE_CANTOPEN */,
                                        QStringLiteral("The shard %1 is missing (%2)").arg(file, why)));
}

DbQuillPtr DbMulti::dbForRid(qint64 rid) {
  std::lock_guard lock(mutex_);
  // A shard without a queue has no open file to lose and is returned as it is; its statements fail
  // by themselves.
  if (const auto it = dictdbs_.constFind(rid); it != dictdbs_.cend()) {
    // A stat a write, not a row: an open shard whose file was removed would take the rows into
    // a file no one can open again.
    if (!it.value()->dbQueue() || QFileInfo::exists(it.value()->path())) return it.value();
    return goneLocked(rid, QStringLiteral("its file was removed while open"));
  }
  // A file on disk is opened whether or not the ledger lists it. Without a file the ledger
  // decides: a listed rid is a loss, an unlisted one a new shard.
  if (QFileInfo::exists(pathForRid(rid))) return openLocked(rid);
  if (made_.contains(rid)) return goneLocked(rid, QStringLiteral("the set made it, its file is gone"));
  return openLocked(rid);
}

DbQuillPtr DbMulti::existingDbForRid(qint64 rid) {
  std::lock_guard lock(mutex_);
  // An open shard serves a read without a look at the disk; the file check in dbForRid is there to
  // protect writes.
  if (const auto it = dictdbs_.constFind(rid); it != dictdbs_.cend()) return it.value();
  if (!QFileInfo::exists(pathForRid(rid))) return nullptr;
  return openLocked(rid);
}

DbQuillPtr DbMulti::existingDbForRowId(qint64 rowid) {
  const qint64 rid = ridFromRowId(rowid);
  if (rid < 0) return nullptr;
  return existingDbForRid(rid);
}

DbQuillPtr DbMulti::dbForRowId(qint64 rowid) {
  const qint64 rid = ridFromRowId(rowid);
  if (rid < 0) return nullptr;
  return dbForRid(rid);
}

DbQuillPtr DbMulti::dbForPath(const QString& path) {
  const auto rid = ridFromPath(path);
  if (!rid) return nullptr;
  return dbForRid(*rid);
}

DbQuillPtr DbMulti::lastDb() {
  qint64 rid = 0;
  {
    // The lock ends with this block because dbForRid takes the same mutex, which is not recursive.
    // The map is sorted by rid, so its last key is the highest.
    std::lock_guard lock(mutex_);
    if (!dictdbs_.isEmpty()) rid = dictdbs_.lastKey();
  }
  return dbForRid(rid);
}

std::optional<DbRows> DbMulti::Select(const QString& statement, const QVariantList& arguments, qint64 rowid) {
  if (rowid <= 0) {
    ridFromRowId(rowid);  // logs the row id
    SystemLog(kLogWordError, QStringLiteral("Cannot find db strange"));
    return std::nullopt;
  }
  const DbQuillPtr db = existingDbForRowId(rowid);
  if (!db) return DbRows();  // no shard holds the range: no such row
  return db->Select(statement, arguments);
}

bool DbMulti::Generic(const QString& statement, const QVariantList& arguments, qint64 rowid) {
  const DbQuillPtr db = dbForRowId(rowid);
  if (!db) {
    SystemLog(kLogWordError, QStringLiteral("Cannot find db strange"));
    return false;
  }
  return db->Generic(statement, arguments);
}

DbRows DbMulti::SelectByRowIds(const QString& columns, const QList<qint64>& rowids) {
  QMap<qint64, QList<qint64>> byShard;
  // Ids of 0 or less are dropped without the "rowid errato" line. Rows come back grouped by shard,
  // not in the order of the ids given, so they have to be matched by idx.
  for (qint64 rowid : rowids)
    if (const qint64 rid = rowid > 0 ? ridFromRowId(rowid) : -1; rid >= 0) byShard[rid] << rowid;
  // Bound parameters, a few hundred a statement (SQLite's own limit is far above). The ids go by
  // the rows' own column: SQLite names a selected "rowid" after its alias (idx).
  constexpr qsizetype kPerStatement = 500;
  DbRows rows;
  for (auto g = byShard.cbegin(); g != byShard.cend(); ++g) {
    const DbQuillPtr shard = existingDbForRid(g.key());
    if (!shard) continue;
    // 1200 ids in one shard run as statements of 500, 500 and 200, since mid() stops at the end of
    // the list.
    for (qsizetype at = 0; at < g.value().size(); at += kPerStatement) {
      const QList<qint64> part = g.value().mid(at, kPerStatement);
      QVariantList args;
      for (qint64 rowid : part) args << rowid;
      const QStringList marks(part.size(), QStringLiteral("?"));
      rows += shard->Select(QStringLiteral("select idx, %1 from %2 where idx in (%3)").arg(columns, name(), marks.join(QLatin1Char(','))),
                            args);
    }
  }
  return rows;
}

DbRows DbMulti::SelectAll(const QString& statement, const QVariantList& arguments) {
  DbRows rows;
  for (const DbQuillPtr& db : snapshot()) rows += db->Select(statement, arguments);
  return rows;
}

DbRows DbMulti::SelectAll(const QString& statement, const QVariantMap& argumentsdict) {
  DbRows rows;
  for (const DbQuillPtr& db : snapshot()) rows += db->Select(statement, argumentsdict);
  return rows;
}

DbRows DbMulti::SelectAllParallel(const QString& statement, const QVariantList& arguments) {
  const QList<DbQuillPtr> dbs = snapshot();
  if (dbs.size() <= 1) return SelectAll(statement, arguments);
  return forEachShardInParallel<DbRows>(
      dbs, [statement, arguments](const DbQuillPtr& db) { return db->Select(statement, arguments); },
      [](DbRows& all, DbRows&& part) { all += part; });
}

ThreadPool& DbMulti::readPool() {
  // Never destroyed, like the shared pool: readers may still run at exit.
  static ThreadPool* pool = new ThreadPool(std::max(4, int(std::thread::hardware_concurrency())));
  return *pool;
}

bool DbMulti::Generic(const QString& statement, const QVariantList& arguments) {
  bool ok = true;
  // The statement stands left of && so that it runs on every shard; with ok first, one failure
  // would skip the rest.
  for (const DbQuillPtr& db : snapshot()) ok = db->Generic(statement, arguments) && ok;
  return ok;
}

void DbMulti::EnableLogs(bool enable) {
  for (const DbQuillPtr& db : snapshot()) db->EnableLogs(enable);
}

Error DbMulti::CloseMultiDb() {
  Error first;
  for (const DbQuillPtr& db : snapshot()) {
    if (Error e = db->CloseDb(); e && !first) first = std::move(e);
  }
  return first;
}

bool DbMulti::RemoveFromDisk() {
  // The files go whether or not they closed cleanly; a failed close is still worth a line.
  if (const Error e = CloseMultiDb()) ConsoleWrite(LogPriority::Error, QStringLiteral("[***ERROR***] before removal: %1").arg(e.description));
  {
    // A removal by intent: the set starts again from nothing, and its first write is no loss.
    std::lock_guard lock(mutex_);
    dictdbs_.clear();
    // If the rids stayed listed, dbForRid would take the next write to each for one to a lost
    // shard and refuse it.
    made_.clear();
    reportedGone_.clear();
  }
  // The whole folder goes, so the ledger, the side files and shards that were never opened are
  // removed as well.
  QDir dir(basePath_);
  if (dir.exists() && !dir.removeRecursively()) {
    SystemLog(kLogWordError, QStringLiteral("RemoveFromDisk DbMulti %1 %2").arg(name_, basePath_));
    return false;
  }
  return true;
}

}  // namespace skylark
