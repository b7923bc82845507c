// The lock table shared by every light message record: a record's object fields and folder map
// are guarded by the stripe its address falls in, so a record carries no lock of its own.
#pragma once

#include <cstdint>
#include <mutex>

namespace skylark {

// A striped table rather than an atomic pointer to a side block: a reader copies a shared
// pointer out under the stripe, which keeps what it got alive with no deferred reclamation, and
// the table costs a few kilobytes for the whole program instead of bytes per record. Sections
// under a stripe only copy or swap values: nothing is destroyed, called out to, or locked inside
// one, so two stripes are never held at once.
class RecordLocks {
 public:
  static constexpr unsigned kStripes = 128;
  static std::mutex& of(const void* record) {
    const auto a = reinterpret_cast<std::uintptr_t>(record);
    return table()[((a >> 4) ^ (a >> 12)) % kStripes].mutex;
  }

 private:
  struct alignas(64) Stripe {
    std::mutex mutex;
  };
  static Stripe* table() {
    static Stripe stripes[kStripes];
    return stripes;
  }
};

}  // namespace skylark
