// Dispatch timers on a fake clock: first firing, period, merging, cancel, suspend and resume,
// so minute-long periods are tested without sleeping.
#include "platform/foundation/DispatchTimer.h"
#include "platform/foundation/FakeClock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace skylark {
namespace {

using namespace std::chrono_literals;

// Timers fire onto the main queue here, so pump() runs the firings on the test's own thread.
class DispatchTimerTest : public ::testing::Test {
 protected:
  std::shared_ptr<DispatchTimer> start(Clock::Duration interval, DispatchTimerOptions options = {}) {
    options.clock = clock;
    return DispatchTimer::start(interval, MainQueue::shared(), [this] { ++fired; }, options);
  }
  int advance(Clock::Duration step) {
    clock->advance(step);
    MainQueue::shared()->pump();
    return fired;
  }

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  int fired = 0;
};

TEST_F(DispatchTimerTest, FirstFiringAndPeriod) {
  struct Case {
    bool fireAtOnce;
    Clock::Duration interval;
    std::vector<std::pair<Clock::Duration, int>> steps;  // advance by, firings so far
  };
  const std::vector<Case> cases = {
      {true, 10s, {{0s, 1}, {9s, 1}, {1s, 2}, {10s, 3}, {9999ms, 3}, {1ms, 4}}},
      {false, 10s, {{0s, 0}, {9s, 0}, {1s, 1}, {10s, 2}}},
      {true, 60s, {{0s, 1}, {59s, 1}, {1s, 2}, {60s, 3}}},
      {false, 600s, {{599s, 0}, {1s, 1}, {600s, 2}}},
  };
  for (const Case& c : cases) {
    fired = 0;
    DispatchTimerOptions options;
    options.fireAtOnce = c.fireAtOnce;
    auto timer = start(c.interval, options);
    ASSERT_TRUE(timer);
    MainQueue::shared()->pump();
    for (auto [step, expected] : c.steps)
      EXPECT_EQ(advance(step), expected) << "interval " << c.interval.count() << " fireAtOnce " << c.fireAtOnce;
  }
}

TEST_F(DispatchTimerTest, FiringsThatWaitForTheQueueMergeAndTheGridHolds) {
  auto timer = start(10s);
  clock->advance(35s);  // due at 10, 20 and 30 while the queue has not run
  MainQueue::shared()->pump();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(advance(4s), 1);  // t = 39
  EXPECT_EQ(advance(1s), 2);  // t = 40: still on the grid of the start
}

TEST_F(DispatchTimerTest, CancelStopsFiringsAlreadyQueuedAndReleasesTheHandler) {
  auto owned = std::make_shared<int>(0);
  std::weak_ptr<int> watch = owned;
  DispatchTimerOptions options;
  options.clock = clock;
  auto timer = DispatchTimer::start(1s, MainQueue::shared(), [this, owned] { ++fired; }, options);
  owned.reset();
  clock->advance(1s);  // a firing is queued on the main queue
  timer->cancel();
  MainQueue::shared()->pump();
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(timer->isCancelled());
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(clock->pendingCalls(), 0u);
  EXPECT_EQ(advance(10s), 0);
}

TEST_F(DispatchTimerTest, DroppingTheLastHandleCancels) {
  start(1s).reset();
  EXPECT_EQ(advance(5s), 0);
  EXPECT_EQ(clock->pendingCalls(), 0u);
}

TEST_F(DispatchTimerTest, SuspendHoldsFiringsAndResumeDeliversOneThenKeepsThePeriod) {
  auto timer = start(60s);
  EXPECT_EQ(advance(60s), 1);
  timer->suspend();
  timer->suspend();
  EXPECT_TRUE(timer->isSuspended());
  EXPECT_EQ(advance(600s), 1);
  timer->resume();
  EXPECT_EQ(advance(0s), 1);  // still suspended once
  timer->resume();
  EXPECT_EQ(advance(0s), 2);  // the missed firings, as one
  timer->resume();            // unbalanced: ignored
  EXPECT_FALSE(timer->isSuspended());
  EXPECT_EQ(advance(60s), 3);
}

TEST_F(DispatchTimerTest, SuspendWithoutAMissedFiringDeliversNothingAtResume) {
  auto timer = start(60s);
  timer->suspend();
  EXPECT_EQ(advance(30s), 0);
  timer->resume();
  EXPECT_EQ(advance(0s), 0);
  EXPECT_EQ(advance(30s), 1);
}

TEST_F(DispatchTimerTest, OneShotFiresOnce) {
  DispatchTimerOptions options;
  options.repeating = false;
  auto timer = start(2s, options);
  EXPECT_EQ(advance(1s), 0);
  EXPECT_EQ(advance(1s), 1);
  EXPECT_EQ(advance(100s), 1);
}

TEST_F(DispatchTimerTest, RefusesWhatCannotRun) {
  DispatchTimerOptions options;
  options.clock = clock;
  EXPECT_FALSE(DispatchTimer::start(1s, nullptr, [] {}, options));
  EXPECT_FALSE(DispatchTimer::start(1s, MainQueue::shared(), {}, options));
  EXPECT_FALSE(DispatchTimer::start(0s, MainQueue::shared(), [] {}, options));
}

TEST(DispatchTimer, HandlerRunsOnItsSerialQueue) {
  auto clock = std::make_shared<FakeClock>();
  auto queue = SerialQueue::create(QStringLiteral("timer"));
  std::atomic<int> onQueue{0}, runs{0};
  DispatchTimerOptions options;
  options.clock = clock;
  options.fireAtOnce = true;
  auto timer = DispatchTimer::start(1s, queue, [&] {
    onQueue += queue->isCurrent();
    ++runs;
  }, options);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return runs.load() == 1; }, 30s));
  clock->advance(1s);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return runs.load() == 2; }, 30s));
  // Cancelled on its own queue by a block that runs while a firing waits behind it: that
  // firing never runs.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  queue->async([&, opened] {
    opened.wait();
    timer->cancel();
  });
  clock->advance(1s);
  gate.set_value();
  queue->sync([] {});
  EXPECT_EQ(runs.load(), 2);
  EXPECT_EQ(onQueue.load(), 2);
  clock->advance(10s);
  queue->sync([] {});
  EXPECT_EQ(runs.load(), 2);
}

TEST(DispatchTimer, SystemClockTimerFires) {
  std::atomic<int> runs{0};
  DispatchTimerOptions options;
  options.repeating = false;
  auto timer = DispatchTimer::start(1ms, MainQueue::shared(), [&] { ++runs; }, options);
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return runs.load() == 1; }, 30s));
}

}  // namespace
}  // namespace skylark
