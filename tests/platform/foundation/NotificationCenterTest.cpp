// The notification centre: matching, delivery on the observer's queue, removal during a post,
// tokens that stop queued deliveries, ordered asynchronous posts, and concurrent use.
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace skylark {
namespace {

using namespace std::chrono_literals;

// Exercises the centre through its three kinds of delivery: at once inside post() when the
// observer gave no queue, later on the observer's SerialQueue, and through postAsync(). A
// registration lasts as long as the Token that addObserver() returns, so the tests hold tokens in
// locals and drop them to unsubscribe. Blocks count into locals captured by reference, with
// atomics or a mutex where another thread may write. Before a count from a queue is checked, the
// test pumps the main queue or runs an empty sync() on the observer's queue.
struct Folder {
  int unread = 0;
};

TEST(NotificationCenter, DeliversOnTheObserversQueueOrAtOnceOnThePostersThread) {
  NotificationCenter center;
  auto queue = SerialQueue::create(QStringLiteral("observer"));
  auto folder = std::make_shared<Folder>();
  folder->unread = 7;
  std::atomic<int> queued{0};
  int atOnce = 0;
  auto onQueue = center.addObserver(QStringLiteral("FolderUnreadChanged"), queue, [&](const Notification& n) {
    const auto f = n.objectAs<Folder>();
    // A wrong queue, object or user info is not counted, so it shows up as the wait at the end of
    // the test timing out.
    if (queue->isCurrent() && f && f->unread == 7 && n.userInfo.value("k").toInt() == 3) ++queued;
  });
  auto inline_ = center.addObserver(QStringLiteral("FolderUnreadChanged"), nullptr, [&](const Notification& n) {
    atOnce += MainQueue::isMainThread() && !n.objectAs<int>();  // a wrong type gives nothing
  });
  center.post(Notification(QStringLiteral("FolderUnreadChanged"), folder, {{"k", 3}}));
  // Checked before anything is pumped, so the block must already have run inside post().
  EXPECT_EQ(atOnce, 1);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return queued.load() == 1; }, 30s));
}

TEST(NotificationCenter, MatchesByNameAndObject) {
  NotificationCenter center;
  auto x = std::make_shared<Folder>(), y = std::make_shared<Folder>();
  int anyA = 0, aOfX = 0, everything = 0;
  auto t1 = center.addObserver("A", nullptr, nullptr, [&](const Notification&) { ++anyA; });
  // Passing x.get() limits this observer to posts about x: "A" with y, "B" with x and "A" without
  // an object are passed over, which leaves 1.
  auto t2 = center.addObserver("A", x.get(), nullptr, [&](const Notification&) { ++aOfX; });
  // An empty name matches each posted name and a null object each object, so all four posts count
  // here, against three for t1.
  auto t3 = center.addObserver("", nullptr, nullptr, [&](const Notification&) { ++everything; });
  center.post(Notification("A", x));
  center.post(Notification("A", y));
  center.post(Notification("B", x));
  center.post(Notification("A"));
  EXPECT_EQ(anyA, 3);
  EXPECT_EQ(aOfX, 1);
  EXPECT_EQ(everything, 4);
}

TEST(NotificationCenter, ObserversAddedOrRemovedDuringAPost) {
  NotificationCenter center;
  int first = 0, second = 0, added = 0;
  // Declared ahead of the first observer because its block refers to them, and the registrations
  // are only filled in afterwards.
  NotificationCenter::Token secondToken, addedToken, selfToken;
  auto firstToken = center.addObserver("N", nullptr, [&](const Notification&) {
    ++first;
    secondToken.reset();  // removed mid-post: not called any more
    // The check keeps the second post from registering another observer; that post reaches the one
    // added here, so added ends at 1.
    if (!addedToken) addedToken = center.addObserver("N", nullptr, [&](const Notification&) { ++added; });
  });
  // The expected 0 relies on observers being called in the order they were added: the first block
  // drops this token before its turn comes.
  secondToken = center.addObserver("N", nullptr, [&](const Notification&) { ++second; });
  int selfRemoving = 0;
  selfToken = center.addObserver("N", nullptr, [&](const Notification&) {
    ++selfRemoving;
    selfToken.reset();  // an observer may drop its own token while it runs
  });
  center.post(Notification("N"));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(added, 0);  // not registered when the post started
  EXPECT_EQ(selfRemoving, 1);
  center.post(Notification("N"));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(selfRemoving, 1);
}

TEST(NotificationCenter, TokenDroppedOnTheObserversQueueStopsDeliveriesQueuedThere) {
  NotificationCenter center;
  auto queue = SerialQueue::create(QStringLiteral("observer"));
  std::atomic<int> calls{0};
  NotificationCenter::Token token;
  token = center.addObserver("N", queue, [&](const Notification&) {
    ++calls;
    token.reset();  // on the observer's queue, with nine more deliveries queued behind
  });
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  // Parks the queue until all ten deliveries are waiting. Without it the first delivery could drop
  // the token while the loop is still posting, and later posts would find no observer instead of
  // testing the queued ones.
  queue->async([opened] { opened.wait(); });
  for (int i = 0; i < 10; ++i) center.post(Notification("N"));
  gate.set_value();
  // Comes behind the ten deliveries, so by the time it returns each has run or been skipped and
  // the count is final.
  queue->sync([] {});
  EXPECT_EQ(calls.load(), 1);
}

TEST(NotificationCenter, AsynchronousPostsKeepTheirOrder) {
  NotificationCenter center;
  std::vector<int> order;
  std::mutex guard;
  auto token = center.addObserver("N", nullptr, [&](const Notification& n) {
    // Posts from the two loops may arrive on different threads, so the append and the size check
    // below share this mutex.
    std::lock_guard lock(guard);
    order.push_back(n.userInfo.value("i").toInt());
  });
  for (int i = 0; i < 100; ++i) center.postAsync(Notification("N", {{"i", i}}));
  auto layout = SerialQueue::create(QStringLiteral("layout"));
  for (int i = 100; i < 150; ++i) center.postAsync(Notification("N", {{"i", i}}), layout);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] {
    std::lock_guard lock(guard);
    return order.size() == 150;
  }, 30s));
  std::vector<int> first, second;
  // Order is expected within each group, not between them: 0, 100, 1, 101 is fine, 1 before 0 is
  // not.
  for (int i : order) (i < 100 ? first : second).push_back(i);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(first[i], i);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(second[i], 100 + i);
}

TEST(NotificationCenter, PostsAddsAndRemovalsFromManyThreads) {
  NotificationCenter center;
  auto queue = SerialQueue::create();
  std::atomic<int> delivered{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      while (!stop) center.post(Notification("N"));
    });
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // One thread in three registers with the queue, so removal races with queued deliveries as
        // well as with inline ones. The token dies at the end of each pass.
        auto token = center.addObserver("N", t == 0 ? std::shared_ptr<DispatchQueue>(queue) : nullptr,
                                        [&](const Notification&) { ++delivered; });
        std::this_thread::yield();
      }
    });
  // Threads 3 to 5 end by themselves. The posters, 0 to 2, loop until stop is set, so joining them
  // first would hang.
  for (int t = 3; t < 6; ++t) threads[t].join();
  stop = true;
  for (int t = 0; t < 3; ++t) threads[t].join();
  // Lets deliveries queued by the last posts run or be skipped before the count is taken as
  // settled.
  queue->sync([] {});
  // Every token is gone: nothing is delivered any more.
  const int settled = delivered.load();
  center.post(Notification("N"));
  queue->sync([] {});
  EXPECT_EQ(delivered.load(), settled);
}

TEST(NotificationCenter, DefaultCenterIsShared) {
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

}  // namespace
}  // namespace skylark
