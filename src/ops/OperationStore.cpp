// The table Operation: load with repair, and the ordered writes on the history queue.
#include "ops/OperationStore.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include "core/LogSink.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/SerialQueue.h"
#include "store/DbConnection.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

namespace skylark {

namespace {

// Keeps the operation records in one database table, with a serial queue behind the writes. Load
// works synchronously: it repairs interrupted rows, reads and sorts the records, and seeds the
// counter that takeIdx then serves from memory, so it has to come before the first insert.
// Inserts, updates and clearings are queued in call order, so an update finds the row its insert
// made. The throttle for archive rewrites stands outside the queue, under its own mutex, because
// callers consult it on their own threads.
const QString& table() { return StoreSchema::kOperation; }

// Statuses still to be carried to the server.
const char* const kUnfinished = "(1, 2, 4, 7)";

}  // namespace

OperationStore::OperationStore(std::shared_ptr<DbQuill> db, std::shared_ptr<Clock> clock)
    : db_(std::move(db)), clock_(clock ? std::move(clock) : Clock::system()),
      queue_(SerialQueue::create(QStringLiteral("operation history"))) {}

// The queued blocks hold a bare this, so they must all have run before the members go.
OperationStore::~OperationStore() { flush(); }

OperationStore::Loaded OperationStore::Load() {
  Loaded out;
  if (!db_) return out;
  // A record killed while Pending (stored, not started) or Running is carried out again.
  if (!db_->Generic(QStringLiteral("update %1 set status = 7 where status in (1, 2)").arg(table())))
    SystemLog(kLogWordError, QStringLiteral("Cannot revert executing"));
  const QString columns = QStringLiteral("idx, opType, status, datex, infox");
  DbRows rows = db_->Select(QStringLiteral("select %1 from %2 where status in %3 order by datex desc, idx desc")
                                .arg(columns, table(), QLatin1String(kUnfinished)));
  // Only finished rows are limited. An unfinished one has to come back however old it is, since
  // redo works from the loaded list.
  rows += db_->Select(QStringLiteral("select %1 from %2 where status not in %3 order by datex desc, idx desc limit %4")
                          .arg(columns, table(), QLatin1String(kUnfinished))
                          .arg(kFinishedRead));
  QVariantList orphans;
  for (const DbRow& row : rows) {
    const OpModelPtr op = OpModel::initWithDictionary(row);
    // The raw idx column is noted, as there may be no record to ask for it.
    if (!op || op->bad()) {
      orphans << row.value(QStringLiteral("idx"));
      continue;
    }
    out.records << op;
  }
  // Each select is sorted, but the two results are merely joined: without this an older unfinished
  // record would stand before a newer finished one. Equal dates fall back to idx, as in the SQL.
  std::stable_sort(out.records.begin(), out.records.end(), [](const OpModelPtr& a, const OpModelPtr& b) {
    return a->datex() != b->datex() ? a->datex() > b->datex() : a->idx() > b->idx();
  });
  if (!orphans.isEmpty()) {
    if (!db_->Generic(QStringLiteral("delete from %1 where idx in (%2)").arg(table(), DbQuill::MultiWhere(orphans.size())), orphans))
      SystemLog(kLogWordError, QStringLiteral("Cannot delete orphan"));
    out.orphans = orphans.size();
  }
  // Ids go on from the highest ever given, also after a clearing (the sequence keeps it).
  qint64 highest = 0;
  // With 57 in the sequence and 40 as the largest idx left in the table, the next one is 58. Where
  // neither gives a value, highest stays 0 and ids start at 1.
  for (const DbRow& r : db_->Select(QStringLiteral("select seq from sqlite_sequence where name = ?"), {table()}))
    highest = std::max(highest, r.value(QStringLiteral("seq")).toLongLong());
  for (const DbRow& r : db_->Select(QStringLiteral("select max(idx) as m from %1").arg(table())))
    highest = std::max(highest, r.value(QStringLiteral("m")).toLongLong());
  nextIdx_.store(highest + 1);
  // Old finished rows go, on the queue: the newest kFinishedKept stay.
  write(QStringLiteral("delete from %1 where status not in %2 and idx not in (select idx from %1 where status not in %2 "
                       "order by datex desc, idx desc limit %3)")
            .arg(table(), QLatin1String(kUnfinished))
            .arg(kFinishedKept),
        {}, "Cannot prune");
  return out;
}

// fetch_add returns the value before the step, so two threads can't be given the same idx.
qint64 OperationStore::takeIdx() { return nextIdx_.fetch_add(1); }

// For statements whose values are fixed at the call. The text in what is kept as a bare pointer
// until the queue gets there, so it must be a literal or live as long.
void OperationStore::write(const QString& statement, const QVariantList& arguments, const char* what) {
  queue_->async([this, statement, arguments, what] {
    if (!db_ || !db_->Generic(statement, arguments)) {
      failures_.fetch_add(1);
      SystemLog(kLogWordError, QLatin1String(what));
    }
  });
}

void OperationStore::insert(const OpModelPtr& op) {
  // The archive is made on the queue: the caller doesn't pay for it, and it holds whatever the
  // executor noted by then.
  queue_->async([this, op] {
    // The status is read at this moment too, so the row may begin with one the record reached
    // after the call.
    const bool ok = db_ && db_->Generic(QStringLiteral("insert into %1 (idx, opType, status, datex ,infox) values (?,?,?,?,?)").arg(table()),
                                        {op->idx(), op->opType(), op->status(), op->datex(), op->Data()});
    if (!ok) {
      failures_.fetch_add(1);
      SystemLog(kLogWordError, QStringLiteral("Cannot Insert Op %1").arg(op->description()));
    }
  });
}

// Decides whether a write carries the archive, and books it as written. With the 500 ms interval,
// progress at 0 ms is written, at 200 ms only marked dirty, at 600 ms written again. A status
// change at 300 ms would carry the archive, because the mark from 200 ms is still set.
bool OperationStore::needsInfox(const OpModelPtr& op, bool statusChange) {
  std::lock_guard l(progressMutex_);
  const auto now = clock_->now();
  const qint64 idx = op->idx();
  if (statusChange) {
    // remove tells whether progress was waiting. If none was, the archive in the table is left
    // alone and only the status is written.
    if (!dirty_.remove(idx)) return false;
    lastInfox_.insert(idx, now);
    return true;
  }
  const auto it = lastInfox_.constFind(idx);
  if (it != lastInfox_.constEnd() && now - it.value() < kProgressInterval) {
    dirty_.insert(idx);
    return false;
  }
  lastInfox_.insert(idx, now);
  dirty_.remove(idx);
  return true;
}

// The status is a value taken at the call, while the archive is made when the queue runs. Quick
// changes therefore each write their own status, in order.
void OperationStore::updateStatus(const OpModelPtr& op, qint64 status) {
  if (needsInfox(op, true)) {
    queue_->async([this, op, status] {
      if (!db_ || !db_->Generic(QStringLiteral("update %1 set status = ?, infox = ? where idx = ?").arg(table()),
                                {status, op->Data(), op->idx()})) {
        failures_.fetch_add(1);
        SystemLog(kLogWordError, QStringLiteral("Cannot UpdateOpStatus Op %1").arg(op->description()));
      }
    });
    return;
  }
  write(QStringLiteral("update %1 set status = ? where idx = ?").arg(table()), {status, op->idx()}, "Cannot UpdateOpStatus Op");
}

void OperationStore::updateProgress(const OpModelPtr& op) {
  if (!needsInfox(op, false)) return;
  queue_->async([this, op] {
    if (!db_ || !db_->Generic(QStringLiteral("update %1 set infox = ? where idx = ?").arg(table()), {op->Data(), op->idx()}))
      failures_.fetch_add(1);
  });
}

void OperationStore::cleanAll() {
  queue_->async([this] {
    if (db_) db_->CleanAll(table());
  });
  std::lock_guard l(progressMutex_);
  lastInfox_.clear();
  dirty_.clear();
}

void OperationStore::cleanFinished(const QList<qint64>& removed, const QList<qint64>& kept) {
  {
    std::lock_guard l(progressMutex_);
    for (qint64 idx : removed) {
      lastInfox_.remove(idx);
      dirty_.remove(idx);
    }
  }
  // The ids 5 and 9 become the text [5,9], which json_each opens into rows. One bound argument
  // thus serves a list of any length, and an empty list is a valid [] that matches nothing.
  auto asJson = [](const QList<qint64>& ids) {
    QByteArray out("[");
    for (qsizetype i = 0; i < ids.size(); ++i) {
      if (i) out += ',';
      out += QByteArray::number(ids[i]);
    }
    return QString::fromLatin1(out + ']');
  };
  // Built here, where the lists are taken; the queue only runs the statements.
  const QString removedIds = asJson(removed), keptIds = asJson(kept);
  queue_->async([this, removedIds, keptIds] {
    if (!db_) return;
    const bool committed = db_->inTransaction(QStringLiteral("CleanFinished"), [&](DbConnection* c, bool* rollback) {
      if (!c || !c->executeUpdate(QStringLiteral("delete from %1 where idx in (select value from json_each(?))").arg(table()), {removedIds}) ||
          !c->executeUpdate(QStringLiteral("delete from %1 where status in (3, 5, 6) and idx not in (select value from json_each(?))").arg(table()),
                            {keptIds}))
        *rollback = true;
    });
    if (!committed) {
      failures_.fetch_add(1);
      SystemLog(kLogWordError, QStringLiteral("Cannot delete the finished operations"));
    }
  });
}

void OperationStore::saveProgressNow(const OpModelPtr& op) {
  {
    std::lock_guard l(progressMutex_);
    // Booked as just written, so progress reported within the next interval is held back as usual.
    lastInfox_.insert(op->idx(), clock_->now());
    dirty_.remove(op->idx());
  }
  // The block goes behind the writes already queued, the record's own insert among them, so the
  // update finds its row.
  queue_->sync([this, op] {
    if (!db_ || !db_->Generic(QStringLiteral("update %1 set infox = ? where idx = ?").arg(table()), {op->Data(), op->idx()})) {
      failures_.fetch_add(1);
      SystemLog(kLogWordError, QStringLiteral("Cannot save the progress of Op %1").arg(op->description()));
    }
  });
}

void OperationStore::flush() {
  // On a serial queue an empty block runs after everything queued before it. Writes queued later
  // are not waited for.
  queue_->sync([] {});
}

void OperationStore::afterWrites(std::function<void()> done) {
  // An empty function is dropped here, since calling it on the queue would throw.
  if (done) queue_->async(std::move(done));
}

}  // namespace skylark
