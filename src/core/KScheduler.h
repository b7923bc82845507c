// Where the interface's work runs and when: the main queue, the global background queue, serial
// queues, delayed blocks and dispatch timers, all timed by one clock that tests replace by hand.
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchTimer.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace skylark {

class FakeClock;
class MainQueue;
class SerialQueue;

class KScheduler {
 public:
  using Duration = Clock::Duration;
  // Called when a threading rule is broken (see setFaultHandler).
  using FaultHandler = std::function<void(const QString& line)>;

  // The program's scheduler, on the system clock until a test installs a manual one. It is never
  // destroyed; another scheduler must be destroyed where its clock's calls cannot be under way
  // (a manual clock's advancing thread).
  static KScheduler& shared();

  KScheduler();
  ~KScheduler();
  KScheduler(const KScheduler&) = delete;
  KScheduler& operator=(const KScheduler&) = delete;

  static std::shared_ptr<DispatchQueue> mainQueue();
  // The global concurrent queue of a priority (the background queue is QueuePriority::Background).
  static std::shared_ptr<DispatchQueue> globalQueue(QueuePriority priority = QueuePriority::Default);
  static std::shared_ptr<SerialQueue> serialQueue(const QString& label,
                                                  QueuePriority priority = QueuePriority::Default);

  // On the main thread the block runs at once, inside the call; elsewhere it is queued on the
  // main queue and the call returns at once.
  void dispatchMain(Block block);

  // Runs the block on the main thread and returns true once it has run (at once on the main
  // thread). From a background thread the wait is limited (mainWaitLimit, 5 s): a wait without
  // a limit deadlocks for good whenever the main thread itself waits for the caller. When the
  // limit runs out before the main thread took the block, the block is dropped (it never runs,
  // so it may use the caller's stack), an error line is written and the answer is false. A block
  // the main thread has already started is always waited for.
  bool dispatchMainWait(const Block& block);

  // Runs the block on the queue and waits for it. The main thread never waits for a queue: from
  // there this is a fault (reported, then run anyway through the foundation's deadlock-free wait).
  void sync(const std::shared_ptr<DispatchQueue>& queue, const Block& block);

  // Queues the block on `queue` once `delay` has passed on the scheduler's clock; blocks due at
  // the same moment run in the order they were scheduled. Answers an id for cancel() (never 0).
  std::uint64_t after(Duration delay, std::shared_ptr<DispatchQueue> queue, Block block);
  template <class Rep, class Period>
  std::uint64_t after(std::chrono::duration<Rep, Period> delay, std::shared_ptr<DispatchQueue> queue, Block block) {
    return after(std::chrono::duration_cast<Duration>(delay), std::move(queue), std::move(block));
  }
  // A delayed block that has not started yet never runs; unknown or spent ids are ignored.
  void cancel(std::uint64_t id);

  // A repeating timer on the scheduler's clock: the first tick at once, then every interval until
  // the handle is cancelled or dropped. Leeway is not used: ticks come on the interval's grid.
  // nullptr for no queue, no handler or an interval that is not positive.
  std::shared_ptr<DispatchTimer> startTimer(Duration interval, std::shared_ptr<DispatchQueue> queue, Block handler);

  std::shared_ptr<Clock> clock() const;
  Duration now() const { return clock()->now(); }
  // Tests: replaces the clock by a manual one (time stands still until advance()) and answers it.
  // Delays already scheduled keep the time they still had to wait.
  std::shared_ptr<FakeClock> useManualClock();
  void useSystemClock();
  // Manual clock only, on the main thread: moves time on, runs the main-thread work that fell
  // due (delayed blocks, posted events) and then the advance hooks (the test animation driver).
  void advance(Duration step);
  template <class Rep, class Period>
  void advance(std::chrono::duration<Rep, Period> step) {
    advance(std::chrono::duration_cast<Duration>(step));
  }
  // Runs after every manual advance; answers an id for removeAdvanceHook.
  std::uint64_t addAdvanceHook(std::function<void()> hook);
  void removeAdvanceHook(std::uint64_t id);

  void setMainWaitLimit(Duration limit);
  Duration mainWaitLimit() const;
  // The default writes an error line, and in debug builds stops the program. Answers the old one.
  FaultHandler setFaultHandler(FaultHandler handler);
  void fault(const QString& line) const;
  // Where error lines that are no fault of the caller go (a main-thread wait that ran out): the
  // logger unless a test says otherwise. Answers the old one.
  FaultHandler setErrorLineHandler(FaultHandler handler);
  void errorLine(const QString& line) const;

  // Delayed blocks not yet handed to their queue (tests and diagnostics).
  std::size_t pendingDelays() const;

 private:
  struct Delayed {
    Duration deadline;
    std::uint64_t id;
    std::shared_ptr<DispatchQueue> queue;
    Block block;
  };
  struct Later {
    bool operator()(const Delayed& a, const Delayed& b) const {
      return a.deadline != b.deadline ? a.deadline > b.deadline : a.id > b.id;
    }
  };

  void armLocked();
  void fireDue();
  void runBatch(std::vector<Delayed>& batch);
  void replaceClock(std::shared_ptr<Clock> clock);
  FaultHandler swapHandler(FaultHandler& slot, FaultHandler handler, FaultHandler fallback);
  void callHandler(const FaultHandler& slot, const QString& line) const;

  mutable std::mutex mutex_;
  std::shared_ptr<Clock> clock_;
  std::vector<Delayed> heap_;  // a min-heap on (deadline, id)
  std::unordered_set<std::uint64_t> cancelled_;  // handed to a queue, cancelled before running
  int batchesInFlight_ = 0;
  std::atomic<std::size_t> cancelledCount_{0};
  std::uint64_t lastId_ = 0;
  std::uint64_t armedCall_ = 0;  // the clock call for the earliest deadline
  Duration armedDeadline_{};
  std::vector<std::pair<std::uint64_t, std::function<void()>>> hooks_;
  std::uint64_t lastHookId_ = 0;
  Duration mainWaitLimit_ = std::chrono::seconds(5);
  FaultHandler faultHandler_;
  FaultHandler errorLineHandler_;
  std::atomic<int> mainWaiting_{0};  // main-thread waits in progress
};

}  // namespace skylark
