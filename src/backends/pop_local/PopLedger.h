// The POP account's ledger of unique ids in Data.db: what the account knows of each server
// message (stored, deleted here, gone from the server, failing), so a message is downloaded once
// and deleted on the server only when its copy here is safe.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace skylark {

class DbConnection;

struct PopLedgerRow {
  enum State : int {
    Stored = 0,       // downloaded; its file and rows are here
    Tombstone = 1,    // deleted for good here; the server copy is still to delete
    ServerGone = 2,   // deleted on the server by this account
    Failing = 3,      // its download or parse failed; not yet stored
  };
  QString uidl;
  qint64 rowid = 0;
  qint64 firstSeen = 0;  // seconds since 1970 of its first download (or first try)
  int state = Stored;
  int failures = 0;
  qint64 lastTry = 0;
  qint64 goneSince = 0;  // when a pass first missed it in the server's listing; 0 while listed
  // Known: never downloaded again.
  bool known() const { return state != Failing; }
};

class PopLedger {
 public:
  static constexpr int kParkAfter = 3;          // failed passes before a message is parked
  static constexpr qint64 kParkedRetry = 86400;  // a parked message is tried once a day
  static constexpr qint64 kForgetAfter = 30 * 86400;  // a row whose id left the server's listing

  static bool ensure(DbConnection& db);
  static QHash<QString, PopLedgerRow> load(DbConnection& db);
  // In the intake's transaction: the message stored under that row id (first sight kept).
  static bool recordStored(DbConnection& db, const QString& uidl, qint64 rowid, qint64 now);
  static bool recordFailure(DbConnection& db, const QString& uidl, qint64 now);
  static bool recordTombstone(DbConnection& db, const QString& uidl, qint64 rowid, qint64 now);
  static bool setState(DbConnection& db, const QStringList& uidls, int state);
  static bool remove(DbConnection& db, const QStringList& uidls);
  // After a whole listing: rows of ids listed again lose their mark, rows of ids the listing
  // lacks get one, and rows missed for kForgetAfter are dropped. Answers how many rows it
  // changed or dropped, or -1 when a statement failed.
  static int sweep(DbConnection& db, const QHash<QString, PopLedgerRow>& rows, const QSet<QString>& listed, qint64 now);
  // A parked message: failed too often and tried within the last day.
  static bool parked(const PopLedgerRow& row, qint64 now) {
    return row.state == PopLedgerRow::Failing && row.failures >= kParkAfter && now - row.lastTry < kParkedRetry;
  }
};

}  // namespace skylark
