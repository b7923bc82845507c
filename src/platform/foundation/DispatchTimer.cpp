// Timers as clock calls that hand a firing to the timer's queue.
#include "platform/foundation/DispatchTimer.h"

#include <mutex>

namespace skylark {

// Shared by the handle and the firings waiting on the queue. The clock's call holds only a weak
// reference, so a pending deadline does not keep a dropped timer alive.
struct DispatchTimer::State : std::enable_shared_from_this<DispatchTimer::State> {
  std::shared_ptr<Clock> clock;
  std::shared_ptr<DispatchQueue> queue;
  Clock::Duration interval{};
  bool repeating = true;

  mutable std::mutex mutex;
  std::shared_ptr<Block> handler;  // a run holds its own reference, so cancel may drop ours
  bool cancelled = false;
  int suspensions = 0;
  bool missed = false;         // a firing fell due while suspended
  bool firingQueued = false;   // a firing waits on the queue; later ones merge into it
  std::uint64_t callId = 0;

  // Call with mutex held: tick() then cannot clear callId before the new id has been stored here.
  void scheduleLocked(Clock::Duration deadline) {
    std::weak_ptr<State> weak = weak_from_this();
    callId = clock->callAt(deadline, [weak, deadline] {
      if (auto self = weak.lock()) self->tick(deadline);
    });
  }

  // With mutex held; unlocks it.
  void queueFiringLocked(std::unique_lock<std::mutex>& lock) {
    if (suspensions > 0) {
      missed = true;
      return;
    }
    if (firingQueued) return;
    firingQueued = true;
    auto target = queue;
    auto self = shared_from_this();
    // fire() takes the same mutex, so it is released before the block is handed over.
    lock.unlock();
    target->async([self] { self->fire(); });
  }

  void tick(Clock::Duration deadline) {
    std::unique_lock lock(mutex);
    if (cancelled) return;
    callId = 0;
    if (repeating) {
      Clock::Duration next = deadline + interval;
      const Clock::Duration now = clock->now();
      // Stays on the grid: with interval 10, deadline 100 and now 135, next is 110, and (25 / 10 +
      // 1) * 10 adds 30, giving 140.
      if (next <= now) next += ((now - next) / interval + 1) * interval;  // skip what a stall missed
      scheduleLocked(next);
    }
    // Comes last because it may release the lock, which scheduling the next call still needs.
    queueFiringLocked(lock);
  }

  void fire() {
    std::shared_ptr<Block> run;
    {
      std::lock_guard lock(mutex);
      // Cleared before the handler runs, so a firing that falls due during a long run is queued
      // rather than merged into the run in progress.
      firingQueued = false;
      if (cancelled) return;
      // suspend() may have come after this firing was queued; it is kept for resume().
      if (suspensions > 0) {
        missed = true;
        return;
      }
      run = handler;
    }
    // Runs without the mutex, so the handler may itself cancel, suspend or resume the timer.
    if (run && *run) (*run)();
  }

  void cancel() {
    // Declared before the lock and so destroyed after it: destructors of captured objects may call
    // back into this timer without deadlock.
    std::shared_ptr<Block> dropped;  // released outside the lock
    std::lock_guard lock(mutex);
    if (cancelled) return;
    cancelled = true;
    if (callId) clock->cancelCall(callId);
    callId = 0;
    dropped = std::move(handler);
  }
};

std::shared_ptr<DispatchTimer> DispatchTimer::start(Clock::Duration interval, std::shared_ptr<DispatchQueue> queue,
                                                    Block handler, DispatchTimerOptions options) {
  if (!queue || !handler) return nullptr;
  // tick() divides by the interval, so a repeating timer must not have zero.
  if (options.repeating && interval <= Clock::Duration::zero()) return nullptr;
  auto state = std::make_shared<State>();
  state->clock = options.clock ? options.clock : Clock::system();
  state->queue = std::move(queue);
  state->interval = interval;
  state->repeating = options.repeating;
  state->handler = std::make_shared<Block>(std::move(handler));

  std::unique_lock lock(state->mutex);
  const Clock::Duration now = state->clock->now();
  if (options.fireAtOnce) {
    // Scheduled first, since queueing the immediate firing gives up the lock. The handler may run
    // before start() has returned the handle.
    if (state->repeating) state->scheduleLocked(now + interval);
    state->queueFiringLocked(lock);
  } else {
    // A one-shot with a negative interval is due at once.
    state->scheduleLocked(now + std::max(interval, Clock::Duration::zero()));
  }
  if (lock.owns_lock()) lock.unlock();
  return std::shared_ptr<DispatchTimer>(new DispatchTimer(std::move(state)));
}

DispatchTimer::~DispatchTimer() { state_->cancel(); }

void DispatchTimer::cancel() { state_->cancel(); }

void DispatchTimer::suspend() {
  std::lock_guard lock(state_->mutex);
  if (!state_->cancelled) ++state_->suspensions;
}

void DispatchTimer::resume() {
  std::unique_lock lock(state_->mutex);
  if (state_->cancelled || state_->suspensions == 0) return;
  // After two suspends the first resume only lowers the count to 1; the second delivers one
  // firing, however many were missed.
  if (--state_->suspensions == 0 && state_->missed) {
    state_->missed = false;
    state_->queueFiringLocked(lock);
  }
}

bool DispatchTimer::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

bool DispatchTimer::isSuspended() const {
  std::lock_guard lock(state_->mutex);
  return state_->suspensions > 0;
}

Clock::Duration DispatchTimer::interval() const { return state_->interval; }

}  // namespace skylark
