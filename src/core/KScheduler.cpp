// Delayed blocks in one heap with a single clock call armed for the earliest deadline: thousands of
// short delays (hover, filter and press timers) cost a heap push each, not a clock entry each.
#include "core/KScheduler.h"

#include "core/LogController.h"
#include "core/StartDispatchTimer.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/FakeClock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>

namespace skylark {

namespace {

void defaultErrorLine(const QString& line) { LogController::sharedcontroller().Log(line, LogErrorLevel, OpNone); }

void defaultFault(const QString& line) {
  // Logged first, because qFatal() ends the program. Where QT_NO_DEBUG is defined this returns,
  // and the code that reported the fault carries on.
  defaultErrorLine(line);
#ifndef QT_NO_DEBUG
  qFatal("%s", qPrintable(line));
#endif
}

}  // namespace

KScheduler& KScheduler::shared() {
  static auto* scheduler = new KScheduler;  // never destroyed: clock calls may come during exit
  return *scheduler;
}

KScheduler::KScheduler()
    : clock_(Clock::system()), faultHandler_(defaultFault), errorLineHandler_(defaultErrorLine) {}

KScheduler::~KScheduler() {
  std::lock_guard lock(mutex_);
  // The armed call holds a bare this, so it must not outlive the scheduler. Blocks still in the
  // heap are dropped without running.
  if (armedCall_) clock_->cancelCall(armedCall_);
  armedCall_ = 0;
}

std::shared_ptr<DispatchQueue> KScheduler::mainQueue() { return MainQueue::shared(); }

std::shared_ptr<DispatchQueue> KScheduler::globalQueue(QueuePriority priority) {
  return ConcurrentQueue::global(priority);
}

std::shared_ptr<SerialQueue> KScheduler::serialQueue(const QString& label, QueuePriority priority) {
  return SerialQueue::create(label, priority);
}

void KScheduler::dispatchMain(Block block) { MainQueue::shared()->runOrPost(std::move(block)); }

bool KScheduler::dispatchMainWait(const Block& block) {
  if (!block) return true;
  // Waiting here for a block posted to the main queue would make the main thread wait for itself.
  if (MainQueue::isMainThread()) {
    MainQueue::shared()->runOrPost(block);
    return true;
  }
  // sync() raises this count while the main thread waits for a queue. If the fault handler
  // returns, the limited wait below still takes place.
  if (mainWaiting_.load() > 0)
    fault(QStringLiteral("A background thread waits for the main thread while the main thread waits for a queue"));

  // Read once, so the error line names the limit that was really used.
  const Duration limit = mainWaitLimit();
  if (MainQueue::shared()->syncWithin(block, *clock(), limit)) return true;
  const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  errorLine(QStringLiteral("Main-thread wait gave up after %1 ms; the block was dropped").arg(ms));
  return false;
}

void KScheduler::sync(const std::shared_ptr<DispatchQueue>& queue, const Block& block) {
  if (!queue || !block) return;
  if (MainQueue::isMainThread() && queue != std::static_pointer_cast<DispatchQueue>(MainQueue::shared())) {
    fault(QStringLiteral("The main thread waits for the queue \"%1\"").arg(queue->label()));
    // Lets dispatchMainWait() on another thread see that the main thread is waiting. A count and
    // not a flag, so the end of a nested wait does not hide the outer one.
    ++mainWaiting_;
    queue->sync(block);
    --mainWaiting_;
    return;
  }
  queue->sync(block);
}

std::uint64_t KScheduler::after(Duration delay, std::shared_ptr<DispatchQueue> queue, Block block) {
  if (!queue || !block) return 0;
  std::lock_guard lock(mutex_);
  const std::uint64_t id = ++lastId_;
  // A negative delay counts as zero, so the block is due at once but still goes through the clock
  // and its queue.
  heap_.push_back(Delayed{clock_->now() + std::max(delay, Duration::zero()), id, std::move(queue), std::move(block)});
  // The standard heap keeps its largest element in front; Later reverses the order, so the front
  // is the earliest deadline and, among equals, the lowest id.
  std::push_heap(heap_.begin(), heap_.end(), Later{});
  // With a call armed for 100 ms, a block due at 150 ms is only pushed, while one due at 50 ms
  // moves the call forward.
  if (!armedCall_ || heap_.front().deadline < armedDeadline_) armLocked();
  return id;
}

void KScheduler::cancel(std::uint64_t id) {
  if (id == 0) return;
  std::lock_guard lock(mutex_);
  auto it = std::find_if(heap_.begin(), heap_.end(), [id](const Delayed& d) { return d.id == id; });
  if (it != heap_.end()) {
    heap_.erase(it);
    // Erasing from the middle shifts the elements and breaks the heap order, so it is rebuilt. The
    // armed call stays as it is: if it now comes too early, fireDue() finds nothing due and arms
    // the next one.
    std::make_heap(heap_.begin(), heap_.end(), Later{});
    return;
  }
  // Not waiting any more: handed to its queue and not yet run, or spent. Only the first is
  // remembered, and only while some hand-over is under way, so spent ids cannot pile up.
  if (batchesInFlight_ > 0 && cancelled_.insert(id).second) cancelledCount_.store(cancelled_.size());
}

// The caller holds mutex_. Since fireDue() locks it too, the clock must not run the callback
// inside callAt().
void KScheduler::armLocked() {
  if (armedCall_) clock_->cancelCall(armedCall_);
  armedCall_ = 0;
  if (heap_.empty()) return;
  armedDeadline_ = heap_.front().deadline;
  armedCall_ = clock_->callAt(armedDeadline_, [this] { fireDue(); });
}

void KScheduler::fireDue() {
  std::vector<Delayed> due;
  {
    std::lock_guard lock(mutex_);
    // This call is spent; forgetting its id keeps armLocked() from cancelling it.
    armedCall_ = 0;
    const Duration now = clock_->now();
    while (!heap_.empty() && heap_.front().deadline <= now) {
      std::pop_heap(heap_.begin(), heap_.end(), Later{});
      due.push_back(std::move(heap_.back()));
      heap_.pop_back();
    }
    armLocked();
  }
  // One hand-over per queue, each in deadline order: a burst of due blocks costs one post.
  while (!due.empty()) {
    std::vector<Delayed> batch;
    // A copy of the pointer, because the partition below moves the elements around while comparing
    // against it.
    std::shared_ptr<DispatchQueue> queue = due.front().queue;
    {
      std::lock_guard lock(mutex_);
      // Counted before async(), since the queue may run the batch, and count it down again, before
      // async() returns.
      ++batchesInFlight_;
    }
    // Stable, so each part keeps its deadline order: A1, B2, A3 gives the batch A1, A3 and leaves
    // B2 for the next round.
    auto split = std::stable_partition(due.begin(), due.end(), [&](const Delayed& d) { return d.queue == queue; });
    batch.assign(std::make_move_iterator(due.begin()), std::make_move_iterator(split));
    due.erase(due.begin(), split);
    queue->async([this, batch = std::move(batch)]() mutable { runBatch(batch); });
  }
}

void KScheduler::runBatch(std::vector<Delayed>& batch) {
  for (Delayed& d : batch) {
    // The atomic mirrors the size of cancelled_, so a batch with nothing cancelled takes no lock
    // per block.
    if (cancelledCount_.load(std::memory_order_relaxed) > 0) {
      std::lock_guard lock(mutex_);
      if (cancelled_.erase(d.id)) {
        cancelledCount_.store(cancelled_.size());
        continue;
      }
    }
    // No lock is held here, so the block may call after() or cancel(), even for a later block of
    // the same batch.
    d.block();
    // Frees what the block captured now and not when the whole batch ends.
    d.block = nullptr;
  }
  std::lock_guard lock(mutex_);
  // An id cancelled after its block ran is never matched above; the last batch to finish clears
  // such leftovers.
  if (--batchesInFlight_ == 0 && !cancelled_.empty()) {
    cancelled_.clear();
    cancelledCount_.store(0);
  }
}

std::shared_ptr<DispatchTimer> KScheduler::startTimer(Duration interval, std::shared_ptr<DispatchQueue> queue,
                                                      Block handler) {
  // Checked before the cast below, which would turn a negative count into a huge unsigned
  // interval.
  if (interval <= Duration::zero()) return nullptr;
  return StartDispatchTimer(static_cast<std::uint64_t>(interval.count()), 0, std::move(queue), std::move(handler),
                            clock());
}

std::shared_ptr<Clock> KScheduler::clock() const {
  std::lock_guard lock(mutex_);
  return clock_;
}

void KScheduler::replaceClock(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(mutex_);
  if (clock == clock_) return;
  // The call id belongs to the old clock, so it is cancelled there before clock_ changes.
  if (armedCall_) clock_->cancelCall(armedCall_);
  armedCall_ = 0;
  const Duration oldNow = clock_->now(), newNow = clock->now();
  // Keeps the remaining wait: with 1000 ms on the old clock, a deadline of 1300 ms and a new clock
  // at 0, the block is due at 300 ms. An overdue one is due at once.
  for (Delayed& d : heap_) d.deadline = newNow + std::max(d.deadline - oldNow, Duration::zero());
  clock_ = std::move(clock);
  armLocked();
}

std::shared_ptr<FakeClock> KScheduler::useManualClock() {
  auto manual = std::make_shared<FakeClock>();
  replaceClock(manual);
  return manual;
}

void KScheduler::useSystemClock() { replaceClock(Clock::system()); }

void KScheduler::advance(Duration step) {
  auto manual = std::dynamic_pointer_cast<FakeClock>(clock());
  if (!manual) {
    fault(QStringLiteral("advance() needs the manual clock"));
    return;
  }
  // Work posted before the step (an animation's start among it) belongs to the time before it.
  if (MainQueue::isMainThread()) QCoreApplication::sendPostedEvents();
  manual->advance(step);
  // Off the main thread only the clock moves; posted events, the main queue and the hooks are left
  // alone.
  if (!MainQueue::isMainThread()) return;
  // Delayed main blocks were handed to the main queue, which wakes through a posted event.
  QCoreApplication::sendPostedEvents();
  MainQueue::shared()->pump();
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(mutex_);
    // Copied, so that a hook may add or remove hooks without a deadlock or a broken loop. A hook
    // removed during this round still runs in it.
    for (const auto& [id, hook] : hooks_) hooks.push_back(hook);
  }
  for (const auto& hook : hooks) hook();
  // Work the hooks themselves posted is run within the same step.
  QCoreApplication::sendPostedEvents();
  MainQueue::shared()->pump();
}

std::uint64_t KScheduler::addAdvanceHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hooks_.emplace_back(++lastHookId_, std::move(hook));
  return lastHookId_;
}

void KScheduler::removeAdvanceHook(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(hooks_, [id](const auto& h) { return h.first == id; });
}

void KScheduler::setMainWaitLimit(Duration limit) {
  std::lock_guard lock(mutex_);
  mainWaitLimit_ = limit;
}

KScheduler::Duration KScheduler::mainWaitLimit() const {
  std::lock_guard lock(mutex_);
  return mainWaitLimit_;
}

KScheduler::FaultHandler KScheduler::swapHandler(FaultHandler& slot, FaultHandler handler, FaultHandler fallback) {
  std::lock_guard lock(mutex_);
  std::swap(slot, handler);
  // An empty handler brings back the default, so the slot is never empty and callHandler() can
  // call it unchecked. After the swap, handler holds the old one.
  if (!slot) slot = std::move(fallback);
  return handler;
}

void KScheduler::callHandler(const FaultHandler& slot, const QString& line) const {
  FaultHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Called from a copy outside the lock, so a handler may use the scheduler or even replace
    // itself.
    handler = slot;
  }
  handler(line);
}

KScheduler::FaultHandler KScheduler::setFaultHandler(FaultHandler handler) {
  return swapHandler(faultHandler_, std::move(handler), defaultFault);
}

void KScheduler::fault(const QString& line) const { callHandler(faultHandler_, line); }

KScheduler::FaultHandler KScheduler::setErrorLineHandler(FaultHandler handler) {
  return swapHandler(errorLineHandler_, std::move(handler), defaultErrorLine);
}

void KScheduler::errorLine(const QString& line) const { callHandler(errorLineHandler_, line); }

std::size_t KScheduler::pendingDelays() const {
  std::lock_guard lock(mutex_);
  return heap_.size();
}

}  // namespace skylark
