// A concurrent queue: blocks start in order but run side by side on the thread pool, optionally
// at most `width` at a time; the global queues of each priority are shared by the program.
#pragma once

#include "platform/foundation/DispatchQueue.h"

#include <deque>
#include <mutex>

namespace skylark {

class ConcurrentQueue final : public DispatchQueue {
 public:
  // width 0: no limit beyond the pool's. The pool must outlive the queue.
  static std::shared_ptr<ConcurrentQueue> create(QString label, QueuePriority priority = QueuePriority::Default,
                                                 int width = 0, ThreadPool* pool = nullptr);
  static const std::shared_ptr<ConcurrentQueue>& global(QueuePriority priority = QueuePriority::Default);

  void async(Block block) override;
  // Runs the block on the calling thread at once (outside the width limit).
  void sync(const Block& block) override;

  int width() const { return width_; }

 private:
  ConcurrentQueue(QString label, QueuePriority priority, int width, ThreadPool& pool);
  void start(Block block);
  void finished();

  ThreadPool& pool_;
  const int width_;
  std::mutex mutex_;
  std::deque<Block> waiting_;  // beyond the width
  int running_ = 0;
};

}  // namespace skylark
