// A value read and replaced whole under its own lock: the atomic object properties of the
// shared objects (strings, dates, pointers) that any thread may read.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <type_traits>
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

namespace locked_detail {

// How a LockedValue holds its value: the lock, then the value.
template <typename T>
struct Slot {
  Slot() = default;
  explicit Slot(T v) : value(std::move(v)) {}
  T load() const { return value; }
  void exchange(T& v) { std::swap(value, v); }
  void store(T v) { value = std::move(v); }

  mutable FieldLock lock;
  T value{};
};

// An optional one as its value and a flag with the lock beside it: eight bytes less than an
// optional and a lock, which the many optional texts and lists of the records add up.
template <typename U>
  requires std::is_nothrow_move_constructible_v<U> && std::is_nothrow_default_constructible_v<U>
struct Slot<std::optional<U>> {
  Slot() = default;
  explicit Slot(std::optional<U> v) { store(std::move(v)); }
  std::optional<U> load() const { return has ? std::optional<U>(value) : std::nullopt; }
  void exchange(std::optional<U>& v) {
    const bool had = has;
    U previous = std::move(value);
    store(std::move(v));
    if (had) {
      v = std::move(previous);
    } else {
      v.reset();
    }
  }
  void store(std::optional<U> v) {
    has = v.has_value();
    value = has ? std::move(*v) : U{};
  }

  U value{};
  bool has = false;
  mutable FieldLock lock;
};

}  // namespace locked_detail

template <typename T>
class LockedValue {
 public:
  LockedValue() = default;
  explicit LockedValue(T value) : slot_(std::move(value)) {}
  LockedValue(const LockedValue&) = delete;
  LockedValue& operator=(const LockedValue&) = delete;

  T get() const {
    std::lock_guard guard(slot_.lock);
    return slot_.load();
  }
  // For an object still being built, which no other thread can reach yet: no lock is taken.
  void setUnshared(T value) { slot_.store(std::move(value)); }
  void set(T value) {
    {
      std::lock_guard guard(slot_.lock);
      slot_.exchange(value);
    }
    // The old value is released outside the lock.
  }

 private:
  locked_detail::Slot<T> slot_;
};

// A LockedValue that most objects never set: held out of line, made on the first set of a value
// other than the default, so an object with many such fields stays small. get() answers the
// default until then.
template <typename T>
class RareValue {
 public:
  RareValue() = default;
  RareValue(const RareValue&) = delete;
  RareValue& operator=(const RareValue&) = delete;
  ~RareValue() { delete held_.load(std::memory_order_relaxed); }

  T get() const {
    const LockedValue<T>* held = held_.load(std::memory_order_acquire);
    return held ? held->get() : T{};
  }
  void set(T value) {
    LockedValue<T>* held = held_.load(std::memory_order_acquire);
    if (held) {
      held->set(std::move(value));
      return;
    }
    if (isDefault(value)) return;  // what get() answers already
    auto* made = new LockedValue<T>(std::move(value));
    if (held_.compare_exchange_strong(held, made, std::memory_order_acq_rel)) return;
    // Another thread set one first: this value replaces it, as a later set would.
    held->set(made->get());
    delete made;
  }

 private:
  template <typename U>
  static bool isDefault(const std::optional<U>& v) { return !v.has_value(); }
  template <typename U>
  static bool isDefault(const std::shared_ptr<U>& v) { return !v; }
  template <typename U>
  static bool isDefault(const std::weak_ptr<U>& v) {
    // No owner at all (an expired pointer still has one, and keeps it).
    return !v.owner_before(std::weak_ptr<U>{}) && !std::weak_ptr<U>{}.owner_before(v);
  }
  // Texts and byte arrays: null; maps and lists: empty (an empty one reads as the default).
  template <typename U>
  static bool isDefault(const U& v) {
    if constexpr (requires { v.isNull(); }) {
      return v.isNull();
    } else {
      return v.isEmpty();
    }
  }

  std::atomic<LockedValue<T>*> held_{nullptr};
};

}  // namespace skylark
