// Row offsets: the Fenwick tree against sums made row by row over random heights (zeros among
// them), through height changes, insertions, removals and moves; index sets' shifts; and the
// heights asked only when an offset is first needed.
#include "platform/ui/KIndexSet.h"
#include "platform/ui/KTableRowHeights.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace skylark {
namespace {

struct Brute {
  std::vector<double> h;
  double y(qint64 row) const { return std::accumulate(h.begin(), h.begin() + row, 0.0); }
  qint64 rowAt(double y) const {
    double top = 0;
    for (std::size_t i = 0; i < h.size(); ++i) {
      if (y >= top && y < top + h[i]) return qint64(i);
      top += h[i];
    }
    return -1;
  }
};

void expectSame(const KTableRowHeights& index, const Brute& brute, std::mt19937& rng) {
  ASSERT_EQ(index.count(), qint64(brute.h.size()));
  for (qint64 r = 0; r <= index.count(); r += 1 + r / 8)
    ASSERT_NEAR(index.yOfRow(r), brute.y(r), 1e-6) << "row " << r;
  const double total = brute.y(qint64(brute.h.size()));
  ASSERT_NEAR(index.totalHeight(), total, 1e-6);
  std::uniform_real_distribution<double> anywhere(-10, total + 10);
  for (int i = 0; i < 300; ++i) {
    const double y = anywhere(rng);
    ASSERT_EQ(index.rowAtY(y), brute.rowAt(y)) << "y " << y;
  }
}

TEST(KTableRowHeights, FenwickTreeMatchesRowByRowSumsThroughEveryChange) {
  std::mt19937 rng(24);
  std::uniform_int_distribution<int> height(0, 60);  // zeros included: hidden rows
  Brute brute;
  for (int i = 0; i < 1500; ++i) brute.h.push_back(height(rng) < 4 ? 0 : height(rng) * 0.5);
  qint64 asked = 0;
  KTableRowHeights index;
  index.resetVariable(qint64(brute.h.size()), [&](qint64 first, qint64 n, double* out) {
    asked += n;
    for (qint64 i = 0; i < n; ++i) out[i] = brute.h[std::size_t(first + i)];
  });
  EXPECT_EQ(asked, 0);  // nothing until an offset is needed
  expectSame(index, brute, rng);
  EXPECT_EQ(asked, 1500);

  // Height changes: asked again for the changed rows only.
  asked = 0;
  KIndexSet changed;
  for (int i = 0; i < 40; ++i) {
    const auto row = std::size_t(rng() % brute.h.size());
    brute.h[row] = height(rng);
    changed.add(qint64(row));
  }
  index.noteHeightsChanged(changed);
  EXPECT_EQ(asked, changed.count());
  expectSame(index, brute, rng);

  // Insertions (final indexes): the new rows' heights are asked when next needed.
  KIndexSet inserted{0, 5, 6, 700, 1504};
  for (qint64 r : inserted.toVector()) brute.h.insert(brute.h.begin() + r, 7.0 + double(r % 3));
  index.insertRows(inserted);
  asked = 0;
  expectSame(index, brute, rng);
  EXPECT_EQ(asked, inserted.count());

  // Scattered removals (former indexes), then a move down and one up.
  KIndexSet removed;
  for (int i = 0; i < 100; ++i) removed.add(qint64(rng() % brute.h.size()));
  const std::vector<qint64> gone = removed.toVector();
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) brute.h.erase(brute.h.begin() + *it);
  index.removeRows(removed);
  expectSame(index, brute, rng);
  for (auto [from, to] : {std::pair<qint64, qint64>{3, 900}, {1200, 10}}) {
    const double h = brute.h[std::size_t(from)];
    brute.h.erase(brute.h.begin() + from);
    brute.h.insert(brute.h.begin() + to, h);
    index.moveRow(from, to);
    expectSame(index, brute, rng);
  }
}

TEST(KTableRowHeights, UniformRowsNeedNoSourceAndSpansCountRowsTouched) {
  KTableRowHeights index;
  index.resetUniform(200'000, 20);
  EXPECT_DOUBLE_EQ(index.totalHeight(), 4'000'000);
  EXPECT_EQ(index.rowAtY(3'999'999.5), 199'999);
  EXPECT_EQ(index.rowAtY(4'000'000), -1);
  EXPECT_EQ(index.rowAtY(-0.5), -1);
  EXPECT_EQ(index.rowsInSpan(100, 140), (KIndexRange{5, 7}));   // rows 5 and 6; 7 starts at 140
  EXPECT_EQ(index.rowsInSpan(-38, 162), (KIndexRange{0, 9}));   // under a top inset
  EXPECT_EQ(index.rowsInSpan(5e6, 6e6), (KIndexRange{200'000, 200'000}));
  index.insertRows(KIndexSet::range(0, 100));
  index.removeRows(KIndexSet{0, 7, 99});
  EXPECT_EQ(index.count(), 200'097);
}

struct ShiftCase {
  const char* name;
  KIndexSet before;
  std::function<void(KIndexSet&)> change;
  KIndexSet after;
};

TEST(KIndexSet, ShiftsForInsertionRemovalAndMove) {
  const ShiftCase cases[] = {
      {"insert above", {0, 1, 5}, [](KIndexSet& s) { s.shiftForInsertion({0, 2}); }, {1, 3, 7}},
      {"insert inside a range", KIndexSet::range(2, 4), [](KIndexSet& s) { s.shiftForInsertion({3}); },
       {2, 4, 5, 6}},
      {"remove selected and above", {1, 3, 4, 9}, [](KIndexSet& s) { s.shiftForRemoval({0, 3}); }, {0, 2, 7}},
      {"removal closes a gap", {1, 3}, [](KIndexSet& s) { s.shiftForRemoval({2}); }, KIndexSet::range(1, 2)},
      {"move down keeps membership", {2, 5}, [](KIndexSet& s) { s.shiftForMove(2, 7); }, {4, 7}},
      {"move up", {5}, [](KIndexSet& s) { s.shiftForMove(9, 0); }, {6}},
      {"truncate", KIndexSet::range(0, 10), [](KIndexSet& s) { s.truncate(4); }, KIndexSet::range(0, 4)},
  };
  for (const ShiftCase& c : cases) {
    KIndexSet s = c.before;
    c.change(s);
    EXPECT_EQ(s.toVector(), c.after.toVector()) << c.name;
    EXPECT_EQ(s.ranges().size(), c.after.ranges().size()) << c.name << ": ranges merged";
  }
}

}  // namespace
}  // namespace skylark
