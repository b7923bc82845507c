// Repeating timers that fire at once and then on every interval, over the foundation's timers.
#include "core/StartDispatchTimer.h"

#include <limits>

namespace skylark {

namespace {

// The timers count signed nanoseconds from the clock's epoch and add intervals to it; a longer
// interval than a quarter of that range (some 70 years) means "practically never", and is cut
// there so the sums cannot overflow.
Clock::Duration toDuration(std::uint64_t nanoseconds) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<Clock::Duration::rep>::max() / 4);
  return Clock::Duration(static_cast<Clock::Duration::rep>(nanoseconds > kMax ? kMax : nanoseconds));
}

}  // namespace

std::shared_ptr<DispatchTimer> StartDispatchTimer(std::uint64_t interval, std::uint64_t leeway,
                                                  std::shared_ptr<DispatchQueue> queue, Block handler,
                                                  std::shared_ptr<Clock> clock) {
  DispatchTimerOptions options;
  options.repeating = true;
  options.fireAtOnce = true;
  options.leeway = toDuration(leeway);
  options.clock = std::move(clock);
  return DispatchTimer::start(toDuration(interval), std::move(queue), std::move(handler), std::move(options));
}

}  // namespace skylark
