// A value read and replaced whole under its own lock: the atomic object properties of the
// shared objects (strings, dates, pointers) that any thread may read.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace skylark {

// The lock of one field: held only while a value is copied or swapped (a reference count moves),
// so a one-byte spin lock serves, where a mutex would add 40 bytes to each of the many fields of
// records there are thousands of.
class FieldLock {
 public:
  void lock() noexcept {
    for (int spins = 0; flag_.exchange(true, std::memory_order_acquire); ++spins) {
      while (flag_.load(std::memory_order_relaxed)) {
        if (++spins > 64) std::this_thread::yield();
      }
    }
  }
  void unlock() noexcept { flag_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> flag_{false};
};

template <typename T>
class LockedValue {
 public:
  LockedValue() = default;
  explicit LockedValue(T value) : value_(std::move(value)) {}
  LockedValue(const LockedValue&) = delete;
  LockedValue& operator=(const LockedValue&) = delete;

  T get() const {
    std::lock_guard guard(lock_);
    return value_;
  }
  void set(T value) {
    {
      std::lock_guard guard(lock_);
      std::swap(value_, value);
    }
    // The old value is released outside the lock.
  }

 private:
  mutable FieldLock lock_;
  T value_{};
};

}  // namespace skylark
