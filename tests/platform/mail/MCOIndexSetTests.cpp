// Index sets: merging, removing, counting and the IMAP text form.
#include "platform/mail/MCOIndexSet.h"

#include <gtest/gtest.h>

using namespace skylark;

namespace {

TEST(MCOIndexSet, AddingMergesTouchingAndOverlappingRanges) {
  MCOIndexSet s;
  // The order is mixed on purpose: 4 closes the gap between 3 and 5, 11 the one between 10 and 12,
  // and 1 stays alone because 2 is missing.
  for (uint64_t i : {5, 3, 4, 10, 12, 11, 1}) s.addIndex(i);
  EXPECT_EQ(s.description(), QStringLiteral("1,3:5,10:12"));
  // Length 0 still means one index, 2, which joins 1 to 3:5.
  s.addRange(RangeMake(2, 0));
  EXPECT_EQ(s.description(), QStringLiteral("1:5,10:12"));
  s.addRange(RangeMake(6, 3));  // 6..9 joins both neighbours
  EXPECT_EQ(s.rangesCount(), 1u);
  EXPECT_EQ(s.count(), 12u);
  EXPECT_TRUE(s.containsIndex(12));
  EXPECT_FALSE(s.containsIndex(13));
  EXPECT_FALSE(s.containsIndex(0));
}

TEST(MCOIndexSet, RangeLengthCountsFurtherIndexes) {
  // The POP deletion of start 5, length 2 reaches messages 5, 6 and 7.
  const MCOIndexSet s = MCOIndexSet::indexSetWithRange(RangeMake(5, 2));
  std::vector<uint64_t> seen;
  s.enumerateIndexes([&](uint64_t i) { seen.push_back(i); return true; });
  EXPECT_EQ(seen, (std::vector<uint64_t>{5, 6, 7}));
}

TEST(MCOIndexSet, RemovingSplitsRanges) {
  MCOIndexSet s = MCOIndexSet::indexSetWithRange(RangeMake(1, 9));
  s.removeIndex(5);
  // Covers 9 to 14, though the set ends at 10: only 9 and 10 go, and the part past the end is
  // ignored.
  s.removeRange(RangeMake(9, 5));
  EXPECT_EQ(s.description(), QStringLiteral("1:4,6:8"));
  MCOIndexSet other;
  other.addIndex(1);
  other.addIndex(8);
  s.removeIndexSet(other);
  EXPECT_EQ(s.description(), QStringLiteral("2:4,6:7"));
  s.removeRange(RangeMake(0, kMCORangeMax));
  EXPECT_TRUE(s.isEmpty());
}

TEST(MCOIndexSet, StarAndTheTopOfTheRangeDoNotWrap) {
  // Start plus length lies beyond kMCORangeMax, so the end has to stop there. Adding that top
  // index again must change nothing, and 99 must still join from below.
  MCOIndexSet s = MCOIndexSet::indexSetWithRange(RangeMake(100, kMCORangeMax));
  EXPECT_EQ(s.description(), QStringLiteral("100:*"));
  EXPECT_TRUE(s.containsIndex(kMCORangeMax));
  s.addIndex(kMCORangeMax);
  s.addIndex(99);
  EXPECT_EQ(s.description(), QStringLiteral("99:*"));
  EXPECT_EQ(MCOIndexSet::indexSetWithRange(RangeMake(0, kMCORangeMax)).count(), UINT64_MAX);
}

}  // namespace
