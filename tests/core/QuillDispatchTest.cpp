// Main-thread dispatch in both forms, from the main thread and from a background thread, and the
// shared repeating timer on a fake clock.
#include "core/QuillDispatch.h"
#include "core/StartDispatchTimer.h"
#include "platform/foundation/FakeClock.h"
#include "platform/foundation/MainQueue.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <thread>

namespace skylark {
namespace {

using namespace std::chrono_literals;

TEST(QuillDispatchTest, OnTheMainThreadBothFormsRunInsideTheCallAheadOfQueuedBlocks) {
  ASSERT_TRUE(MainQueue::isMainThread());
  QStringList order;
  MainQueue::shared()->async([&] { order << "queued"; });
  QuillDispatch::DispatchOnMainThread([&] { order << "at once"; });
  EXPECT_EQ(order, QStringList({"at once"}));
  EXPECT_TRUE(QuillDispatch::DispatchOnMainThreadWait([&] { order << "waited"; }));
  EXPECT_TRUE(DispatchOnMainThreadSync([&] { order << "plain"; }));
  EXPECT_EQ(order, QStringList({"at once", "waited", "plain"}));
  MainQueue::shared()->pump();
  EXPECT_EQ(order, QStringList({"at once", "waited", "plain", "queued"}));
  // No block is no work, in either form.
  QuillDispatch::DispatchOnMainThread({});
  EXPECT_TRUE(QuillDispatch::DispatchOnMainThreadWait({}));
}

TEST(QuillDispatchTest, FromABackgroundThreadTheHandOverReturnsFirstAndBlocksRunInOrderOnMain) {
  std::atomic<bool> returned{false};
  std::atomic<int> ranBeforeReturn{-1};
  QList<int> order;
  std::atomic<int> offMain{0};
  std::thread poster([&] {
    for (int i = 0; i < 20; ++i) {
      QuillDispatch::DispatchOnMainThread([&, i] {
        if (!MainQueue::isMainThread()) ++offMain;
        order << i;
      });
    }
    // The main thread is not pumping yet, so nothing can have run when the call returned.
    ranBeforeReturn = int(order.size());
    returned = true;
  });
  poster.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(ranBeforeReturn.load(), 0);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return order.size() == 20; }, 30s));
  EXPECT_EQ(offMain.load(), 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST(QuillDispatchTest, TheWaitingFormReturnsOnlyAfterTheBlockRanOnMain) {
  for (const bool plainFunction : {false, true}) {
    std::atomic<bool> done{false};
    bool ranOnMain = false;
    int value = 0;
    int seenAfterReturn = -1;
    std::thread waiter([&] {
      const Block block = [&] {
        value = 7;
        ranOnMain = MainQueue::isMainThread();
      };
      const bool ran = plainFunction ? DispatchOnMainThreadSync(block) : QuillDispatch::DispatchOnMainThreadWait(block);
      EXPECT_TRUE(ran);
      seenAfterReturn = value;
      done = true;
    });
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return done.load(); }, 30s));
    waiter.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(seenAfterReturn, 7) << "plain function " << plainFunction;
  }
}

TEST(QuillDispatchTest, TheWaitingFormGivesUpWhenTheMainThreadNeverTakesTheBlock) {
  // The main thread waits for the caller here (join), as it would on a lock the caller holds:
  // without a limit neither thread would ever go on.
  std::atomic<bool> ran{false};
  bool answer = true;
  std::thread waiter([&] { answer = QuillDispatch::DispatchOnMainThreadWait([&] { ran = true; }, 50ms); });
  waiter.join();
  EXPECT_FALSE(answer);
  // The dropped block stays dropped: it would use the caller's stack, which is gone.
  MainQueue::shared()->pump();
  EXPECT_FALSE(ran.load());
}

class StartDispatchTimerTest : public ::testing::Test {
 protected:
  int advance(Clock::Duration step) {
    clock->advance(step);
    MainQueue::shared()->pump();
    return fired;
  }
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  int fired = 0;
};

TEST_F(StartDispatchTimerTest, FiresAtOnceThenEveryIntervalUntilCancelled) {
  constexpr std::uint64_t kSecond = 1000000000ull;
  auto timer = StartDispatchTimer(10 * kSecond, 1, MainQueue::shared(), [this] { ++fired; }, clock);
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->interval(), 10s);
  const std::pair<Clock::Duration, int> steps[] = {{0s, 1}, {9s, 1}, {1s, 2}, {10s, 3}, {9999ms, 3}, {1ms, 4}};
  for (auto [step, expected] : steps) EXPECT_EQ(advance(step), expected) << "after " << step.count() << " ns";
  timer->cancel();
  EXPECT_EQ(advance(60s), 4);
}

TEST_F(StartDispatchTimerTest, NothingIsInstalledWithoutAQueueAHandlerOrAnInterval) {
  const Block handler = [this] { ++fired; };
  EXPECT_FALSE(StartDispatchTimer(1000000000ull, 1, nullptr, handler, clock));
  EXPECT_FALSE(StartDispatchTimer(1000000000ull, 1, MainQueue::shared(), {}, clock));
  EXPECT_FALSE(StartDispatchTimer(0, 1, MainQueue::shared(), handler, clock));
  EXPECT_EQ(clock->pendingCalls(), 0u);
  EXPECT_EQ(advance(10s), 0);
  // An interval past the signed range means "practically never" rather than a negative period.
  auto huge = StartDispatchTimer(~0ull, 0, MainQueue::shared(), handler, clock);
  ASSERT_TRUE(huge);
  EXPECT_EQ(advance(0s), 1);
  EXPECT_EQ(advance(std::chrono::hours(24 * 365)), 1);
}

}  // namespace
}  // namespace skylark
