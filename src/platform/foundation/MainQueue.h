// The main thread's queue: blocks posted into the Qt event loop, at once when the caller is
// already on the main thread, and a waiting form for background threads.
#pragma once

#include "platform/foundation/DispatchQueue.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <deque>
#include <mutex>

namespace skylark {

class Clock;
class Waiter;

// Needs a QCoreApplication: without one, blocks wait until pump() or pumpUntil() runs them.
class MainQueue final : public DispatchQueue {
 public:
  static const std::shared_ptr<MainQueue>& shared();
  // Whether the caller runs on the thread of the QCoreApplication.
  static bool isMainThread();

  // Always queues: blocks run from the event loop in the order they were queued.
  void async(Block block) override;
  // On the main thread the block runs at once, inside the call; elsewhere the caller waits with
  // no time-out. While the main thread itself waits (a sync onto a busy serial queue, a Waiter)
  // it keeps running queued main blocks as long as some background thread waits on one, so a
  // background sync onto the main queue cannot deadlock against it.
  void sync(const Block& block) override;
  // The bounded form of sync: on the main thread the block runs at once; elsewhere the caller
  // waits at most `limit` on `clock`. When the limit runs out before the main thread took the
  // block, the block is dropped (it never runs, so it may use the caller's stack) and the answer
  // is false; a block the main thread has already started is always waited for.
  bool syncWithin(const Block& block, Clock& clock, std::chrono::nanoseconds limit);
  // On the main thread the block runs at once, ahead of queued blocks; elsewhere it is queued.
  void runOrPost(Block block);
  bool isCurrent() const override { return isMainThread(); }

  // Main thread only: runs queued blocks and Qt events until `condition` holds (true) or
  // `timeout` passes (false). For tests and for waits that must keep the program responsive.
  bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
  // Main thread only: runs the blocks queued now.
  void pump();

 private:
  friend class Waiter;
  struct Item {
    Block block;              // async
    const Block* waited = nullptr;  // sync: the caller's block, run on its behalf
    Waiter* waiter = nullptr;
  };
  MainQueue();
  void postWakeLocked();
  bool runFront(std::unique_lock<std::mutex>& lock);  // false when nothing was queued
  void drainFromEventLoop();
  void waitOnMain(Waiter& waiter);
  void signalMainWaiter(Waiter& waiter);
  void resetMainWaiter(Waiter& waiter);

  std::mutex mutex_;
  std::condition_variable changed_;  // a block was queued or a main-thread waiter was signalled
  std::deque<Item> items_;
  int pendingWaits_ = 0;             // sync items queued: main-thread waits run blocks up to them
  bool wakePosted_ = false;
};

}  // namespace skylark
