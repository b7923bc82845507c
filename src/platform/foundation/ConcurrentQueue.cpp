// A concurrent queue over the thread pool, with an optional limit on blocks running at once.
#include "platform/foundation/ConcurrentQueue.h"

namespace skylark {

// A negative width becomes 0, which means no limit.
ConcurrentQueue::ConcurrentQueue(QString label, QueuePriority priority, int width, ThreadPool& pool)
    : DispatchQueue(std::move(label), priority), pool_(pool), width_(width < 0 ? 0 : width) {}

std::shared_ptr<ConcurrentQueue> ConcurrentQueue::create(QString label, QueuePriority priority, int width,
                                                         ThreadPool* pool) {
  return std::shared_ptr<ConcurrentQueue>(
      new ConcurrentQueue(std::move(label), priority, width, pool ? *pool : ThreadPool::shared()));
}

const std::shared_ptr<ConcurrentQueue>& ConcurrentQueue::global(QueuePriority priority) {
  // The array is never destroyed, so a block still running at exit finds its queue alive.
  static auto* queues = new std::shared_ptr<ConcurrentQueue>[4]{
      create(QStringLiteral("global.high"), QueuePriority::High),
      create(QStringLiteral("global.default"), QueuePriority::Default),
      create(QStringLiteral("global.low"), QueuePriority::Low),
      create(QStringLiteral("global.background"), QueuePriority::Background)};
  return queues[static_cast<int>(priority) & 3];
}

void ConcurrentQueue::start(Block block) {
  // The pool's task holds this reference, so the queue lives until finished() has returned even if
  // its last outside owner lets go.
  auto self = std::static_pointer_cast<ConcurrentQueue>(shared_from_this());
  pool_.submit(priority(), [self, block = std::move(block)]() mutable {
    {
      CurrentScope scope(self.get());
      runGuarded(block, self->label());
    }
    // Frees what the block captured before its place is passed on, so the next waiting block does
    // not overlap with those objects.
    block = nullptr;
    if (self->width_ > 0) self->finished();
  });
}

void ConcurrentQueue::async(Block block) {
  if (!block) return;
  if (width_ > 0) {
    std::lock_guard lock(mutex_);
    // With width 2 and two blocks running, a third waits here and running_ stays 2.
    if (running_ >= width_) {
      waiting_.push_back(std::move(block));
      return;
    }
    ++running_;
  }
  start(std::move(block));
}

// Hands the ended block's place straight to the oldest waiting one. running_ drops only when
// nobody waits; lowering it first would let a new async() slip in ahead of the waiting blocks.
void ConcurrentQueue::finished() {
  Block next;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      --running_;
      return;
    }
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  start(std::move(next));
}

void ConcurrentQueue::sync(const Block& block) {
  if (!block) return;
  // Run on the caller's thread: what it throws is the caller's.
  CurrentScope scope(this);
  block();
}

}  // namespace skylark
