// The main thread's queue: a guarded list of blocks, drained from the Qt event loop.
#include "platform/foundation/MainQueue.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Waiter.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace skylark {

MainQueue::MainQueue() : DispatchQueue(QStringLiteral("main"), QueuePriority::High) {}

const std::shared_ptr<MainQueue>& MainQueue::shared() {
  // Never destroyed: background threads may still post while the program exits.
  static auto* queue = new std::shared_ptr<MainQueue>(new MainQueue);
  return *queue;
}

namespace {

// The thread that made the application object, noted as it is made. A worker asking late, while
// the program ends, must not reach into an application object the main thread is destroying.
std::atomic<Qt::HANDLE> applicationThread{nullptr};

void noteApplicationThread() { applicationThread.store(QThread::currentThreadId(), std::memory_order_release); }
Q_COREAPP_STARTUP_FUNCTION(noteApplicationThread)

}  // namespace

bool MainQueue::isMainThread() {
  thread_local int known = -1;  // the answer cannot change once an application exists
  if (known >= 0) return known == 1;
  const Qt::HANDLE main = applicationThread.load(std::memory_order_acquire);
  if (!main) return false;
  known = QThread::currentThreadId() == main ? 1 : 0;
  return known == 1;
}

void MainQueue::postWakeLocked() {
  if (wakePosted_) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  wakePosted_ = true;
  QMetaObject::invokeMethod(app, [] { MainQueue::shared()->drainFromEventLoop(); }, Qt::QueuedConnection);
}

void MainQueue::async(Block block) {
  if (!block) return;
  std::lock_guard lock(mutex_);
  items_.push_back(Item{std::move(block)});
  changed_.notify_all();
  postWakeLocked();
}

void MainQueue::sync(const Block& block) {
  if (!block) return;
  if (isMainThread()) {
    CurrentScope scope(this);
    runGuarded(block, label());
    return;
  }
  Waiter waiter;
  {
    std::lock_guard lock(mutex_);
    items_.push_back(Item{{}, &block, &waiter});
    ++pendingWaits_;
    changed_.notify_all();
    postWakeLocked();
  }
  waiter.wait();
}

namespace {

// One bounded background wait on the main thread: the block runs only if the main thread takes it
// before the waiter gives up, so a dropped block never touches the waiter's stack.
struct BoundedWait {
  enum class Phase { Pending, Running, Done, Abandoned };
  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::Pending;
  bool timedOut = false;
  const Block* block = nullptr;
};

}  // namespace

bool MainQueue::syncWithin(const Block& block, Clock& clock, std::chrono::nanoseconds limit) {
  if (!block) return true;
  if (isMainThread()) {
    CurrentScope scope(this);
    runGuarded(block, label());
    return true;
  }
  auto wait = std::make_shared<BoundedWait>();
  wait->block = &block;
  async([wait] {
    {
      std::lock_guard lock(wait->mutex);
      if (wait->phase != BoundedWait::Phase::Pending) return;
      wait->phase = BoundedWait::Phase::Running;
    }
    struct Finish {
      BoundedWait& w;
      ~Finish() {
        std::lock_guard lock(w.mutex);
        w.phase = BoundedWait::Phase::Done;
        w.changed.notify_all();
      }
    } finish{*wait};
    (*wait->block)();
  });
  const std::uint64_t call = clock.callAt(clock.now() + limit, [wait] {
    std::lock_guard lock(wait->mutex);
    wait->timedOut = true;
    wait->changed.notify_all();
  });
  std::unique_lock lock(wait->mutex);
  wait->changed.wait(lock, [&] {
    return wait->phase == BoundedWait::Phase::Done || (wait->timedOut && wait->phase == BoundedWait::Phase::Pending);
  });
  const bool ran = wait->phase == BoundedWait::Phase::Done;
  if (!ran) wait->phase = BoundedWait::Phase::Abandoned;
  lock.unlock();
  if (ran) clock.cancelCall(call);
  return ran;
}

void MainQueue::runOrPost(Block block) {
  if (!block) return;
  if (isMainThread()) {
    CurrentScope scope(this);
    runGuarded(block, label());
  } else {
    async(std::move(block));
  }
}

bool MainQueue::runFront(std::unique_lock<std::mutex>& lock) {
  if (items_.empty()) return false;
  Item item = std::move(items_.front());
  items_.pop_front();
  if (item.waiter) --pendingWaits_;
  lock.unlock();
  {
    CurrentScope scope(this);
    runGuarded(item.waiter ? *item.waited : item.block, label());
  }
  if (item.waiter) item.waiter->signal();
  item.block = nullptr;  // released outside the lock
  lock.lock();
  return true;
}

void MainQueue::drainFromEventLoop() {
  std::unique_lock lock(mutex_);
  wakePosted_ = false;
  // Only what is queued now, so a stream of new blocks cannot starve the event loop.
  for (std::size_t n = items_.size(); n > 0; --n)
    if (!runFront(lock)) break;
}

void MainQueue::pump() {
  if (!isMainThread()) return;
  drainFromEventLoop();
}

bool MainQueue::pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  if (!isMainThread()) return condition();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (condition()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Qt events from other threads do not wake us, so sleep in short slices.
    std::unique_lock lock(mutex_);
    if (items_.empty())
      changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(2)));
  }
}

void MainQueue::waitOnMain(Waiter& waiter) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (waiter.done_) return;
    // Blocks ahead of a waited-for block run too, in order, so the waiter sees what they did.
    if (pendingWaits_ > 0) {
      runFront(lock);
      continue;
    }
    changed_.wait(lock);
  }
}

void MainQueue::signalMainWaiter(Waiter& waiter) {
  std::lock_guard lock(mutex_);
  waiter.done_ = true;
  changed_.notify_all();
}

void MainQueue::resetMainWaiter(Waiter& waiter) {
  std::lock_guard lock(mutex_);
  waiter.done_ = false;
}

}  // namespace skylark
