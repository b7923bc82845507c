// A list picked out of another: it shares the source while every pick follows it item for item,
// and holds exactly what was picked once a pick skips or changes an item.
#include <gtest/gtest.h>

#include <QList>

#include "ops/PickedList.h"

using namespace skylark;

namespace {

struct Pick {
  qsizetype at;
  int value;
};

struct Case {
  const char* name;
  QList<Pick> picks;
  QList<int> expected;
  bool shares;  // the result is the source itself, not a copy
};

}  // namespace

TEST(PickedList, SharesTheSourceOnlyWhileEveryPickFollowsIt) {
  const QList<int> source{10, 20, 30, 40};
  const Case cases[] = {
      {"every item as it stands", {{0, 10}, {1, 20}, {2, 30}, {3, 40}}, {10, 20, 30, 40}, true},
      {"nothing picked", {}, {}, false},
      {"the first skipped", {{1, 20}, {2, 30}, {3, 40}}, {20, 30, 40}, false},
      {"one in the middle skipped", {{0, 10}, {1, 20}, {3, 40}}, {10, 20, 40}, false},
      {"the last left out", {{0, 10}, {1, 20}, {2, 30}}, {10, 20, 30}, false},
      {"an item changed", {{0, 10}, {1, 21}, {2, 30}, {3, 40}}, {10, 21, 30, 40}, false},
      {"the last changed", {{0, 10}, {1, 20}, {2, 30}, {3, 41}}, {10, 20, 30, 41}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickedList<int> picked(source);
    for (const Pick& p : c.picks) picked.keep(p.at, p.value);
    EXPECT_EQ(picked.size(), c.expected.size());
    const QList<int> out = picked.take();
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(out.constData() == source.constData(), c.shares);
  }
  EXPECT_EQ(source, (QList<int>{10, 20, 30, 40})) << "the source is never changed";
}

TEST(PickedList, AResultSharingTheSourceLeavesItAloneWhenChanged) {
  QList<int> source{1, 2, 3};
  PickedList<int> picked(source);
  for (qsizetype i = 0; i < source.size(); ++i) picked.keep(i, source[i]);
  QList<int> out = picked.take();
  out[0] = 100;
  source << 4;
  EXPECT_EQ(out, (QList<int>{100, 2, 3}));
  EXPECT_EQ(source, (QList<int>{1, 2, 3, 4}));
}
