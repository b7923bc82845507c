// The application's disk operation queue: at most 5 operations at once, each at normal or high
// priority. Only the start-up load of message shards runs on it, one account at a time.
#pragma once

#include <QList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/foundation/ThreadPool.h"

namespace skylark {

class DiskQueue {
 public:
  explicit DiskQueue(int width = 5, ThreadPool* pool = nullptr);
  DiskQueue(const DiskQueue&) = delete;
  DiskQueue& operator=(const DiskQueue&) = delete;

  static DiskQueue& shared();

  // Adds every operation at once and returns when all have run. High operations start before
  // normal ones that wait.
  void addOperationsAndWait(const QList<std::function<void()>>& operations, bool high);
  // Held for a whole account load, so loads of different accounts take turns.
  std::mutex& loadLock() { return loadLock_; }
  int width() const { return width_; }

 private:
  struct Item {
    std::function<void()> op;
    bool high;
    std::function<void()> finished;
  };
  void startLocked();

  const int width_;
  ThreadPool& pool_;
  std::mutex mutex_;
  std::deque<Item> waiting_;
  int running_ = 0;
  std::mutex loadLock_;
};

}  // namespace skylark
