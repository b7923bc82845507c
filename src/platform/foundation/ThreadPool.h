// The worker threads every serial and concurrent queue runs on: grows while work waits and no
// worker is free (up to a cap), lets idle workers go, and serves higher priorities first.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace skylark {

enum class QueuePriority { High = 0, Default = 1, Low = 2, Background = 3 };

class ThreadPool {
 public:
  using Task = std::function<void()>;

  // maxThreads bounds how many tasks run at once; idle workers leave after idleSeconds.
  explicit ThreadPool(int maxThreads, int idleSeconds = 15);
  // Runs every task already submitted (and any they submit), then joins the workers.
  // Must not run on one of this pool's own workers.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The pool of the whole program; it is never destroyed (workers may still hold blocks at exit).
  static ThreadPool& shared();

  void submit(QueuePriority priority, Task task);
  int maxThreads() const { return maxThreads_; }
  int threadCount() const;

 private:
  void workerLoop(int id);
  bool takeTask(Task& out);            // with mutex_ held
  void spawnLocked();                  // with mutex_ held
  void joinExited();                   // without mutex_ held

  const int maxThreads_;
  const int idleSeconds_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_[4];          // one per priority, High first
  std::size_t queued_ = 0;
  int idle_ = 0;
  int nextId_ = 0;
  bool stopping_ = false;
  std::map<int, std::thread> workers_;
  std::vector<std::thread> exited_;    // workers that left on their own, still to be joined
};

}  // namespace skylark
