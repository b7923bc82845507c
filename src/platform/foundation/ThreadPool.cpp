// The worker threads every serial and concurrent queue runs on.
#include "platform/foundation/ThreadPool.h"

#include "platform/foundation/ThreadFaults.h"

#include <QLoggingCategory>
#include <algorithm>
#include <chrono>
#include <exception>

namespace skylark {

Q_LOGGING_CATEGORY(lcPool, "skylark.queue")

ThreadPool::ThreadPool(int maxThreads, int idleSeconds)
    : maxThreads_(std::max(1, maxThreads)), idleSeconds_(std::max(1, idleSeconds)) {}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  for (;;) {
    std::vector<std::thread> toJoin;
    for (auto& [id, thread] : workers_) toJoin.push_back(std::move(thread));
    workers_.clear();
    for (auto& thread : exited_) toJoin.push_back(std::move(thread));
    exited_.clear();
    if (toJoin.empty() && queued_ == 0) break;
    if (toJoin.empty()) spawnLocked();  // tasks but no worker: start one to run them
    lock.unlock();
    for (auto& thread : toJoin) thread.join();
    lock.lock();
  }
}

ThreadPool& ThreadPool::shared() {
  // Blocking calls (sessions, database waits) hold workers, so the cap is well above the core count.
  static ThreadPool* pool = new ThreadPool(std::max(64, 8 * static_cast<int>(std::thread::hardware_concurrency())));
  return *pool;
}

int ThreadPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(workers_.size());
}

void ThreadPool::submit(QueuePriority priority, Task task) {
  if (!task) return;
  {
    std::lock_guard lock(mutex_);
    tasks_[static_cast<int>(priority) & 3].push_back(std::move(task));
    ++queued_;
    if (static_cast<std::size_t>(idle_) < queued_ && static_cast<int>(workers_.size()) < maxThreads_) spawnLocked();
    else wake_.notify_one();
  }
  joinExited();
}

void ThreadPool::spawnLocked() {
  const int id = nextId_++;
  workers_.emplace(id, std::thread([this, id] { workerLoop(id); }));
}

void ThreadPool::joinExited() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(exited_);
  }
  for (auto& thread : done) thread.join();
}

bool ThreadPool::takeTask(Task& out) {
  for (auto& list : tasks_) {
    if (!list.empty()) {
      out = std::move(list.front());
      list.pop_front();
      --queued_;
      return true;
    }
  }
  return false;
}

void ThreadPool::workerLoop(int id) {
  std::unique_lock lock(mutex_);
  for (;;) {
    Task task;
    if (takeTask(task)) {
      lock.unlock();
      // A task has nobody to tell: what it throws is a fault, never work taken for done.
      try {
        task();
      } catch (const std::exception& e) {
        ThreadFaults::report(QStringLiteral("A pool task failed: %1").arg(QString::fromUtf8(e.what())));
      } catch (...) {
        ThreadFaults::report(QStringLiteral("A pool task failed with an unknown exception"));
      }
      task = nullptr;  // release what the block held before taking the lock again
      lock.lock();
      continue;
    }
    if (stopping_) return;  // the destructor joins us
    ++idle_;
    const bool woke = wake_.wait_for(lock, std::chrono::seconds(idleSeconds_),
                                     [this] { return queued_ > 0 || stopping_; });
    --idle_;
    if (!woke) {
      // Idle too long: leave, handing our own thread object to whoever joins next.
      auto it = workers_.find(id);
      if (it != workers_.end()) {
        exited_.push_back(std::move(it->second));
        workers_.erase(it);
      }
      return;
    }
  }
}

}  // namespace skylark
