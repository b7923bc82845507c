// Main-thread dispatch: at once on the main thread, in order from elsewhere, and waits from
// background threads that cannot deadlock against the main thread's own waits.
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/Waiter.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <thread>
#include <vector>

namespace skylark {
namespace {

using namespace std::chrono_literals;

TEST(MainQueue, OnTheMainThreadBothFormsRunAtOnceAheadOfQueuedBlocks) {
  ASSERT_TRUE(MainQueue::isMainThread());
  auto main = MainQueue::shared();
  QStringList order;
  main->async([&] { order << QStringLiteral("queued"); });
  main->runOrPost([&] { order << QStringLiteral("runOrPost"); });
  main->sync([&] { order << QStringLiteral("sync"); });
  EXPECT_EQ(order, (QStringList{"runOrPost", "sync"}));
  main->pump();
  EXPECT_EQ(order, (QStringList{"runOrPost", "sync", "queued"}));
}

TEST(MainQueue, BlocksFromABackgroundThreadRunOnTheMainThreadInOrder) {
  std::vector<int> order;
  std::atomic<int> offMain{0};
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i)
      MainQueue::shared()->runOrPost([&, i] {
        if (!MainQueue::isMainThread()) offMain.fetch_add(1);
        order.push_back(i);
      });
  });
  poster.join();
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return order.size() == 100; }, 30s));
  EXPECT_EQ(offMain.load(), 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainQueue, BackgroundSyncReturnsOnlyAfterTheBlockRanOnTheMainThread) {
  std::atomic<bool> returned{false};
  int value = 0;  // written on main, read by the poster after sync: sync must order them
  bool ranOnMain = false;
  int seenAfterReturn = -1;
  std::thread poster([&] {
    MainQueue::shared()->sync([&] {
      value = 42;
      ranOnMain = MainQueue::isMainThread();
    });
    seenAfterReturn = value;
    returned = true;
  });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return returned.load(); }, 30s));
  poster.join();
  EXPECT_EQ(seenAfterReturn, 42);
  EXPECT_TRUE(ranOnMain);
}

TEST(MainQueue, BackgroundSyncWhileTheMainThreadWaitsForThatBackgroundQueue) {
  // The classic deadlock: main syncs onto a queue whose running block waits for main.
  auto queue = SerialQueue::create(QStringLiteral("worker"));
  Waiter started;
  bool mainPartRan = false;
  QStringList order;
  queue->async([&] {
    started.signal();
    MainQueue::shared()->async([&] { order << QStringLiteral("earlier async"); });
    MainQueue::shared()->sync([&] {
      order << QStringLiteral("waited");
      mainPartRan = MainQueue::isMainThread();
    });
  });
  started.wait();
  bool sawMainPart = false;
  queue->sync([&] { sawMainPart = mainPartRan; });
  EXPECT_TRUE(sawMainPart);
  // Blocks ahead of the waited one ran first, in order.
  EXPECT_EQ(order, (QStringList{"earlier async", "waited"}));
}

TEST(MainQueue, ManyBackgroundWaitersWhileTheMainThreadPumps) {
  std::atomic<int> done{0};
  int onMain = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) MainQueue::shared()->sync([&] { onMain += MainQueue::isMainThread(); });
      done.fetch_add(1);
    });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return done.load() == 6; }, 30s));
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(onMain, 300);
}

TEST(MainQueue, PumpUntilGivesFalseWhenTheConditionNeverHolds) {
  EXPECT_FALSE(MainQueue::shared()->pumpUntil([] { return false; }, 20ms));
}

}  // namespace
}  // namespace skylark
