// A set of row indexes kept as sorted, disjoint half-open ranges, so a selection of every row of a
// long list costs one range, with the shifts that row insertions, removals and moves apply to it.
#pragma once

#include <QtGlobal>

#include <initializer_list>
#include <limits>
#include <vector>

namespace skylark {

struct KIndexRange {
  qint64 start = 0;
  qint64 end = 0;  // one past the last index
  qint64 length() const { return end - start; }
  bool operator==(const KIndexRange&) const = default;
};

class KIndexSet {
 public:
  KIndexSet() = default;
  KIndexSet(std::initializer_list<qint64> indexes);
  static KIndexSet range(qint64 start, qint64 length);

  bool isEmpty() const { return ranges_.empty(); }
  qint64 count() const;
  bool contains(qint64 index) const;
  // -1 when empty.
  qint64 first() const { return ranges_.empty() ? -1 : ranges_.front().start; }
  qint64 last() const { return ranges_.empty() ? -1 : ranges_.back().end - 1; }
  // How many indexes of the set lie below `index`.
  qint64 countBelow(qint64 index) const;
  const std::vector<KIndexRange>& ranges() const { return ranges_; }
  std::vector<qint64> toVector() const;

  void add(qint64 index) { addRange(index, index + 1); }
  void addRange(qint64 start, qint64 end);
  void add(const KIndexSet& other);
  void remove(qint64 index) { removeRange(index, index + 1); }
  void removeRange(qint64 start, qint64 end);
  void clear() { ranges_.clear(); }
  // Drops every index at or beyond `count`.
  void truncate(qint64 count) { removeRange(count, kMax); }

  // Rows were inserted at `inserted` (their indexes after the insertion): every index at or above
  // each of them moves up by one. The inserted indexes themselves are not in the set afterwards.
  void shiftForInsertion(const KIndexSet& inserted);
  // Rows at `removed` (indexes before the removal) are gone: they leave the set and the indexes
  // above them move down.
  void shiftForRemoval(const KIndexSet& removed);
  // One row moved from `from` to `to` (as a removal at `from` followed by an insertion at `to`);
  // its membership moves with it.
  void shiftForMove(qint64 from, qint64 to);

  bool operator==(const KIndexSet&) const = default;

 private:
  static constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  // Adds `delta` to every index at or above `from` (splitting the range that holds it).
  void shiftFrom(qint64 from, qint64 delta);
  std::vector<KIndexRange> ranges_;
};

}  // namespace skylark
