// The serialising queue of one SQLite file: one connection, closures run one at a time.
#include "store/DatabaseQueue.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <sqlite3.h>

#include <exception>

#include "core/LogSink.h"
#include "platform/foundation/SerialQueue.h"
#include "store/DbConnection.h"
#include "store/SlowTransactions.h"
#include "store/WalCheckpointer.h"

namespace skylark {

std::shared_ptr<DatabaseQueue> DatabaseQueue::databaseQueueWithPath(const QString& path, Error* error) {
  Error openError;
  auto connection = std::make_unique<DbConnection>(path, &openError);
  if (!connection->isOpen()) {
    if (error) *error = openError;
    return nullptr;
  }
  auto queue = std::shared_ptr<DatabaseQueue>(new DatabaseQueue(path, SerialQueue::create(QStringLiteral("db ") + path)));
  queue->adopt(std::move(connection));
  if (error) *error = Error();
  return queue;
}

DatabaseQueue::DatabaseQueue(QString path, std::shared_ptr<SerialQueue> queue)
    : path_(std::move(path)), queue_(std::move(queue)), checkpointer_(WalCheckpointer::create(path_)) {}

DatabaseQueue::~DatabaseQueue() {
  // The last owner may drop the queue from any thread; the connection is closed here, after the
  // checkpoints' own, so it is the file's last and moves the whole log into it.
  checkpointer_->close();
  if (connection_) {
    if (const Error e = connection_->close())
      ConsoleWrite(LogPriority::Error, QStringLiteral("[***ERROR***] %1 did not close: %2").arg(path_, e.description));
  }
}

void DatabaseQueue::adopt(std::unique_ptr<DbConnection> connection) {
  connection->setBusyTimeoutMs(kDbBusyTimeoutMs);
  std::weak_ptr<WalCheckpointer> checkpointer = checkpointer_;
  connection->setCheckpointRequest([checkpointer] {
    if (auto c = checkpointer.lock()) c->request();
  });
  connection_ = std::move(connection);
}

bool DatabaseQueue::isCurrent() const { return queue_->isCurrent(); }

void DatabaseQueue::setConnectionSetup(std::function<void(DbConnection&)> setup) {
  std::function<void(DbConnection&)> copy;
  {
    std::lock_guard lock(setupMutex_);
    setup_ = std::move(setup);
    copy = setup_;
  }
  if (copy && !isCurrent()) {
    queue_->sync([&] {
      if (connection_ && connection_->isOpen()) copy(*connection_);
    });
  }
}

DbConnection* DatabaseQueue::connectionLocked() {
  if (connection_ && connection_->isOpen()) return connection_.get();
  // A file that went away while closed is a loss to report, not an empty file to make anew.
  if (!QFileInfo::exists(path_)) {
    SystemLog(kLogWordError, QStringLiteral("DatabaseQueue cannot reopen %1: the file is gone").arg(path_));
    return nullptr;
  }
  Error error;
  auto connection = std::make_unique<DbConnection>(path_, &error);
  if (!connection->isOpen()) {
    SystemLog(kLogWordError, QStringLiteral("DatabaseQueue cannot reopen %1: %2").arg(path_, error.description));
    return nullptr;
  }
  adopt(std::move(connection));
  std::function<void(DbConnection&)> setup;
  {
    std::lock_guard lock(setupMutex_);
    setup = setup_;
  }
  if (setup) setup(*connection_);
  return connection_.get();
}

namespace {

// An open transaction that ends on every way out of its block: committed when the block asks for
// it, rolled back otherwise, exceptions included, so a failed block never leaves the file locked.
class ScopedTransaction {
 public:
  explicit ScopedTransaction(DbConnection& connection) : connection_(connection) {}
  ~ScopedTransaction() {
    if (!ended_) connection_.executeUpdate(QStringLiteral("ROLLBACK TRANSACTION"));
  }
  ScopedTransaction(const ScopedTransaction&) = delete;
  ScopedTransaction& operator=(const ScopedTransaction&) = delete;

  bool commit() {
    ended_ = true;
    if (connection_.executeUpdate(QStringLiteral("COMMIT TRANSACTION"))) return true;
    connection_.executeUpdate(QStringLiteral("ROLLBACK TRANSACTION"));
    return false;
  }
  void rollback() {
    ended_ = true;
    connection_.executeUpdate(QStringLiteral("ROLLBACK TRANSACTION"));
  }

 private:
  DbConnection& connection_;
  bool ended_ = false;
};

}  // namespace

void DatabaseQueue::inDatabase(const std::function<void(DbConnection*)>& block) {
  if (isCurrent()) {
    // A closure of this file that calls back into it would wait for itself.
    SystemLog(kLogWordError, QStringLiteral("DatabaseQueue re-entered on %1; the nested call gets no connection").arg(path_));
    block(nullptr);
    return;
  }
  // The serial queue swallows what a block throws; the caller must see it instead.
  std::exception_ptr thrown;
  queue_->sync([&] {
    try {
      block(connectionLocked());
    } catch (...) {
      thrown = std::current_exception();
    }
  });
  if (thrown) std::rethrow_exception(thrown);
}

bool DatabaseQueue::inTransaction(const QString& name, const std::function<void(DbConnection*, bool* rollback)>& block) {
  if (isCurrent()) {
    SystemLog(kLogWordError, QStringLiteral("DatabaseQueue re-entered on %1 by transaction %2").arg(path_, name));
    bool rollback = true;
    block(nullptr, &rollback);
    return false;
  }
  QElapsedTimer asked;
  asked.start();
  bool committed = false;
  std::exception_ptr thrown;
  queue_->sync([&] {
    DbConnection* connection = connectionLocked();
    if (!connection || !connection->executeUpdate(QStringLiteral("BEGIN EXCLUSIVE TRANSACTION"))) {
      bool rollback = true;
      try {
        block(nullptr, &rollback);
      } catch (...) {
        thrown = std::current_exception();
      }
      return;
    }
    const qint64 waited = asked.elapsed();
    QElapsedTimer held;
    held.start();
    {
      ScopedTransaction transaction(*connection);
      bool rollback = false;
      try {
        block(connection, &rollback);
        if (rollback) {
          transaction.rollback();
        } else {
          committed = transaction.commit();
        }
      } catch (...) {
        thrown = std::current_exception();  // the guard rolls back as it goes
      }
    }
    SlowTransactions::record(name, path_, waited, held.elapsed());
  });
  if (thrown) std::rethrow_exception(thrown);
  return committed;
}

Error DatabaseQueue::close() {
  if (isCurrent()) return Error(kDbErrorDomain, SQLITE_MISUSE, QStringLiteral("A database cannot be closed from its own queue"));
  Error result;
  queue_->sync([&] {
    checkpointer_->close();
    if (connection_) result = connection_->close();
  });
  return result;
}

}  // namespace skylark
