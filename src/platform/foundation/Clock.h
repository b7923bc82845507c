// The time source timers run on: the program uses the system clock; tests inject a FakeClock
// and move time by hand, so long periods are tested without sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace skylark {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;  // since the clock's own epoch
  using Callback = std::function<void()>;

  virtual ~Clock() = default;

  virtual Duration now() const = 0;
  // Calls `callback` once, at or soon after `deadline`, on a thread of the clock's choosing;
  // callbacks must be short (they hand work to queues). Returns an id for cancelCall (never 0).
  virtual std::uint64_t callAt(Duration deadline, Callback callback) = 0;
  // Drops a call not yet made; unknown or spent ids are ignored.
  virtual void cancelCall(std::uint64_t id) = 0;

  // Time that keeps running while the machine sleeps, so a daily timer stays daily.
  static const std::shared_ptr<Clock>& system();
};

}  // namespace skylark
