// Repeating and one-shot timers whose handler runs on a given queue, driven by a Clock.
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"

#include <memory>

namespace skylark {

struct DispatchTimerOptions {
  bool repeating = true;
  bool fireAtOnce = false;        // the first firing at start instead of one interval later
  Clock::Duration leeway{0};      // kept for callers; firings come as close to the deadline as the clock allows
  std::shared_ptr<Clock> clock;   // the system clock when empty
};

// Firings keep to the grid start + k * interval. A firing that comes while the previous one
// still waits for its queue is merged into it, and firings missed while suspended come as one
// firing at resume, so a busy queue never piles up handler runs.
// The handle owns the timer: cancelling, or dropping the last handle, stops it for good and
// releases the handler. After cancel() returns on the timer's own (serial) queue the handler
// never runs again; from another thread, a run already started finishes.
class DispatchTimer {
 public:
  // nullptr when the queue or the handler is missing, or a repeating interval is not positive.
  static std::shared_ptr<DispatchTimer> start(Clock::Duration interval, std::shared_ptr<DispatchQueue> queue,
                                              Block handler, DispatchTimerOptions options = {});
  ~DispatchTimer();
  DispatchTimer(const DispatchTimer&) = delete;
  DispatchTimer& operator=(const DispatchTimer&) = delete;

  void cancel();
  // Suspensions count: as many resume() calls as suspend() calls start it again; an extra
  // resume() is ignored.
  void suspend();
  void resume();
  bool isCancelled() const;
  bool isSuspended() const;
  Clock::Duration interval() const;

  struct State;

 private:
  explicit DispatchTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace skylark
