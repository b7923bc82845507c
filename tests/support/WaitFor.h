// Waiting in tests on a state, never on a length of time: a condition polled until it holds, or
// a flag another thread raises, each with a bound so a fault fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace skylark::testing {

inline constexpr std::chrono::milliseconds kWaitBound = std::chrono::seconds(20);

// Whether the condition held within the bound; it is checked at once and then every millisecond.
template <class Condition>
bool waitFor(Condition&& condition, std::chrono::milliseconds bound = kWaitBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A flag raised once from any thread; wait() returns as soon as it is raised.
class Latch {
 public:
  void raise() {
    {
      std::lock_guard l(mutex_);
      raised_ = true;
    }
    changed_.notify_all();
  }
  bool raised() const {
    std::lock_guard l(mutex_);
    return raised_;
  }
  // Whether it was raised within the bound.
  bool wait(std::chrono::milliseconds bound = kWaitBound) const {
    std::unique_lock l(mutex_);
    return changed_.wait_for(l, bound, [this] { return raised_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool raised_ = false;
};

}  // namespace skylark::testing
