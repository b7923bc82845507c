// Row offsets of a table: uniform, or a Fenwick tree over heights asked on first need.
#include "platform/ui/KTableRowHeights.h"

#include <algorithm>
#include <cmath>

namespace skylark {

void KTableRowHeights::resetUniform(qint64 count, double height) {
  treeValid_ = false;
  count_ = std::max<qint64>(0, count);
  uniform_ = std::max(0.0, height);
  source_ = nullptr;
  filled_ = false;
  heights_.clear();
  tree_.clear();
  unknown_.clear();
}

void KTableRowHeights::resetVariable(qint64 count, HeightSource source) {
  treeValid_ = false;
  count_ = std::max<qint64>(0, count);
  uniform_.reset();
  source_ = std::move(source);
  filled_ = false;
  heights_.clear();
  tree_.clear();
  unknown_.clear();
}

void KTableRowHeights::fill() const {
  if (uniform_) return;
  if (!filled_) {
    heights_.assign(std::size_t(count_), 0.0);
    if (source_ && count_ > 0) source_(0, count_, heights_.data());
    filled_ = true;
    unknown_.clear();
    treeValid_ = false;
  } else if (!unknown_.isEmpty()) {
    for (const KIndexRange& r : unknown_.ranges())
      if (source_) source_(r.start, r.length(), heights_.data() + r.start);
    unknown_.clear();
    treeValid_ = false;
  }
  if (!treeValid_) {
    rebuildTree();
    treeValid_ = true;
  }
}

void KTableRowHeights::rebuildTree() const {
  // The linear build: each node passes its sum on to its parent once.
  const std::size_t n = heights_.size();
  tree_.assign(n + 1, 0.0);
  for (std::size_t i = 1; i <= n; ++i) {
    tree_[i] += std::max(0.0, heights_[i - 1]);
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= n) tree_[parent] += tree_[i];
  }
}

double KTableRowHeights::prefix(qint64 n) const {
  double sum = 0;
  for (qint64 i = n; i > 0; i -= i & -i) sum += tree_[std::size_t(i)];
  return sum;
}

void KTableRowHeights::addAt(qint64 row, double delta) {
  for (qint64 i = row + 1; i <= count_; i += i & -i) tree_[std::size_t(i)] += delta;
}

double KTableRowHeights::heightOfRow(qint64 row) const {
  if (row < 0 || row >= count_) return 0;
  if (uniform_) return *uniform_;
  fill();
  return std::max(0.0, heights_[std::size_t(row)]);
}

double KTableRowHeights::yOfRow(qint64 row) const {
  row = std::clamp<qint64>(row, 0, count_);
  if (uniform_) return double(row) * *uniform_;
  fill();
  return prefix(row);
}

qint64 KTableRowHeights::rowAtY(double y) const {
  if (count_ == 0 || y < 0 || std::isnan(y)) return -1;
  if (uniform_) {
    if (*uniform_ <= 0) return -1;
    const qint64 row = qint64(std::floor(y / *uniform_));
    return row < count_ ? row : -1;
  }
  fill();
  // Binary lifting: the largest n whose prefix sum is <= y; row n holds y unless y is past the end.
  qint64 pos = 0;
  double rest = y;
  qint64 step = 1;
  while (step * 2 <= count_) step *= 2;
  for (; step > 0; step /= 2) {
    const qint64 next = pos + step;
    if (next <= count_ && tree_[std::size_t(next)] <= rest) {
      pos = next;
      rest -= tree_[std::size_t(next)];
    }
  }
  // Rows of height 0 at pos were passed over by the <=; pos is the row that holds y.
  return pos < count_ ? pos : -1;
}

KIndexRange KTableRowHeights::rowsInSpan(double top, double bottom) const {
  if (count_ == 0 || bottom <= top) return {0, 0};
  const double total = totalHeight();
  if (bottom <= 0 || top >= total) return {top >= total ? count_ : 0, top >= total ? count_ : 0};
  const qint64 first = top <= 0 ? 0 : rowAtY(top);
  qint64 last = bottom >= total ? count_ - 1 : rowAtY(bottom);
  // A row starting exactly at `bottom` lies outside the span.
  if (last > first && yOfRow(last) >= bottom) --last;
  return {first, last + 1};
}

void KTableRowHeights::noteHeightsChanged(const KIndexSet& rows) {
  if (uniform_ || !filled_) return;  // nothing cached yet: the next fill asks anyway
  std::vector<double> fresh;
  for (const KIndexRange& r : rows.ranges()) {
    const qint64 start = std::max<qint64>(0, r.start), end = std::min(r.end, count_);
    if (start >= end) continue;
    fresh.resize(std::size_t(end - start));
    if (source_) source_(start, end - start, fresh.data());
    for (qint64 row = start; row < end; ++row) {
      if (unknown_.contains(row)) continue;  // asked with the next fill
      const double h = std::max(0.0, fresh[std::size_t(row - start)]);
      const double old = std::max(0.0, heights_[std::size_t(row)]);
      heights_[std::size_t(row)] = h;
      if (h != old && treeValid_) addAt(row, h - old);
    }
  }
}

void KTableRowHeights::insertRows(const KIndexSet& rows) {
  const qint64 added = rows.count();
  if (added == 0) return;
  if (uniform_ || !filled_) {
    count_ += added;
    return;
  }
  // Ascending final indexes: each range goes in where the earlier ones left the list.
  const qint64 total = count_ + added;
  for (const KIndexRange& r : rows.ranges()) {
    if (r.start > qint64(heights_.size())) break;  // past the end: not a place a row can go
    heights_.insert(heights_.begin() + r.start, std::size_t(r.length()), 0.0);
  }
  heights_.resize(std::size_t(total), 0.0);
  unknown_.shiftForInsertion(rows);
  unknown_.add(rows);
  unknown_.truncate(total);
  count_ = total;
  treeValid_ = false;
}

void KTableRowHeights::removeRows(const KIndexSet& rows) {
  KIndexSet gone = rows;
  gone.truncate(count_);
  gone.removeRange(std::numeric_limits<qint64>::min(), 0);
  const qint64 removed = gone.count();
  if (removed == 0) return;
  if (uniform_ || !filled_) {
    count_ -= removed;
    return;
  }
  std::size_t w = 0;
  std::size_t ri = 0;
  const auto& ranges = gone.ranges();
  for (std::size_t i = 0; i < heights_.size(); ++i) {
    while (ri < ranges.size() && qint64(i) >= ranges[ri].end) ++ri;
    if (ri < ranges.size() && qint64(i) >= ranges[ri].start) continue;
    heights_[w++] = heights_[i];
  }
  heights_.resize(w);
  unknown_.shiftForRemoval(gone);
  count_ -= removed;
  treeValid_ = false;
}

void KTableRowHeights::moveRow(qint64 from, qint64 to) {
  if (from < 0 || from >= count_ || to < 0 || to >= count_ || from == to) return;
  if (uniform_ || !filled_) return;
  const double h = heights_[std::size_t(from)];
  heights_.erase(heights_.begin() + from);
  heights_.insert(heights_.begin() + to, h);
  unknown_.shiftForMove(from, to);
  treeValid_ = false;
}

}  // namespace skylark
