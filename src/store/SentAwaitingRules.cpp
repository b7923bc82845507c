// The sent messages waiting for their copy in Sent and the outgoing rules, in Local.db.
#include "store/SentAwaitingRules.h"

#include "core/LogSink.h"
#include "model/LightModel.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DbQuill.h"

namespace skylark {

// Rows keyed by account and bare Message-ID go in through note and come out through take, which
// reports an id only once its row is deleted. Both put ids through bare first, so the two sides
// meet on one spelling. takeCopies uses take to filter whole records, while dropOlderThan and
// count work on the table across accounts. Without local_ these calls give an empty or failed
// answer.
QString SentAwaitingRules::bare(const QString& messageId) {
  QString id = messageId.trimmed();
  // Each bracket is looked for separately and the text is trimmed again afterwards: " < x1 > "
  // becomes "x1". One bracket goes per side, so "<<x1>>" becomes "<x1>".
  if (id.startsWith(QLatin1Char('<'))) id.remove(0, 1);
  if (id.endsWith(QLatin1Char('>'))) id.chop(1);
  return id.trimmed();
}

bool SentAwaitingRules::ensure(DbQuill& local) {
  return local.Generic(QStringLiteral("create table if not exists %1 (account INTEGER NOT NULL, messageId TEXT NOT NULL, "
                                      "sentAt INTEGER NOT NULL, primary key (account, messageId))")
                           .arg(kTable));
}

bool SentAwaitingRules::note(qint64 accRowId, const QString& given, qint64 sentAt) {
  const QString messageId = bare(given);
  if (!local_ || messageId.isEmpty()) return false;
  bool ok = false;
  local_->inDatabase([&](DbConnection* db) {
    // The primary key makes a second note replace the row, and its sentAt with it, so the age seen
    // by dropOlderThan starts again.
    ok = db && db->executeUpdate(QStringLiteral("insert or replace into %1 (account, messageId, sentAt) values (?, ?, ?)").arg(kTable),
                                 {accRowId, messageId, sentAt});
  });
  if (!ok) SystemLog(kLogWordError, QStringLiteral("The sent message %1 could not be kept for the outgoing rules").arg(messageId));
  return ok;
}

QSet<QString> SentAwaitingRules::take(qint64 accRowId, const QStringList& messageIds) {
  QSet<QString> found;
  if (!local_ || messageIds.isEmpty()) return found;
  local_->inTransaction(QStringLiteral("SentAwaitingRules"), [&](DbConnection* db, bool*) {
    if (!db) return;
    for (const QString& given : messageIds) {
      const QString id = bare(given);
      // "<x1>" and "x1" in one list are the same id: once the first is taken, the second needs no
      // query.
      if (id.isEmpty() || found.contains(id)) continue;
      DbCursor c = db->executeQuery(QStringLiteral("select 1 from %1 where account = ? and messageId = ?").arg(kTable), {accRowId, id});
      const bool present = c.next();
      c.close();
      if (!present) continue;
      // Taken only once removed: a row left would run the rules again on the next copy.
      if (db->executeUpdate(QStringLiteral("delete from %1 where account = ? and messageId = ?").arg(kTable), {accRowId, id}))
        found.insert(id);
    }
  });
  return found;
}

QList<LightModelPtr> SentAwaitingRules::takeCopies(qint64 accRowId, const QList<LightModelPtr>& copies) {
  QStringList ids;
  ids.reserve(copies.size());
  // A null record becomes an empty id, which take skips.
  for (const LightModelPtr& r : copies) ids << (r ? r->messageId() : QString());
  const QSet<QString> waiting = take(accRowId, ids);
  QList<LightModelPtr> out;
  if (waiting.isEmpty()) return out;
  // Several copies with the same Message-ID all come out, though their single row was taken once.
  for (const LightModelPtr& r : copies)
    if (r && waiting.contains(bare(r->messageId()))) out << r;
  return out;
}

int SentAwaitingRules::dropOlderThan(qint64 cutoff) {
  if (!local_) return -1;
  int dropped = -1;
  local_->inDatabase([&](DbConnection* db) {
    // A row sent exactly at the cutoff stays. 0 means nothing was old enough, -1 that the delete
    // did not run.
    if (db && db->executeUpdate(QStringLiteral("delete from %1 where sentAt < ?").arg(kTable), {cutoff})) dropped = db->changes();
  });
  return dropped;
}

int SentAwaitingRules::count() {
  int n = -1;
  if (!local_) return n;
  local_->inDatabase([&](DbConnection* db) {
    if (!db) return;
    DbCursor c = db->executeQuery(QStringLiteral("select count(*) from %1").arg(kTable));
    if (c.next()) n = int(c.int64ForColumn(0));
  });
  return n;
}

}  // namespace skylark
