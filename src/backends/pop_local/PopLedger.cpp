// The unique-id ledger's statements, run by the caller inside its own Data.db closure.
#include "backends/pop_local/PopLedger.h"

#include "store/DbConnection.h"
#include "store/DbCursor.h"

namespace skylark {

// Keeps one PopUidl row for each server message id and lets the row's present state decide what a
// later write may change. A pass calls ensure first, because load and sweep name the goneSince
// column, then load gives it a snapshot that sweep compares with the server's listing. The record
// methods are upserts, so callers need not know whether a row exists. No method opens a
// transaction, and a refused write comes back as false, or as -1 from sweep.
bool PopLedger::ensure(DbConnection& db) {
  if (!db.executeStatements(QStringLiteral(
          "create table if not exists PopUidl (uidl TEXT PRIMARY KEY, rowid INTEGER, firstSeen INTEGER, "
          "state INTEGER, failures INTEGER, lastTry INTEGER, goneSince INTEGER DEFAULT 0)")))
    return false;
  // A ledger made before rows could leave it gains the column.
  bool hasGoneSince = false;
  DbCursor c = db.executeQuery(QStringLiteral("pragma table_info(PopUidl)"));
  while (c.next()) hasGoneSince = hasGoneSince || c.stringForColumn(1) == QStringLiteral("goneSince");
  // SQLite refuses to add a column twice, so the alter runs only when the scan did not find it.
  return hasGoneSince || db.executeStatements(QStringLiteral("alter table PopUidl add column goneSince INTEGER DEFAULT 0"));
}

QHash<QString, PopLedgerRow> PopLedger::load(DbConnection& db) {
  QHash<QString, PopLedgerRow> rows;
  DbCursor c = db.executeQuery(QStringLiteral("select uidl, rowid, firstSeen, state, failures, lastTry, goneSince from PopUidl"));
  while (c.next()) {
    PopLedgerRow r;
    r.uidl = c.stringForColumn(0);
    r.rowid = c.int64ForColumn(1);
    r.firstSeen = c.int64ForColumn(2);
    r.state = int(c.int64ForColumn(3));
    r.failures = int(c.int64ForColumn(4));
    r.lastTry = c.int64ForColumn(5);
    r.goneSince = c.int64ForColumn(6);
    rows.insert(r.uidl, r);
  }
  return rows;
}

// On conflict firstSeen stays, since deleteAtEnd counts the leave-on-server days from it; a row
// that was failing becomes known and is not fetched again.
bool PopLedger::recordStored(DbConnection& db, const QString& uidl, qint64 rowid, qint64 now) {
  return db.executeUpdate(
      QStringLiteral("insert into PopUidl (uidl, rowid, firstSeen, state, failures, lastTry) values (?, ?, ?, 0, 0, ?) "
                     "on conflict(uidl) do update set rowid = excluded.rowid, state = 0, lastTry = excluded.lastTry"),
      {uidl, rowid, now, now});
}

// The where clause leaves stored, tombstoned and server-gone rows alone. The third failure in a
// row's count reaches kParkAfter, and parked() then holds the message back for 86400 seconds from
// lastTry.
bool PopLedger::recordFailure(DbConnection& db, const QString& uidl, qint64 now) {
  return db.executeUpdate(
      QStringLiteral("insert into PopUidl (uidl, rowid, firstSeen, state, failures, lastTry) values (?, 0, ?, 3, 1, ?) "
                     "on conflict(uidl) do update set failures = failures + 1, lastTry = excluded.lastTry where state = 3"),
      {uidl, now, now});
}

// State 2 is kept, so a message already deleted on the server is not queued for deletion again.
bool PopLedger::recordTombstone(DbConnection& db, const QString& uidl, qint64 rowid, qint64 now) {
  return db.executeUpdate(
      QStringLiteral("insert into PopUidl (uidl, rowid, firstSeen, state, failures, lastTry) values (?, ?, ?, 1, 0, ?) "
                     "on conflict(uidl) do update set state = 1 where state <> 2"),
      {uidl, rowid, now, now});
}

bool PopLedger::setState(DbConnection& db, const QStringList& uidls, int state) {
  bool all = true;
  // The update stands left of &&, so an earlier failure does not skip the remaining ids.
  for (const QString& u : uidls) all = db.executeUpdate(QStringLiteral("update PopUidl set state = ? where uidl = ?"), {state, u}) && all;
  return all;
}

bool PopLedger::remove(DbConnection& db, const QStringList& uidls) {
  bool all = true;
  for (const QString& u : uidls) all = db.executeUpdate(QStringLiteral("delete from PopUidl where uidl = ?"), {u}) && all;
  return all;
}

int PopLedger::sweep(DbConnection& db, const QHash<QString, PopLedgerRow>& rows, const QSet<QString>& listed, qint64 now) {
  QStringList back, missed, forget;
  for (const PopLedgerRow& r : rows) {
    if (listed.contains(r.uidl)) {
      if (r.goneSince != 0) back << r.uidl;
    } else if (r.goneSince == 0) {
      missed << r.uidl;
    } else if (now - r.goneSince >= kForgetAfter) {
      // A row with goneSince 1000 is dropped once now reaches 2593000; if its id is listed again
      // later, it counts as new and is downloaded again.
      forget << r.uidl;
    }
  }
  bool all = true;
  for (const QString& u : std::as_const(back))
    all = db.executeUpdate(QStringLiteral("update PopUidl set goneSince = 0 where uidl = ?"), {u}) && all;
  for (const QString& u : std::as_const(missed))
    all = db.executeUpdate(QStringLiteral("update PopUidl set goneSince = ? where uidl = ?"), {now, u}) && all;
  all = remove(db, forget) && all;
  // On -1 sweepLedger rolls its transaction back, so no half-done marking stays.
  return all ? int(back.size() + missed.size() + forget.size()) : -1;
}

}  // namespace skylark
