// A serial queue as a strand on a thread pool, with sync handing the queue to the caller.
#include "platform/foundation/SerialQueue.h"

#include "platform/foundation/ThreadFaults.h"
#include "platform/foundation/Waiter.h"

#include <exception>

#include <QLoggingCategory>

namespace skylark {

Q_DECLARE_LOGGING_CATEGORY(lcPool)

namespace {
constexpr int kBlocksPerTurn = 32;  // then the worker goes back to the pool, for fairness
}

SerialQueue::SerialQueue(QString label, QueuePriority priority, ThreadPool& pool)
    : DispatchQueue(std::move(label), priority), pool_(pool) {}

SerialQueue::~SerialQueue() = default;

std::shared_ptr<SerialQueue> SerialQueue::create(QString label, QueuePriority priority, ThreadPool* pool) {
  return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label), priority, pool ? *pool : ThreadPool::shared()));
}

void SerialQueue::submitLocked() {
  state_ = State::Pending;
  auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
  pool_.submit(priority(), [self] { self->drainFromPool(); });
}

void SerialQueue::async(Block block) {
  if (!block) return;
  std::lock_guard lock(mutex_);
  items_.push_back(Item{std::move(block)});
  if (state_ == State::Idle) submitLocked();
}

void SerialQueue::drainFromPool() {
  std::unique_lock lock(mutex_);
  if (state_ != State::Pending) return;  // a sync caller took the queue over; nothing left for us
  state_ = State::Running;
  drainLocked(lock, nullptr, kBlocksPerTurn);
}

bool SerialQueue::handOffLocked(std::unique_lock<std::mutex>& lock) {
  if (waiters_ == 0) return false;
  for (const Item& item : items_) {
    if (item.waiter) {
      // That caller now owns the queue and runs what is queued ahead of it itself, so a
      // waiting sync never depends on a free pool worker.
      Waiter* next = item.waiter;
      lock.unlock();
      next->signal();
      lock.lock();
      return true;
    }
  }
  return false;
}

bool SerialQueue::drainLocked(std::unique_lock<std::mutex>& lock, Waiter* self, int budget) {
  for (;;) {
    if (items_.empty()) {
      state_ = State::Idle;
      return false;
    }
    if (Waiter* first = items_.front().waiter) {
      if (first == self) {
        items_.pop_front();
        --waiters_;
        return true;
      }
      handOffLocked(lock);
      return false;
    }
    if (!self && budget-- <= 0) {
      if (!handOffLocked(lock)) submitLocked();
      return false;
    }
    Block block = std::move(items_.front().block);
    items_.pop_front();
    lock.unlock();
    {
      CurrentScope scope(this);
      runGuarded(block, label());
    }
    block = nullptr;  // what it captured goes before we take the lock again
    lock.lock();
  }
}

void SerialQueue::releaseLocked(std::unique_lock<std::mutex>& lock) {
  if (items_.empty()) state_ = State::Idle;
  else if (!handOffLocked(lock)) submitLocked();
}

void SerialQueue::sync(const Block& block) {
  if (!block) return;
  if (isCurrent()) {
    if (!warnedInline_.exchange(true))
      qCWarning(lcPool) << "sync onto queue" << label() << "from a block already running on it; ran it inline";
    runGuarded(block, label());
    return;
  }
  ThreadFaults::checkWait(QStringLiteral("the queue \"%1\"").arg(label()));
  auto keepAlive = shared_from_this();
  Waiter waiter;
  std::unique_lock lock(mutex_);
  items_.push_back(Item{{}, &waiter});
  ++waiters_;
  bool owner = false;
  if (state_ != State::Running) {
    state_ = State::Running;  // take it over, even from a pool task not yet started
    owner = true;
  }
  for (;;) {
    if (owner && drainLocked(lock, &waiter, 0)) break;
    // Not our turn: the owner hands the queue to us when we are the first caller waiting.
    lock.unlock();
    waiter.wait();
    lock.lock();
    waiter.reset();
    owner = true;
  }
  lock.unlock();
  // The caller waits for this block: what it throws is the caller's, after the queue is let go.
  std::exception_ptr thrown;
  {
    CurrentScope scope(this);
    try {
      block();
    } catch (...) {
      thrown = std::current_exception();
    }
  }
  lock.lock();
  releaseLocked(lock);
  lock.unlock();
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace skylark
