// A one-shot event that one thread waits on. Waiting on the main thread keeps running the
// main-queue blocks other threads wait for, so the main thread's own waits cannot deadlock them.
#pragma once

#include <condition_variable>
#include <mutex>

namespace skylark {

class Waiter {
 public:
  Waiter();  // belongs to the constructing thread, which is the one that waits
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  void signal();
  void wait();
  // Makes the event unsignalled again (by the waiting thread, after wait() returned).
  void reset();

 private:
  friend class MainQueue;
  const bool onMain_;
  bool done_ = false;  // guarded by mutex_, or by the main queue's mutex when onMain_
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace skylark
