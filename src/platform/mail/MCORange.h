// A run of message numbers or UIDs: a first index and the count of further indexes, so a range
// covers location ... location + length, both included (a length of 0 is the one index).
#pragma once

#include <cstdint>

namespace skylark {

struct MCORange {
  uint64_t location = 0;
  uint64_t length = 0;

  // The last index of the range; saturates instead of wrapping past the largest number.
  uint64_t lastIndex() const { return location + length < location ? UINT64_MAX : location + length; }
  bool containsIndex(uint64_t index) const { return index >= location && index <= lastIndex(); }
  bool operator==(const MCORange&) const = default;
};

// The largest number, standing for the IMAP "*" (the highest UID or message number).
inline constexpr uint64_t kMCORangeMax = UINT64_MAX;

inline MCORange RangeMake(uint64_t location, uint64_t length) { return MCORange{location, length}; }

}  // namespace skylark
