// Serial and concurrent queues: order, sync semantics, the current-queue marker, lifetime, and
// syncs across many queues on a tiny pool.
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/RecordedFaults.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace skylark {
namespace {

using namespace std::chrono_literals;

// Waits (keeping the main queue running) for a count; generous, it only guards against hangs.
bool waitFor(const std::atomic<int>& counter, int target) {
  // Accepts a counter past the target, so a count that jumps over it between two checks still ends
  // the wait.
  return MainQueue::shared()->pumpUntil([&] { return counter.load() >= target; }, 30s);
}

TEST(SerialQueue, KeepsOrderAndRunsOneAtATimeUnderContention) {
  auto queue = SerialQueue::create(QStringLiteral("contended"));
  constexpr int kThreads = 8, kPerThread = 1500;
  std::vector<std::pair<int, int>> seen;  // touched only by the queue's blocks
  std::atomic<int> inside{0}, overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // t and i are captured by value because a block queued with async() may run after this
        // pass of the loop is over.
        auto block = [&, t, i] {
          // If two blocks ran together, the second would find inside at 1 and count an overlap.
          if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
          seen.emplace_back(t, i);
          inside.fetch_sub(1);
        };
        // True for i = 99, 199 and so on up to 1499, so 15 of each thread's 1500 blocks go through
        // sync().
        if (i % 100 == 99) queue->sync(block);  // syncs interleave with the asyncs
        else queue->async(block);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The threads are joined, so nothing new arrives; this waits for the asyncs still pending, after
  // which seen can be read without a lock.
  queue->sync([] {});
  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
  std::vector<int> next(kThreads, 0);
  // Order holds for each posting thread, not between threads. next[t] is the index due from thread
  // t: (0,0), (1,0), (0,1) passes, while (0,1) ahead of (0,0) fails.
  for (auto [t, i] : seen) {
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
  }
}

TEST(SerialQueue, SyncRunsAfterEarlierBlocksAndOnTheCallersThread) {
  auto queue = SerialQueue::create();
  // A plain int is enough: the blocks that touch it run one after another, and sync() puts them
  // before the reads here.
  int counter = 0;
  for (int i = 0; i < 200; ++i) queue->async([&] { ++counter; });
  std::thread::id ranOn;
  int seenInSync = -1;
  queue->sync([&] {
    seenInSync = counter;
    ranOn = std::this_thread::get_id();
  });
  EXPECT_EQ(seenInSync, 200);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(queue->syncResult([&] { return counter * 2; }), 400);
}

TEST(SerialQueue, SyncOntoOwnQueueRunsInlineAndMarkersNest) {
  auto outer = SerialQueue::create(QStringLiteral("outer"));
  auto inner = SerialQueue::create(QStringLiteral("inner"));
  QStringList steps;
  std::promise<void> done;
  outer->async([&] {
    EXPECT_TRUE(outer->isCurrent());
    EXPECT_FALSE(inner->isCurrent());
    outer->sync([&] { steps << QStringLiteral("inline"); });  // would deadlock if queued
    inner->sync([&] {
      EXPECT_TRUE(inner->isCurrent());
      EXPECT_TRUE(outer->isCurrent());  // this thread still holds outer
      // current() names the innermost queue, while isCurrent() is true for both queues this thread
      // holds.
      EXPECT_EQ(DispatchQueue::current(), inner.get());
      // outer is held further up this same thread, so this has to run inline too; queued, it would
      // wait for the block that is waiting for it.
      outer->sync([&] { steps << QStringLiteral("back on outer"); });
    });
    EXPECT_EQ(DispatchQueue::current(), outer.get());
    steps << QStringLiteral("after");
    done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(steps, (QStringList{"inline", "back on outer", "after"}));
  // The marker belongs to the thread that runs the block, so this holds even while that block is
  // still returning.
  EXPECT_FALSE(outer->isCurrent());
}

TEST(SerialQueue, ManyQueuesSyncingOntoEachOtherDoNotExhaustATinyPool) {
  ThreadPool pool(2);
  {
    constexpr int kQueues = 300;
    std::vector<std::shared_ptr<SerialQueue>> queues;
    for (int i = 0; i < kQueues; ++i) queues.push_back(SerialQueue::create({}, QueuePriority::Default, &pool));
    std::atomic<int> finished{0};
    std::atomic<int> innerRuns{0};
    // Every block syncs onto later queues only (no cycle), each of which syncs further on:
    // with one worker per block this would need far more than two workers.
    std::function<void(int, int)> chain = [&](int index, int depth) {
      innerRuns.fetch_add(1);
      if (depth == 0) return;
      for (int step = 1; step <= 2; ++step) {
        // Steps of 7 and 14 only go upwards, so blocks cannot wait for one another in a ring. From
        // index 0 the chain reaches 7 and 14, then 14 and 21 from the one, 21 and 28 from the
        // other.
        const int next = index + step * 7;
        if (next < kQueues) queues[next]->sync([&, next, depth] { chain(next, depth - 1); });
      }
    };
    for (int round = 0; round < 3; ++round)
      for (int i = 0; i < kQueues; ++i)
        queues[i]->async([&, i] {
          chain(i, 3);
          finished.fetch_add(1);
        });
    // The blocks refer to chain, queues and the counters on this stack frame, so they must all be
    // finished before the scope closes.
    ASSERT_TRUE(waitFor(finished, 3 * kQueues)) << "deadlocked at " << finished.load();
    // Chains of depth 3 from low indexes make 1 + 2 + 4 + 8 = 15 runs each, so a total above 900
    // shows that the nested syncs ran and not just the outer blocks.
    EXPECT_GT(innerRuns.load(), 3 * kQueues);
  }  // queues first, then the pool
}

TEST(SerialQueue, DroppedQueueStillRunsItsBlocksInOrderThenGoes) {
  std::weak_ptr<SerialQueue> weak;
  std::vector<int> order;
  std::atomic<int> ran{0};
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  {
    auto queue = SerialQueue::create();
    weak = queue;
    // Holds the queue so that the 50 blocks are still pending when the last outside reference to
    // it goes.
    queue->async([opened] { opened.wait(); });
    for (int i = 0; i < 50; ++i)
      queue->async([&, i] {
        order.push_back(i);
        ran.fetch_add(1);
      });
  }
  gate.set_value();
  ASSERT_TRUE(waitFor(ran, 50));
  // ran reaches 50 inside the last block, while the queue may still be alive, so its end needs a
  // wait of its own.
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return weak.expired(); }, 30s));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, ABlockThatThrowsDoesNotStopTheQueue) {
  QStringList faults;
  bool after = false;
  {
    testing::RecordedFaults recorded;
    auto queue = SerialQueue::create(QStringLiteral("throwing"));
    queue->async([] { throw std::runtime_error("broken block"); });
    queue->async([&] { after = true; });
    // Queued behind both blocks, so the fault is recorded and after is set before either is read.
    queue->sync([] {});
    faults = recorded.lines();
  }
  EXPECT_TRUE(after);
  // Nobody waited for the block: its failure is a fault, never work taken for done.
  ASSERT_EQ(faults.size(), 1);
  EXPECT_TRUE(faults[0].contains(QStringLiteral("throwing"))) << faults[0].toStdString();
  EXPECT_TRUE(faults[0].contains(QStringLiteral("broken block"))) << faults[0].toStdString();
}

TEST(SerialQueue, WhatASyncBlockThrowsReachesItsCallerAndTheQueueGoesOn) {
  auto queue = SerialQueue::create();
  EXPECT_THROW(queue->sync([] { throw std::runtime_error("caller's"); }), std::runtime_error);
  bool after = false;
  queue->sync([&] { after = true; });
  EXPECT_TRUE(after);
}

TEST(ThreadPool, ATaskThatThrowsIsAFault) {
  QStringList faults;
  {
    testing::RecordedFaults recorded;
    {
      ThreadPool pool(1);
      // An int carries no what() text, so the fault can only speak of an unknown exception.
      pool.submit(QueuePriority::Default, [] { throw 42; });
    }  // the pool runs what was submitted before it goes
    faults = recorded.lines();
  }
  ASSERT_EQ(faults.size(), 1);
  EXPECT_TRUE(faults[0].contains(QStringLiteral("unknown exception"))) << faults[0].toStdString();
}

TEST(ThreadPool, HigherPrioritiesRunFirstWhenWorkersAreBusy) {
  QStringList order;  // appended by the single worker only
  {
    ThreadPool pool(1);
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // Keeps the only worker busy until the gate opens, so the three later tasks are all waiting
    // when it chooses. They arrive as background, low, high and must run as high, low, background.
    pool.submit(QueuePriority::Default, [opened] { opened.wait(); });
    // The block is given to the queue, not to the pool, so this also checks that a queue's
    // priority reaches the pool.
    auto background = SerialQueue::create(QStringLiteral("bg"), QueuePriority::Background, &pool);
    auto high = SerialQueue::create(QStringLiteral("high"), QueuePriority::High, &pool);
    background->async([&] { order << QStringLiteral("background"); });
    pool.submit(QueuePriority::Low, [&] { order << QStringLiteral("low"); });
    high->async([&] { order << QStringLiteral("high"); });
    gate.set_value();
  }  // the pool runs what was submitted before it goes
  EXPECT_EQ(order, (QStringList{"high", "low", "background"}));
}

TEST(ConcurrentQueue, WidthLimitsBlocksRunningAtOnce) {
  auto queue = ConcurrentQueue::create(QStringLiteral("disk"), QueuePriority::Default, 2);
  std::atomic<int> running{0}, most{0}, done{0};
  for (int i = 0; i < 40; ++i)
    queue->async([&] {
      const int now = running.fetch_add(1) + 1;
      int seen = most.load();
      // A failed exchange reloads seen, so the loop ends once most is at least now: with most at 1
      // and now at 2 it stores 2, and if another block got there first it stops.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::yield();
      running.fetch_sub(1);
      done.fetch_add(1);
    });
  ASSERT_TRUE(waitFor(done, 40));
  EXPECT_LE(most.load(), 2);
  // Only 1 is required from below, because whether two blocks overlap depends on scheduling.
  EXPECT_GE(most.load(), 1);
}

TEST(ConcurrentQueue, GlobalQueuesMarkTheirBlocks) {
  for (QueuePriority priority : {QueuePriority::High, QueuePriority::Background}) {
    const auto& queue = ConcurrentQueue::global(priority);
    std::atomic<int> ok{0};
    // 0 means "not run yet", so a failed check stores -1: the wait still ends and the comparison
    // below reports it.
    queue->async([&] { ok = queue->isCurrent() && !MainQueue::isMainThread() ? 1 : -1; });
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return ok.load() != 0; }, 30s));
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(queue->priority(), priority);
  }
}

}  // namespace
}  // namespace skylark
