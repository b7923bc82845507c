// A clock for tests: time stands still until advance() moves it, and the calls that fall due
// are made on the advancing thread, in deadline order.
#pragma once

#include "platform/foundation/Clock.h"

#include <map>
#include <mutex>

namespace skylark {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(Duration start = std::chrono::hours(1)) : now_(start) {}

  Duration now() const override;
  std::uint64_t callAt(Duration deadline, Callback callback) override;
  void cancelCall(std::uint64_t id) override;

  // Moves time forward by `step`, making every call due on the way at its own deadline
  // (a call made by a call, such as a repeating timer's next tick, is made too when due).
  void advance(Duration step);
  std::size_t pendingCalls() const;

 private:
  mutable std::mutex mutex_;
  Duration now_;
  std::uint64_t lastId_ = 0;
  std::multimap<std::pair<Duration, std::uint64_t>, Callback> calls_;  // by deadline, then by order
};

}  // namespace skylark
