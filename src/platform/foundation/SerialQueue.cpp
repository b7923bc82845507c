// A serial queue as a strand on a thread pool, with sync handing the queue to the caller.
#include "platform/foundation/SerialQueue.h"

#include "platform/foundation/Waiter.h"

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

bool SerialQueue::drainLocked(std::unique_lock<std::mutex>& lock, Waiter* self, int budget) {
  for (;;) {
    if (items_.empty()) {
      state_ = State::Idle;
      return false;
    }
    if (items_.front().waiter) {
      Waiter* next = items_.front().waiter;
      items_.pop_front();
      if (next == self) return true;
      lock.unlock();
      next->signal();  // the queue now belongs to that caller
      lock.lock();
      return false;
    }
    if (!self && budget-- <= 0) {
      submitLocked();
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
  if (items_.empty()) {
    state_ = State::Idle;
  } else if (items_.front().waiter) {
    Waiter* next = items_.front().waiter;
    items_.pop_front();
    lock.unlock();
    next->signal();
    lock.lock();
  } else {
    submitLocked();
  }
}

void SerialQueue::sync(const Block& block) {
  if (!block) return;
  if (isCurrent()) {
    if (!warnedInline_.exchange(true))
      qCWarning(lcPool) << "sync onto queue" << label() << "from a block already running on it; ran it inline";
    runGuarded(block, label());
    return;
  }
  auto keepAlive = shared_from_this();
  Waiter waiter;
  std::unique_lock lock(mutex_);
  items_.push_back(Item{{}, &waiter});
  bool mine = false;
  if (state_ != State::Running) {
    state_ = State::Running;  // take it over, even from a pool task not yet started
    mine = drainLocked(lock, &waiter, 0);
  }
  if (!mine) {
    lock.unlock();
    waiter.wait();  // until the owner hands the queue to us
    lock.lock();
  }
  lock.unlock();
  {
    CurrentScope scope(this);
    runGuarded(block, label());
  }
  lock.lock();
  releaseLocked(lock);
}

}  // namespace skylark
