// One SQLite file's serialising queue: it holds the file's single connection and runs every
// closure on it, one at a time, while the caller waits. Reopens after a close; refuses re-entry.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/Error.h"

namespace skylark {

class DbConnection;
class SerialQueue;
class WalCheckpointer;

class DatabaseQueue {
 public:
  // Opens the file at once (creating it); null with `error` set when it cannot be opened.
  static std::shared_ptr<DatabaseQueue> databaseQueueWithPath(const QString& path, Error* error = nullptr);
  ~DatabaseQueue();
  DatabaseQueue(const DatabaseQueue&) = delete;
  DatabaseQueue& operator=(const DatabaseQueue&) = delete;

  const QString& path() const { return path_; }

  // Runs the closure synchronously with the connection, reopening it after a close. The closure
  // gets null when the file cannot be reopened, or when the caller already runs on this queue
  // (re-entry would wait for itself; it is refused and logged). What the closure throws is
  // rethrown to the caller.
  void inDatabase(const std::function<void(DbConnection*)>& block);
  // The same inside an exclusive transaction, committed unless the closure sets *rollback.
  // `name` labels it in the slow transactions' summary (SlowTransactions). Answers whether it
  // committed. A closure that throws leaves the
  // transaction rolled back, and the exception reaches the caller.
  bool inTransaction(const QString& name, const std::function<void(DbConnection*, bool* rollback)>& block);

  // Closes the connection (synchronously on the queue); the next closure reopens it. Answers the
  // connection's closing error.
  Error close();
  // Run on every connection the queue opens, first and reopened (busy wait, cache, mmap).
  void setConnectionSetup(std::function<void(DbConnection&)> setup);
  // Whether the calling thread runs inside this queue's closure.
  bool isCurrent() const;

 private:
  DatabaseQueue(QString path, std::shared_ptr<SerialQueue> queue);
  DbConnection* connectionLocked();  // on the queue
  void adopt(std::unique_ptr<DbConnection> connection);

  const QString path_;
  std::shared_ptr<SerialQueue> queue_;
  std::unique_ptr<DbConnection> connection_;
  // Takes the log's checkpoints off the writer's path once the connection asks for them (a file
  // in WAL mode; see DbConnection::setWalCheckpoints).
  std::shared_ptr<WalCheckpointer> checkpointer_;
  std::mutex setupMutex_;
  std::function<void(DbConnection&)> setup_;
};

// Waiting time on a file that another connection holds locked, before a statement fails as busy.
inline constexpr int kDbBusyTimeoutMs = 2000;

}  // namespace skylark
