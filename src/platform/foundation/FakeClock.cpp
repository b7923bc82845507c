// A clock for tests that moves only when told.
#include "platform/foundation/FakeClock.h"

namespace skylark {

Clock::Duration FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::uint64_t FakeClock::callAt(Duration deadline, Callback callback) {
  std::lock_guard lock(mutex_);
  // Ids start at 1. Being the second half of the key, they also make calls with equal deadlines
  // run in the order they were added.
  const std::uint64_t id = ++lastId_;
  calls_.emplace(std::make_pair(deadline, id), std::move(callback));
  return id;
}

void FakeClock::cancelCall(std::uint64_t id) {
  // Declared before the lock, so it is destroyed after the unlock: what the callback captured may
  // use the clock while going away.
  Callback dropped;
  std::lock_guard lock(mutex_);
  for (auto it = calls_.begin(); it != calls_.end(); ++it) {
    if (it->first.second == id) {
      dropped = std::move(it->second);
      calls_.erase(it);
      return;
    }
  }
}

void FakeClock::advance(Duration step) {
  std::unique_lock lock(mutex_);
  const Duration target = now_ + step;
  for (;;) {
    auto it = calls_.begin();
    if (it == calls_.end() || it->first.first > target) break;
    // An overdue call never turns time back.
    if (it->first.first > now_) now_ = it->first.first;
    Callback callback = std::move(it->second);
    calls_.erase(it);
    // Unlocked, so the callback may call the clock; begin() is looked up afresh afterwards.
    lock.unlock();
    callback();
    callback = nullptr;
    lock.lock();
  }
  now_ = target;
}

std::size_t FakeClock::pendingCalls() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

}  // namespace skylark
