// The log store's writer: one thread, batched transactions, the row cap.
#include "logs/LogStore.h"

#include <QDir>
#include <QFileInfo>

#include "core/LogSink.h"

#include "store/DbConnection.h"
#include "store/DbQuill.h"

namespace skylark {

const QStringList& LogStore::schema() {
  static const QStringList statements = {
      QStringLiteral("create table if not exists Log (id INTEGER PRIMARY KEY, sessionx INTEGER, typex INTEGER, codex INTEGER, "
                     "datex INTEGER, accx TEXT, versionx TEXT, logx TEXT)"),
      QStringLiteral("create index if not exists LogTypeId on Log (typex, id)"),
      QStringLiteral("create index if not exists LogCodeId on Log (codex, id)"),
  };
  return statements;
}

const QString& LogStore::insertStatement() {
  static const QString statement =
      QStringLiteral("insert into Log (sessionx, typex, codex, datex, accx, versionx, logx) values (?,?,?,?,?,?,?)");
  return statement;
}

std::shared_ptr<LogStore> LogStore::create(const QString& folder, qint64 mostRows, qint64 trimRows) {
  std::shared_ptr<LogStore> store(new LogStore(folder + QStringLiteral("/Logs.db"), mostRows, std::min(trimRows, mostRows)));
  store->writer_ = std::thread([store = store.get()] { store->run(); });
  return store;
}

LogStore::LogStore(QString path, qint64 mostRows, qint64 trimRows) : path_(std::move(path)), mostRows_(mostRows), trimRows_(trimRows) {}

LogStore::~LogStore() { close(); }

void LogStore::append(LogRow row) {
  if (row.logx.size() > kLongestLine) row.logx.truncate(kLongestLine);
  {
    std::lock_guard l(mutex_);
    if (closing_ || qsizetype(waiting_.size()) >= kMostWaiting) {
      ++dropped_;
      return;
    }
    waiting_.push_back(std::move(row));
    ++queued_;
    if (qsizetype(waiting_.size()) < kBatch) return;
  }
  wake_.notify_one();
}

void LogStore::flush() {
  std::unique_lock l(mutex_);
  const qint64 target = queued_;
  flushWanted_ = true;
  wake_.notify_one();
  written_.wait(l, [&] { return done_ >= target || ended_; });
}

void LogStore::close() {
  {
    std::lock_guard l(mutex_);
    if (closing_) return;
    closing_ = true;
  }
  wake_.notify_one();
  if (writer_.joinable()) writer_.join();
  std::lock_guard l(mutex_);
  written_.notify_all();
}

Error LogStore::error() const {
  std::lock_guard l(mutex_);
  return error_;
}

qint64 LogStore::dropped() const {
  std::lock_guard l(mutex_);
  return dropped_;
}

std::shared_ptr<DbQuill> LogStore::database() const {
  std::lock_guard l(mutex_);
  return db_;
}

void LogStore::run() {
  (void)QDir().mkpath(QFileInfo(path_).absolutePath());  // a folder that cannot be made fails the open below
  auto db = DbQuill::initWithNameFullPath(QFileInfo(path_).completeBaseName(), path_, true);
  Error opened = db->openError();
  for (const QString& statement : schema())
    if (opened.ok() && !db->Generic(statement)) opened = Error(kSkylarkErrorDomain, 40000, QStringLiteral("The log store's tables could not be made"));
  // Said once on the console, which still gets every line; the rows queued meanwhile are let go.
  if (!opened.ok()) SystemLog(kLogWordError, QStringLiteral("The log store %1 could not be opened: %2").arg(path_, opened.description));
  {
    std::lock_guard l(mutex_);
    db_ = db;
    error_ = opened;
  }
  std::unique_lock l(mutex_);
  for (;;) {
    // A batch is written when it is full, when its first row has waited kBatchWaitMs, at a flush
    // and at the close.
    wake_.wait_for(l, std::chrono::milliseconds(kBatchWaitMs), [&] { return closing_ || flushWanted_ || qsizetype(waiting_.size()) >= kBatch; });
    if (waiting_.empty()) {
      flushWanted_ = false;
      written_.notify_all();
      if (closing_) break;
      continue;
    }
    std::deque<LogRow> batch;
    while (!waiting_.empty() && qsizetype(batch.size()) < kBatch) {
      batch.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    l.unlock();
    if (opened.ok()) write(batch);
    l.lock();
    done_ += qint64(batch.size());
    written_.notify_all();
  }
  ended_ = true;
  written_.notify_all();
  l.unlock();
  (void)db->CloseDb();  // every batch was written above; a failed close loses nothing
}

void LogStore::write(std::deque<LogRow>& rows) {
  bool inserted = true;
  const bool ok = db_->inTransaction(QStringLiteral("log rows"), [&](DbConnection* c, bool* rollback) {
    for (const LogRow& r : rows) {
      inserted = c->executeUpdate(insertStatement(), {r.sessionx, r.typex, r.codex, r.datex, r.accx, r.versionx, r.logx});
      if (!inserted) {
        *rollback = true;  // a batch is stored whole or not at all
        return;
      }
    }
  });
  if (!ok || !inserted) {
    std::lock_guard l(mutex_);
    error_ = Error(kSkylarkErrorDomain, 40000, QStringLiteral("The log store could not write %1 rows").arg(rows.size()));
    return;
  }
  trim();
}

void LogStore::trim() {
  // Two statements: SQLite finds a lone min() or max() of the key at the index's end, but scans
  // the whole table for both in one.
  const DbRows lowest = db_->Select(QStringLiteral("select min(id) as id from Log"));
  const DbRows highest = db_->Select(QStringLiteral("select max(id) as id from Log"));
  if (lowest.isEmpty() || highest.isEmpty()) return;
  const qint64 low = lowest.front().value(QStringLiteral("id")).toLongLong();
  const qint64 high = highest.front().value(QStringLiteral("id")).toLongLong();
  // Ids are never reused (the newest row's id only grows), so the span is the count of rows.
  if (high - low + 1 <= mostRows_) return;
  if (!db_->Generic(QStringLiteral("delete from Log where id < ?"), {high - mostRows_ + trimRows_ + 1})) {
    std::lock_guard l(mutex_);
    error_ = Error(kSkylarkErrorDomain, 40000, QStringLiteral("The log store could not drop its oldest rows"));
  }
}

}  // namespace skylark
