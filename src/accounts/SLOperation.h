// One piece of server work for an account's pool: a type code, a block that gets the connection
// to work on, a queue priority, the re-run count and what becomes of a failure. Runs on a pool
// worker, or on a dedicated connection's queue; its fields are written before it is submitted
// or by its own thread.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "accounts/CTCoreAccountBase.h"
#include "platform/foundation/Error.h"

namespace skylark {

class SLQueue;

// Operation type codes 5 to 26.
enum SLOperationType : qint64 {
  kOpFolderList = 5, kOpCreateFolder, kOpFolderUpdate, kOpFolderDelete, kOpCheckUpdates, kOpCheckAll,
  kOpCheckFolder, kOpFetchFolder, kOpFetchMessage, kOpFetchRfc, kOpFetchAttach, kOpFetchBody, kOpPostSend,
  kOpCheckAccount, kOpMessageMark, kOpMessageMove, kOpMessageCopy, kOpMessageDelete, kOpMessageCompleteDelete,
  kOpFolderIdle, kOpMessageDraft, kOpContacts,
};

class SLOperation : public std::enable_shared_from_this<SLOperation> {
 public:
  using Work = CTCoreAccountBase::Work;
  using FailureHandler = std::function<void(const Error&)>;

  static std::shared_ptr<SLOperation> operation(qint64 type, Work block);
  SLOperation(qint64 type, Work block);

  qint64 type() const { return type_; }
  QString typeString() const { return typeString(type_); }
  static QString typeString(qint64 type);  // "UNKNOWN_OPERATION" outside 5 to 26
  QString description() const;

  // -8 very low, -4 low, 0 normal, 4 high, 8 very high; higher runs first.
  int queuePriority() const { return priority_; }
  void setQueuePriority(int priority) { priority_ = priority; }
  qint64 retry() const { return retry_.load(); }
  qint64 maxRetry() const { return maxRetry_; }
  void setMaxRetry(qint64 v) { maxRetry_ = v; }
  // Whether a failure of the run in progress could still be followed by another run.
  bool isRetring() const { return retry_.load() < maxRetry_; }

  // Called once, after the last run, with the error that ended the work: a failure the pool
  // gave up on, no connection, a stop. Never called when the work succeeded.
  void setFailureHandler(FailureHandler handler) { failure_ = std::move(handler); }
  // Called exactly once when the operation ends, however it ends (it succeeded, failed, was
  // turned away unrun: no pool, a refused password, a cancel, a stop), with its final error (none
  // when it succeeded); after the failure handler, before waiters are woken.
  void setCompletion(FailureHandler completion) { completion_ = std::move(completion); }
  void cancel();
  bool isCancelled() const { return cancelled_.load(); }
  bool isFinished() const;
  void waitUntilFinished();
  Error result() const;  // none until finished, and when it succeeded

  ConnectionPtr accx() const { return accx_.lock(); }
  void setAccx(const ConnectionPtr& c) { accx_ = c; }
  std::shared_ptr<SLQueue> queue() const { return queue_.lock(); }
  void setQueue(const std::shared_ptr<SLQueue>& q) { queue_ = q; }

  // Runs the block with re-runs after failures that a re-run could help (see ClassifyFailure),
  // pausing 2, 5, 5, 10 and 10 s on the pool's clock and disconnecting before each; a server
  // that stopped answering ends it at once and holds the pool (SLQueue::ServerStalled). Whatever the
  // block throws ends the operation with error 20003; the connection is given back on every way
  // out, the early ones included.
  void main();
  // Ends an operation that never ran (no connection, stopped pool) with the error; logged unless
  // `quiet` (the pool's hold after a stall, said once for all of them).
  void finishUnrun(const Error& error, bool quiet = false);

  static qint64 retryDelaySeconds(qint64 rerun);

 private:
  void finish(const Error& error);
  // The block and its judged re-runs on a lent connection; the error that ended the work.
  Error run(SLQueue& pool, const ConnectionPtr& connection);

  const qint64 type_;
  const Work block_;
  int priority_ = 0;
  std::atomic<qint64> retry_{0};
  qint64 maxRetry_ = 5;
  FailureHandler failure_;
  FailureHandler completion_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> cancelled_{false};
  std::weak_ptr<CTCoreAccountBase> accx_;
  std::weak_ptr<SLQueue> queue_;

  mutable std::mutex mutex_;
  std::condition_variable finishedCv_;
  bool finished_ = false;
  Error result_;
};

using SLOperationPtr = std::shared_ptr<SLOperation>;

}  // namespace skylark
