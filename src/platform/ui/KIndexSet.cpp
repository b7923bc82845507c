// Row index sets as sorted ranges.
#include "platform/ui/KIndexSet.h"

#include <algorithm>

namespace skylark {

KIndexSet::KIndexSet(std::initializer_list<qint64> indexes) {
  for (qint64 i : indexes) add(i);
}

KIndexSet KIndexSet::range(qint64 start, qint64 length) {
  KIndexSet s;
  s.addRange(start, start + length);
  return s;
}

qint64 KIndexSet::count() const {
  qint64 n = 0;
  for (const KIndexRange& r : ranges_) n += r.length();
  return n;
}

bool KIndexSet::contains(qint64 index) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), index,
                             [](qint64 i, const KIndexRange& r) { return i < r.end; });
  return it != ranges_.end() && it->start <= index;
}

qint64 KIndexSet::countBelow(qint64 index) const {
  qint64 n = 0;
  for (const KIndexRange& r : ranges_) {
    if (r.start >= index) break;
    n += std::min(r.end, index) - r.start;
  }
  return n;
}

std::vector<qint64> KIndexSet::toVector() const {
  std::vector<qint64> out;
  for (const KIndexRange& r : ranges_)
    for (qint64 i = r.start; i < r.end; ++i) out.push_back(i);
  return out;
}

void KIndexSet::addRange(qint64 start, qint64 end) {
  if (start >= end) return;
  // The first range that touches or follows [start, end), and the first one past it.
  auto lo = std::lower_bound(ranges_.begin(), ranges_.end(), start,
                             [](const KIndexRange& r, qint64 s) { return r.end < s; });
  auto hi = lo;
  while (hi != ranges_.end() && hi->start <= end) {
    start = std::min(start, hi->start);
    end = std::max(end, hi->end);
    ++hi;
  }
  lo = ranges_.erase(lo, hi);
  ranges_.insert(lo, KIndexRange{start, end});
}

void KIndexSet::add(const KIndexSet& other) {
  for (const KIndexRange& r : other.ranges_) addRange(r.start, r.end);
}

void KIndexSet::removeRange(qint64 start, qint64 end) {
  if (start >= end) return;
  std::vector<KIndexRange> out;
  out.reserve(ranges_.size() + 1);
  for (const KIndexRange& r : ranges_) {
    if (r.end <= start || r.start >= end) {
      out.push_back(r);
      continue;
    }
    if (r.start < start) out.push_back({r.start, start});
    if (r.end > end) out.push_back({end, r.end});
  }
  ranges_.swap(out);
}

void KIndexSet::shiftFrom(qint64 from, qint64 delta) {
  std::vector<KIndexRange> out;
  out.reserve(ranges_.size() + 1);
  for (const KIndexRange& r : ranges_) {
    if (r.end <= from) {
      out.push_back(r);
    } else if (r.start >= from) {
      out.push_back({r.start + delta, r.end + delta});
    } else {
      out.push_back({r.start, from});
      out.push_back({from + delta, r.end + delta});
    }
  }
  // A downward shift can make neighbours touch: merge them again.
  ranges_.clear();
  for (const KIndexRange& r : out) {
    if (r.start >= r.end) continue;
    if (!ranges_.empty() && ranges_.back().end >= r.start)
      ranges_.back().end = std::max(ranges_.back().end, r.end);
    else
      ranges_.push_back(r);
  }
}

void KIndexSet::shiftForInsertion(const KIndexSet& inserted) {
  // In ascending order each inserted range is given in final coordinates, so the shifts made for
  // the earlier ones already put the later ones' neighbours where those coordinates expect them.
  for (const KIndexRange& r : inserted.ranges_) shiftFrom(r.start, r.length());
}

void KIndexSet::shiftForRemoval(const KIndexSet& removed) {
  // From the top down, so the lower ranges are still in the coordinates they were given in.
  for (auto it = removed.ranges_.rbegin(); it != removed.ranges_.rend(); ++it) {
    removeRange(it->start, it->end);
    shiftFrom(it->end, -it->length());
  }
}

void KIndexSet::shiftForMove(qint64 from, qint64 to) {
  const bool had = contains(from);
  shiftForRemoval(KIndexSet{from});
  shiftForInsertion(KIndexSet{to});
  if (had) add(to);
}

}  // namespace skylark
