// A set of message numbers or UIDs kept as sorted, merged ranges.
#include "platform/mail/MCOIndexSet.h"

#include <QStringList>

#include <algorithm>

namespace skylark {

// Keeps a set of 64-bit indexes as sorted ranges that neither overlap nor touch. addRange and
// removeRange do the work, each building a new vector in one pass and then replacing ranges_; the
// other changes go through them. Lookup, counting and description rely on that order and on the
// gaps between ranges. A range's length is its last index minus its first, so length 0 is one
// index.
MCOIndexSet MCOIndexSet::indexSetWithRange(MCORange range) {
  MCOIndexSet set;
  set.addRange(range);
  return set;
}

MCOIndexSet MCOIndexSet::indexSetWithIndex(uint64_t index) {
  MCOIndexSet set;
  set.addIndex(index);
  return set;
}

void MCOIndexSet::addRange(MCORange range) {
  // These bounds widen as ranges meet them. Adding 4:6 to 1:3,7:9 takes in 1:3 and then 7:9,
  // leaving a single 1:9.
  uint64_t first = range.location;
  uint64_t last = range.lastIndex();
  std::vector<MCORange> result;
  result.reserve(ranges_.size() + 1);
  bool placed = false;
  for (const MCORange& r : ranges_) {
    const uint64_t rFirst = r.location, rLast = r.lastIndex();
    // Disjoint and not touching: keep as it is (the +1 tests guard against wrapping).
    if (rLast != UINT64_MAX && rLast + 1 < first) {
      result.push_back(r);
      continue;
    }
    if (last != UINT64_MAX && last + 1 < rFirst) {
      if (!placed) {
        result.push_back(RangeMake(first, last - first));
        placed = true;
      }
      result.push_back(r);
      continue;
    }
    first = std::min(first, rFirst);
    last = std::max(last, rLast);
  }
  // No range lay wholly after the new one, so it has not been written yet.
  if (!placed) result.push_back(RangeMake(first, last - first));
  std::sort(result.begin(), result.end(), [](const MCORange& a, const MCORange& b) { return a.location < b.location; });
  ranges_ = std::move(result);
}

void MCOIndexSet::addIndexSet(const MCOIndexSet& other) {
  for (const MCORange& r : other.ranges_) addRange(r);
}

void MCOIndexSet::removeRange(MCORange range) {
  const uint64_t first = range.location, last = range.lastIndex();
  std::vector<MCORange> result;
  // A removal inside one range splits it in two, so the result can be one longer than before.
  result.reserve(ranges_.size() + 1);
  for (const MCORange& r : ranges_) {
    const uint64_t rFirst = r.location, rLast = r.lastIndex();
    if (rLast < first || rFirst > last) {
      result.push_back(r);
      continue;
    }
    // Removing 4:6 from 1:10 keeps 1:3 here and 7:10 below. Neither first - 1 nor last + 1 can
    // wrap, since each test shows an index beyond that edge.
    if (rFirst < first) result.push_back(RangeMake(rFirst, first - 1 - rFirst));
    if (rLast > last) result.push_back(RangeMake(last + 1, rLast - (last + 1)));
  }
  ranges_ = std::move(result);
}

void MCOIndexSet::removeIndexSet(const MCOIndexSet& other) {
  for (const MCORange& r : other.ranges_) removeRange(r);
}

bool MCOIndexSet::containsIndex(uint64_t index) const {
  // Finds the first range starting after index; only the one before it can hold index.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), index,
                             [](uint64_t value, const MCORange& r) { return value < r.location; });
  if (it == ranges_.begin()) return false;
  return std::prev(it)->containsIndex(index);
}

uint64_t MCOIndexSet::count() const {
  uint64_t total = 0;
  for (const MCORange& r : ranges_) {
    // This is one less than the range's size, because the full 64-bit range has a size that
    // doesn't fit.
    const uint64_t n = r.lastIndex() - r.location;
    if (n == UINT64_MAX || total > UINT64_MAX - n - 1) return UINT64_MAX;
    total += n + 1;
  }
  return total;
}

void MCOIndexSet::enumerateIndexes(const std::function<bool(uint64_t)>& f) const {
  for (const MCORange& r : ranges_) {
    // The end test follows the call, so a range ending at UINT64_MAX stops there; a loop condition
    // of i <= last would wrap and never end.
    for (uint64_t i = r.location;; ++i) {
      if (!f(i)) return;
      if (i == r.lastIndex()) break;
    }
  }
}

QString MCOIndexSet::description() const {
  auto number = [](uint64_t n) { return n == kMCORangeMax ? QStringLiteral("*") : QString::number(n); };
  QStringList parts;
  for (const MCORange& r : ranges_) {
    if (r.length == 0) parts << number(r.location);
    else parts << number(r.location) + QLatin1Char(':') + number(r.lastIndex());
  }
  return parts.join(QLatin1Char(','));
}

}  // namespace skylark
