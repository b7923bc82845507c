// Read and star comparison: both directions, the user's pending marks, placeholders.
#include "backends/imap/FlagSync.h"

#include <gtest/gtest.h>

using namespace skylark;

namespace {

MCOIndexSet setOf(std::initializer_list<uint64_t> uids) {
  MCOIndexSet s;
  for (uint64_t u : uids) s.addIndex(u);
  return s;
}

TEST(FlagSync, PlansBothDirectionsAndKeepsTheUsersMarks) {
  const std::vector<qint64> known{1, 2, 3, 4, 5};
  const QSet<qint64> unreadHere{1, 2, 3};
  const MCOIndexSet unseenThere = setOf({2, 4, 5});
  // The user marked 3 read and 5 unread; neither is on the server yet.
  const auto pending = [](qint64 uid) { return uid == 3 || uid == 5; };
  const FlagSyncPlan plan = PlanFlagSync(known, unreadHere, unseenThere, pending);
  EXPECT_EQ(plan.turnOff, (QList<qint64>{1}));  // seen on the server
  EXPECT_EQ(plan.turnOn, (QList<qint64>{4}));   // unseen on the server
}

TEST(FlagSync, PlaceholdersAndStrangersTakeNoPart) {
  // A placeholder (-7) is unread here; the server answers for uids the folder does not hold and
  // for the whole of 1:* — neither expands into work.
  const std::vector<qint64> known{-7, 10, 11};
  MCOIndexSet everything = MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1));
  const FlagSyncPlan plan = PlanFlagSync(known, {-7, 10}, everything, nullptr);
  EXPECT_TRUE(plan.turnOff.isEmpty());
  EXPECT_EQ(plan.turnOn, (QList<qint64>{11}));
  EXPECT_TRUE(PlanFlagSync(known, {-7}, {}, nullptr).isEmpty());
}

}  // namespace
