// The program's shared way to start a repeating timer: its handler runs on the given queue, the
// first firing at once, then every interval until the caller cancels the timer it keeps.
#pragma once

#include "platform/foundation/DispatchTimer.h"

#include <cstdint>

namespace skylark {

// Interval and leeway in nanoseconds (callers pass whole seconds times 1,000,000,000). Answers
// nullptr, having installed nothing, for no queue, no handler or an interval of 0. The clock is the
// system clock unless a test gives one.
std::shared_ptr<DispatchTimer> StartDispatchTimer(std::uint64_t interval, std::uint64_t leeway,
                                                  std::shared_ptr<DispatchQueue> queue, Block handler,
                                                  std::shared_ptr<Clock> clock = {});

}  // namespace skylark
