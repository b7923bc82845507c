// Slow transactions are tallied into one summary line a minute with the longest, never a line
// each: a busy minute of body indexing gives one line, and a quiet one none.
#include <gtest/gtest.h>

#include "store/SlowTransactions.h"

using namespace skylark;

TEST(SlowTransactions, ABusyMinuteGivesOneLineWithItsCountAndLongest) {
  SlowTransactions tally;
  int lines = 0;
  // Eighty body index writes in the first minute, each holding its shard 106 to 318 ms.
  for (int i = 0; i < 80; ++i) {
    const qint64 held = i == 41 ? 318 : 106 + i;
    if (tally.note(i == 41 ? QStringLiteral("SearchIndexBodies") : QStringLiteral("SearchIndex"), QStringLiteral("/s/%1.db").arg(i), 0, held,
                   qint64(i) * 700))
      ++lines;
  }
  EXPECT_EQ(lines, 0) << "a line came before the minute had passed";
  // A quick transaction after the minute brings the summary.
  const std::optional<QString> line = tally.note(QStringLiteral("Quick"), QStringLiteral("/s/q.db"), 0, 2, 60000);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->startsWith(QStringLiteral("80 slow transaction(s) in the last 60 s"))) << line->toStdString();
  EXPECT_TRUE(line->contains(QStringLiteral("the longest SearchIndexBodies on /s/41.db held 318 ms"))) << line->toStdString();
  // The tally starts again: nothing more until slow ones come.
  EXPECT_FALSE(tally.note(QStringLiteral("Quick"), QStringLiteral("/s/q.db"), 0, 2, 200000));
}

TEST(SlowTransactions, OnlyLongWaitsAndHoldsCount) {
  struct Case {
    qint64 waited, held;
    bool slow;
  };
  const Case cases[] = {{0, 100, false}, {0, 101, true}, {1000, 0, false}, {1001, 0, true}, {5, 20, false}};
  for (const Case& c : cases) {
    SlowTransactions tally;
    EXPECT_FALSE(tally.note(QStringLiteral("T"), QStringLiteral("/t.db"), c.waited, c.held, 0));
    const bool summary = tally.note(QStringLiteral("Quick"), QStringLiteral("/q.db"), 0, 0, 60000).has_value();
    EXPECT_EQ(summary, c.slow) << "waited " << c.waited << " ms, held " << c.held << " ms";
  }
}
