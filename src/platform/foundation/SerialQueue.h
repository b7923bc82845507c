// A named serial queue: blocks run one at a time, in the order queued, as a strand on a shared
// thread pool (so thousands of idle queues cost no threads).
#pragma once

#include "platform/foundation/DispatchQueue.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace skylark {

class Waiter;

// Lifetime: queued blocks keep their queue alive. Dropping the last reference to a queue
// cancels nothing; its blocks still run, in order, and the queue goes when the last has run.
// Blocks must therefore hold what they use (shared or weak pointers, never a bare `this` of
// an object that may go first).
//
// sync runs the block on the calling thread once every block queued before it has run; when
// the queue is idle or only waits for a pool worker, and whenever the queue is handed to the
// first waiting sync caller, that caller runs those earlier blocks itself instead of waiting
// for a worker. So sync never needs a free worker, and blocks that
// sync onto other queues cannot exhaust the pool. What still deadlocks: a cycle of syncs
// (A's block syncs onto B while B's block syncs onto A), and blocks that wait on something
// other than sync (a semaphore, a reply) for work that needs a worker while every worker waits.
// A sync onto the queue the caller already runs on runs inline and logs a warning once.
class SerialQueue final : public DispatchQueue {
 public:
  static std::shared_ptr<SerialQueue> create(QString label = {}, QueuePriority priority = QueuePriority::Default,
                                             ThreadPool* pool = nullptr);  // pool must outlive the queue
  ~SerialQueue() override;

  void async(Block block) override;
  void sync(const Block& block) override;

 private:
  struct Item {
    Block block;               // an async block
    Waiter* waiter = nullptr;  // a sync caller waiting for its turn
  };
  enum class State { Idle, Pending, Running };  // Pending: a pool task is queued but not started

  SerialQueue(QString label, QueuePriority priority, ThreadPool& pool);
  void drainFromPool();
  // The caller owns the queue (Running). Runs blocks until it meets `self` (true), hands the
  // queue to another waiter, yields after a budget, or runs dry (false in those cases).
  bool drainLocked(std::unique_lock<std::mutex>& lock, Waiter* self, int budget);
  void releaseLocked(std::unique_lock<std::mutex>& lock);
  // Gives the queue to the first sync caller waiting in it, if any.
  bool handOffLocked(std::unique_lock<std::mutex>& lock);
  void submitLocked();

  ThreadPool& pool_;
  std::mutex mutex_;
  std::deque<Item> items_;
  State state_ = State::Idle;
  int waiters_ = 0;  // sync callers among items_
  std::atomic<bool> warnedInline_{false};
};

}  // namespace skylark
