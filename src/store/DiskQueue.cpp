// The disk operation queue: a width-limited set of operations on the shared thread pool.
#include "store/DiskQueue.h"

#include <memory>

namespace skylark {

DiskQueue::DiskQueue(int width, ThreadPool* pool) : width_(width > 0 ? width : 1), pool_(pool ? *pool : ThreadPool::shared()) {}

DiskQueue& DiskQueue::shared() {
  static DiskQueue* queue = new DiskQueue(5);  // lives until exit: workers may still hold it
  return *queue;
}

void DiskQueue::startLocked() {
  while (running_ < width_ && !waiting_.empty()) {
    // High operations first; equal priorities in the order added.
    auto it = waiting_.begin();
    for (auto j = waiting_.begin(); j != waiting_.end(); ++j) {
      if (j->high) {
        it = j;
        break;
      }
    }
    Item item = std::move(*it);
    waiting_.erase(it);
    ++running_;
    pool_.submit(item.high ? QueuePriority::High : QueuePriority::Default, [this, item = std::move(item)] {
      item.op();
      {
        std::lock_guard lock(mutex_);
        --running_;
        startLocked();
      }
      // Last: the waiter may return, and a queue of its own go, once it is told.
      item.finished();
    });
  }
}

void DiskQueue::addOperationsAndWait(const QList<std::function<void()>>& operations, bool high) {
  if (operations.isEmpty()) return;
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    qsizetype left;
  };
  auto done = std::make_shared<Done>();
  done->left = operations.size();
  {
    std::lock_guard lock(mutex_);
    for (const auto& op : operations) {
      waiting_.push_back(Item{op, high, [done] {
                                std::lock_guard l(done->mutex);
                                if (--done->left == 0) done->cv.notify_all();
                              }});
    }
    startLocked();
  }
  std::unique_lock lock(done->mutex);
  done->cv.wait(lock, [&] { return done->left == 0; });
}

}  // namespace skylark
