// The scheduler on a manual clock: delays fire exactly when due and in order, the interface's
// delayed steps (filter bar, hover reveal, press and hold) behave as their owners rely on, timers
// tick at once and then on the interval, and waits between the main thread and the others are
// bounded or refused.
#include "platform/ui/KScheduler.h"

#include "ManualTime.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <future>
#include <thread>

namespace skylark {
namespace {

using namespace std::chrono_literals;
using testing::ManualTime;

KScheduler& sched() { return KScheduler::shared(); }

TEST(KScheduler, DelaysRunOnTheMainThreadExactlyWhenDue) {
  for (auto delay : {250ms, 300ms, 400ms}) {
    SCOPED_TRACE(delay.count());
    ManualTime time;
    int ran = 0;
    bool onMain = false;
    sched().after(delay, KScheduler::mainQueue(), [&] {
      ++ran;
      onMain = MainQueue::isMainThread();
    });
    time.advance(delay - 1ms);
    EXPECT_EQ(ran, 0);
    time.advance(1ms);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(onMain);
    time.advance(10s);
    EXPECT_EQ(ran, 1);
  }
}

TEST(KScheduler, DueBlocksRunByDeadlineThenInSchedulingOrder) {
  ManualTime time;
  QStringList order;
  auto main = KScheduler::mainQueue();
  sched().after(300ms, main, [&] { order << "c"; });
  sched().after(100ms, main, [&] { order << "a1"; });
  sched().after(100ms, main, [&] { order << "a2"; });
  sched().after(200ms, main, [&] { order << "b"; });
  sched().after(0ms, main, [&] { order << "now"; });
  time.advance(1s);  // all fall due in one step
  EXPECT_EQ(order, (QStringList{"now", "a1", "a2", "b", "c"}));
  EXPECT_EQ(sched().pendingDelays(), 0u);
}

TEST(KScheduler, ACancelledDelayNeverRunsAndOthersStillDo) {
  ManualTime time;
  int a = 0, b = 0;
  const auto first = sched().after(250ms, KScheduler::mainQueue(), [&] { ++a; });
  sched().after(250ms, KScheduler::mainQueue(), [&] { ++b; });
  sched().cancel(first);
  sched().cancel(first);   // twice is harmless
  sched().cancel(987654);  // unknown
  EXPECT_EQ(sched().pendingDelays(), 1u);
  time.advance(250ms);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);

  // Due and handed to the main queue, but not yet run there: still cancelled in time.
  int late = 0;
  const auto handedOver = sched().after(100ms, KScheduler::mainQueue(), [&] { ++late; });
  time.clock().advance(100ms);
  sched().cancel(handedOver);
  MainQueue::shared()->pump();
  EXPECT_EQ(late, 0);
}

TEST(KScheduler, DelaysOnASerialQueueRunThere) {
  ManualTime time;
  auto queue = KScheduler::serialQueue(QStringLiteral("strand"));
  std::promise<bool> onQueue;
  sched().after(400ms, queue, [&] { onQueue.set_value(queue->isCurrent() && !MainQueue::isMainThread()); });
  time.advance(399ms);
  auto result = onQueue.get_future();
  EXPECT_EQ(result.wait_for(20ms), std::future_status::timeout);
  time.advance(1ms);
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

// The quick-filter bar's delayed show: accepted at once, carried out 0.25 s later only while the
// pointer is still over the column.
struct FilterBar {
  bool filterVisible = false;
  bool pointerInColumn = false;
  int slidIn = 0;
  void showFilter() {
    if (filterVisible || !pointerInColumn) return;
    filterVisible = true;
    sched().after(250ms, KScheduler::mainQueue(), [this] {
      if (!filterVisible || !pointerInColumn) {
        filterVisible = false;
        return;
      }
      ++slidIn;
    });
  }
};

TEST(KScheduler, FilterBarShowsAQuarterSecondAfterThePointerRestsAndNotWhenItLeftBefore) {
  ManualTime time;
  FilterBar bar;
  bar.pointerInColumn = true;
  bar.showFilter();
  bar.showFilter();  // a second move while pending adds nothing
  time.advance(249ms);
  EXPECT_EQ(bar.slidIn, 0);
  time.advance(1ms);
  EXPECT_EQ(bar.slidIn, 1);

  FilterBar left;
  left.pointerInColumn = true;
  left.showFilter();
  time.advance(100ms);
  left.pointerInColumn = false;
  time.advance(200ms);
  EXPECT_EQ(left.slidIn, 0);
  EXPECT_FALSE(left.filterVisible);
}

// A row's hover buttons appear 0.3 s after the pointer came in; leaving first shows nothing.
struct HoverRow {
  bool hover = false;
  int generation = 0;
  int revealed = 0;
  void entered() {
    hover = true;
    const int mine = ++generation;
    sched().after(300ms, KScheduler::mainQueue(), [this, mine] {
      if (hover && generation == mine) ++revealed;
    });
  }
  void exited() {
    hover = false;
    ++generation;
  }
};

TEST(KScheduler, HoverRevealComesAfterThreeTenthsOfASecond) {
  ManualTime time;
  HoverRow row;
  row.entered();
  time.advance(299ms);
  EXPECT_EQ(row.revealed, 0);
  time.advance(1ms);
  EXPECT_EQ(row.revealed, 1);

  HoverRow brief;
  brief.entered();
  time.advance(200ms);
  brief.exited();
  brief.entered();  // back in: the reveal counts from here
  time.advance(200ms);
  EXPECT_EQ(brief.revealed, 0);
  time.advance(100ms);
  EXPECT_EQ(brief.revealed, 1);
}

// The press-and-hold button: the held action fires 0.4 s after the latest press, only while it
// is still held.
struct HoldButton {
  bool active = false;
  int pressed = 0;
  int held = 0, instant = 0;
  void mouseDown() {
    active = true;
    const int mine = ++pressed;
    sched().after(400ms, KScheduler::mainQueue(), [this, mine] {
      if (active && pressed == mine) ++held;
    });
  }
  void mouseUp() {
    active = false;
    ++instant;
  }
};

TEST(KScheduler, PressAndHoldFiresOnceForTwoQuickPresses) {
  ManualTime time;
  HoldButton button;
  button.mouseDown();
  time.advance(100ms);
  button.mouseUp();
  time.advance(100ms);
  button.mouseDown();  // the second press, held
  time.advance(200ms);  // 0.4 s after the first press: that step finds a newer press
  EXPECT_EQ(button.held, 0);
  time.advance(200ms);  // 0.4 s after the second
  EXPECT_EQ(button.held, 1);
  time.advance(2s);
  EXPECT_EQ(button.held, 1);
  button.mouseUp();
  EXPECT_EQ(button.instant, 2);

  HoldButton click;
  click.mouseDown();
  time.advance(399ms);
  click.mouseUp();
  time.advance(1s);
  EXPECT_EQ(click.held, 0);
  EXPECT_EQ(click.instant, 1);
}

TEST(KScheduler, TimersTickAtOnceThenOnTheIntervalUntilCancelled) {
  ManualTime time;
  int ticks = 0;
  auto timer = sched().startTimer(1s, KScheduler::mainQueue(), [&] { ++ticks; });
  ASSERT_TRUE(timer);
  time.advance(0ms);
  EXPECT_EQ(ticks, 1);
  time.advance(999ms);
  EXPECT_EQ(ticks, 1);
  time.advance(1ms);
  EXPECT_EQ(ticks, 2);
  for (int i = 0; i < 3; ++i) time.advance(1s);
  EXPECT_EQ(ticks, 5);
  time.advance(3s);  // ticks that fall due while one still waits for its queue merge into it
  EXPECT_EQ(ticks, 6);
  timer->cancel();
  time.advance(5s);
  EXPECT_EQ(ticks, 6);
  EXPECT_FALSE(sched().startTimer(0s, KScheduler::mainQueue(), [] {}));
  EXPECT_FALSE(sched().startTimer(1s, nullptr, [] {}));
}

TEST(KScheduler, DispatchMainRunsAtOnceOnTheMainThreadAndQueuesFromElsewhere) {
  QStringList order;
  sched().dispatchMain([&] { order << "at once"; });
  EXPECT_EQ(order, QStringList{"at once"});
  std::atomic<bool> onMain{false};
  std::thread([&] { sched().dispatchMain([&] { onMain = MainQueue::isMainThread(); }); }).join();
  EXPECT_FALSE(onMain);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return onMain.load(); }, 30s));
}

TEST(KScheduler, AWaitOnTheMainThreadReturnsOnceTheBlockRan) {
  ManualTime time;
  std::atomic<bool> returned{false};
  bool ranOnMain = false;
  std::thread waiter([&] {
    const bool ok = sched().dispatchMainWait([&] { ranOnMain = MainQueue::isMainThread(); });
    returned = ok;
  });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return returned.load(); }, 30s));
  waiter.join();
  EXPECT_TRUE(ranOnMain);
  EXPECT_TRUE(time.errorLines().isEmpty());
}

TEST(KScheduler, AWaitOnABusyMainThreadGivesUpAtItsLimitLogsAndDropsTheBlock) {
  ManualTime time;
  std::atomic<int> answer{-1};
  std::atomic<bool> ran{false};
  std::thread waiter([&] { answer = sched().dispatchMainWait([&] { ran = true; }) ? 1 : 0; });
  // The main thread is "busy" (it does not pump); wait until the waiter armed its limit.
  for (int i = 0; i < 30000 && time.clock().pendingCalls() == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(time.clock().pendingCalls(), 1u);
  time.clock().advance(4999ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(answer.load(), -1);
  time.clock().advance(1ms);
  waiter.join();
  EXPECT_EQ(answer.load(), 0);
  ASSERT_EQ(time.errorLines().size(), 1);
  EXPECT_TRUE(time.errorLines().front().contains("gave up after 5000 ms"));
  MainQueue::shared()->pump();
  EXPECT_FALSE(ran) << "a dropped block would touch the waiter's stack";
}

TEST(KScheduler, TheMainThreadWaitingForAQueueIsAFault) {
  ManualTime time;
  auto queue = KScheduler::serialQueue(QStringLiteral("disk"));
  bool ran = false;
  sched().sync(queue, [&] { ran = true; });
  EXPECT_TRUE(ran);
  ASSERT_EQ(time.faults().size(), 1);
  EXPECT_TRUE(time.faults().front().contains("\"disk\""));
  // From a background thread the same wait is ordinary.
  std::thread([&] { sched().sync(queue, [] {}); }).join();
  EXPECT_EQ(time.faults().size(), 1);
}

TEST(KScheduler, DelaysKeepTheirRemainingTimeAcrossAClockChange) {
  int ran = 0;
  {
    ManualTime first;
    sched().after(400ms, KScheduler::mainQueue(), [&] { ++ran; });
    first.advance(100ms);
  }
  // Back on the system clock for a moment, then a new manual clock: 300 ms are still to wait.
  ManualTime second;
  second.advance(290ms);
  EXPECT_EQ(ran, 0);
  second.advance(10ms);
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace skylark
