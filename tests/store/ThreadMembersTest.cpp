// The thread lists kept in date order: a batch's joins leave every list as one join after another
// would, ties and repeats included.
#include <gtest/gtest.h>

#include <random>

#include "store/ThreadMembers.h"
#include "StoreTestSupport.h"

using namespace skylark;
using namespace skylark::storetest;

namespace {

LightModelPtr dated(const StoreAccountPtr& acc, qint64 rowid, qint64 seconds, qint64 threadid = 0) {
  LightModelPtr r = LightModel::initWithAccount(acc);
  r->setRowid(rowid);
  r->setThreadid(threadid);
  r->setSenderDate(seconds < 0 ? QDateTime() : QDateTime::fromSecsSinceEpoch(1700000000 + seconds));
  return r;
}

// Lists of every shape against the same records inserted one by one: few dates (long runs of
// ties), records already in the list, a record twice in the batch, records without a date.
TEST(ThreadMembers, ABatchInsertLeavesTheListOneInsertAfterAnotherWould) {
  TempStore t;
  auto acc = t.account();
  std::mt19937 random(7);
  const struct {
    int before, batch, dates;
  } cases[] = {{0, 10, 3}, {50, 40, 2}, {200, 300, 50}, {5, 2, 1}, {1000, 1000, 7}, {30, 30, 1000}};
  for (const auto& c : cases) {
    QList<LightModelPtr> pool;
    for (int i = 0; i < c.before + c.batch; ++i) {
      const int d = int(random() % c.dates);
      pool << dated(acc, i + 1, d == 0 ? -1 : d);
    }
    QList<LightModelPtr> list;
    for (int i = 0; i < c.before; ++i) ThreadMembers::InsertByDate(list, pool[i]);
    QList<LightModelPtr> batch = pool.mid(c.before);
    if (c.before > 0) batch << pool[int(random() % c.before)];  // already a member
    if (!batch.isEmpty()) batch << batch.first();                // twice in the batch
    batch << nullptr;

    QList<LightModelPtr> expected = list;
    for (const LightModelPtr& r : std::as_const(batch)) ThreadMembers::InsertByDate(expected, r);
    ThreadMembers::InsertAllByDate(list, batch);
    EXPECT_EQ(list, expected) << c.before << " + " << c.batch << " over " << c.dates << " dates";
  }
}

// Joins of one batch into a thread with a lone member and into a new thread: the lone member and
// the first newcomer make the list, the rest enter it in date order.
TEST(ThreadMembers, JoinAllMakesTheListsJoinByJoinWould) {
  TempStore t;
  auto acc = t.account();
  ASSERT_TRUE(acc->store()->InitDb(t.path()).ok());
  AccountStore& store = *acc->store();
  const LightModelPtr lone = dated(acc, 3, 500, 8);
  store.index().AddLightMessages({lone});
  store.threadDict().setLoneMember(8, 3);

  QList<ThreadMembers::Joining> joins;
  QList<LightModelPtr> eight{lone}, thirty;
  for (int i = 0; i < 12; ++i) {
    const LightModelPtr r = dated(acc, 10 + i, (i * 7) % 5 * 100, 8);
    joins.append({r, 8, false});
    ThreadMembers::InsertByDate(eight, r);
  }
  for (int i = 0; i < 3; ++i) {
    const LightModelPtr r = dated(acc, 40 + i, i, 30);
    joins.append({r, 30, true});
    ThreadMembers::InsertByDate(thirty, r);
  }
  QList<LightModelPtr> stored;
  for (const auto& j : std::as_const(joins)) stored << j.record;
  store.index().AddLightMessages(stored);

  ThreadMembers members(store.threadDict(), store.index());
  members.JoinAll(joins);
  EXPECT_EQ(store.threadDict().objectForKey(8).value_or(QList<LightModelPtr>{}), eight);
  EXPECT_EQ(store.threadDict().objectForKey(30).value_or(QList<LightModelPtr>{}), thirty);
  EXPECT_FALSE(store.threadDict().loneMember(8).has_value());
  EXPECT_TRUE(store.CloseDb().ok());
}

}  // namespace
