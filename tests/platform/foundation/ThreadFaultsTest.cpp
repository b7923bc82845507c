// The main thread's waits: a fault while it serves its event loop, none before the loop runs, on
// other threads, or inside the named allowance within its limit; and a planted wait aborts a test
// build.
#include "platform/foundation/ThreadFaults.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/RecordedFaults.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;

using testing::RecordedFaults;

// Runs `block` as a main-queue block, as the event loop runs one.
void onMainQueue(const std::function<void()>& block) {
  bool ran = false;
  MainQueue::shared()->async([&] {
    block();
    ran = true;
  });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return ran; }, 10s));
}

TEST(ThreadFaults, WhereTheMainThreadMayWait) {
  struct Case {
    const char* name;
    std::function<void(const std::shared_ptr<SerialQueue>&)> run;
    int faults;
  };
  const std::vector<Case> cases = {
      {"before the loop runs (start-up)", [](const auto& q) { q->sync([] {}); }, 0},
      {"in a main-queue block", [](const auto& q) { onMainQueue([q] { q->sync([] {}); }); }, 1},
      {"in a main-queue block, inside the quit's allowance",
       [](const auto& q) {
         onMainQueue([q] {
           ThreadFaults::Allowance quitting(QStringLiteral("quit"), 10s);
           q->sync([] {});
         });
       },
       0},
      {"on another thread while the main queue runs a block",
       [](const auto& q) { onMainQueue([q] { std::thread([q] { q->sync([] {}); }).join(); }); }, 0},
      {"an allowance over its limit",
       [](const auto& q) {
         onMainQueue([q] {
           ThreadFaults::Allowance quitting(QStringLiteral("quit"), 0ms);
           q->sync([] { std::this_thread::sleep_for(5ms); });
         });
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedFaults faults;
    auto queue = SerialQueue::create(QStringLiteral("db"));
    c.run(queue);
    EXPECT_EQ(faults.lines().size(), c.faults) << faults.lines().join(QLatin1Char('\n')).toStdString();
  }
}

TEST(ThreadFaults, TheFaultNamesTheQueueWaitedFor) {
  RecordedFaults faults;
  auto queue = SerialQueue::create(QStringLiteral("Data.db"));
  onMainQueue([queue] { queue->sync([] {}); });
  ASSERT_EQ(faults.lines().size(), 1);
  EXPECT_EQ(faults.lines()[0], QStringLiteral("The main thread waits for the queue \"Data.db\""));
}

// Nothing turns the faults on here: a test run is fatal by default, as a debug build is.
TEST(ThreadFaultsDeathTest, APlantedMainThreadWaitAbortsATestBuild) {
  if (qEnvironmentVariable("SKYLARK_THREAD_FAULTS") == QLatin1String("log")) GTEST_SKIP() << "SKYLARK_THREAD_FAULTS=log asked for";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_TRUE(ThreadFaults::fatal());
  EXPECT_DEATH(
      {
        auto queue = SerialQueue::create(QStringLiteral("planted"));
        onMainQueue([queue] { queue->sync([] {}); });
      },
      "The main thread waits for the queue \"planted\"");
}

}  // namespace
}  // namespace skylark
