// Where the rows of a table lie: all rows of one height (offsets by multiplication), or rows of
// their own heights summed in a Fenwick tree that is filled when an offset is first needed, so a
// reload asks for no height and a changed height costs O(log n).
#pragma once

#include "platform/ui/KIndexSet.h"

#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace skylark {

class KTableRowHeights {
 public:
  // Fills out[0 .. n) with the heights of the rows first .. first + n.
  using HeightSource = std::function<void(qint64 first, qint64 n, double* out)>;

  // Every row `height` high; the source is not asked.
  void resetUniform(qint64 count, double height);
  // Rows of their own heights, asked from `source` when an offset is first needed.
  void resetVariable(qint64 count, HeightSource source);

  qint64 count() const { return count_; }
  bool isUniform() const { return uniform_.has_value(); }
  std::optional<double> uniformHeight() const { return uniform_; }

  double heightOfRow(qint64 row) const;
  // The top of the row; count() gives the total height. Rows outside are clamped.
  double yOfRow(qint64 row) const;
  double totalHeight() const { return yOfRow(count_); }
  // The row whose span [top, bottom) holds y; -1 outside the rows.
  qint64 rowAtY(double y) const;
  // The rows meeting [top, bottom): the first one and how many.
  KIndexRange rowsInSpan(double top, double bottom) const;

  // The rows' heights are asked again (variable heights only): O(log n) each.
  void noteHeightsChanged(const KIndexSet& rows);
  // Rows inserted at `rows` (final indexes) or removed at `rows` (former indexes); the heights of
  // inserted rows are asked when needed.
  void insertRows(const KIndexSet& rows);
  void removeRows(const KIndexSet& rows);
  void moveRow(qint64 from, qint64 to);

  // Whether the variable heights have been asked (tests and benchmarks).
  bool isFilled() const { return filled_; }

 private:
  void fill() const;  // every height known and the tree built
  void rebuildTree() const;
  double prefix(qint64 n) const;  // sum of the first n heights
  void addAt(qint64 row, double delta);

  qint64 count_ = 0;
  std::optional<double> uniform_;
  HeightSource source_;
  mutable bool filled_ = false;
  mutable std::vector<double> heights_;  // variable heights, once filled
  mutable std::vector<double> tree_;     // Fenwick tree over heights_, 1-based
  mutable bool treeValid_ = false;       // rebuilt once after a batch of inserts and removals
  // Rows whose heights are still to be asked (inserted before the heights were needed again).
  mutable KIndexSet unknown_;
};

}  // namespace skylark
