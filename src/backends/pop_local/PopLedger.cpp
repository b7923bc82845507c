// The unique-id ledger's statements, run by the caller inside its own Data.db closure.
#include "backends/pop_local/PopLedger.h"

#include "store/DbConnection.h"
#include "store/DbCursor.h"

namespace skylark {

bool PopLedger::ensure(DbConnection& db) {
  return db.executeStatements(QStringLiteral(
      "create table if not exists PopUidl (uidl TEXT PRIMARY KEY, rowid INTEGER, firstSeen INTEGER, "
      "state INTEGER, failures INTEGER, lastTry INTEGER)"));
}

QHash<QString, PopLedgerRow> PopLedger::load(DbConnection& db) {
  QHash<QString, PopLedgerRow> rows;
  DbCursor c = db.executeQuery(QStringLiteral("select uidl, rowid, firstSeen, state, failures, lastTry from PopUidl"));
  while (c.next()) {
    PopLedgerRow r;
    r.uidl = c.stringForColumn(0);
    r.rowid = c.int64ForColumn(1);
    r.firstSeen = c.int64ForColumn(2);
    r.state = int(c.int64ForColumn(3));
    r.failures = int(c.int64ForColumn(4));
    r.lastTry = c.int64ForColumn(5);
    rows.insert(r.uidl, r);
  }
  return rows;
}

bool PopLedger::recordStored(DbConnection& db, const QString& uidl, qint64 rowid, qint64 now) {
  return db.executeUpdate(
      QStringLiteral("insert into PopUidl (uidl, rowid, firstSeen, state, failures, lastTry) values (?, ?, ?, 0, 0, ?) "
                     "on conflict(uidl) do update set rowid = excluded.rowid, state = 0, lastTry = excluded.lastTry"),
      {uidl, rowid, now, now});
}

bool PopLedger::recordFailure(DbConnection& db, const QString& uidl, qint64 now) {
  return db.executeUpdate(
      QStringLiteral("insert into PopUidl (uidl, rowid, firstSeen, state, failures, lastTry) values (?, 0, ?, 3, 1, ?) "
                     "on conflict(uidl) do update set failures = failures + 1, lastTry = excluded.lastTry where state = 3"),
      {uidl, now, now});
}

bool PopLedger::recordTombstone(DbConnection& db, const QString& uidl, qint64 rowid, qint64 now) {
  return db.executeUpdate(
      QStringLiteral("insert into PopUidl (uidl, rowid, firstSeen, state, failures, lastTry) values (?, ?, ?, 1, 0, ?) "
                     "on conflict(uidl) do update set state = 1 where state <> 2"),
      {uidl, rowid, now, now});
}

bool PopLedger::setState(DbConnection& db, const QStringList& uidls, int state) {
  bool all = true;
  for (const QString& u : uidls) all = db.executeUpdate(QStringLiteral("update PopUidl set state = ? where uidl = ?"), {state, u}) && all;
  return all;
}

bool PopLedger::remove(DbConnection& db, const QStringList& uidls) {
  bool all = true;
  for (const QString& u : uidls) all = db.executeUpdate(QStringLiteral("delete from PopUidl where uidl = ?"), {u}) && all;
  return all;
}

}  // namespace skylark
