// The main thread's waits: a fault while it serves its event loop, none before the loop runs, on
// other threads, or inside the named allowance within its limit; and a planted wait aborts a test
// build.
#include "platform/foundation/ThreadFaults.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <mutex>
#include <thread>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/RecordedFaults.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;

using testing::RecordedFaults;

void onMainQueue(const std::function<void()>& block) { ASSERT_TRUE(testing::runOnMainQueue(block)); }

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

// What is left of the allowances in force: the least of them, none spent below zero, and no
// bound at all outside one.
TEST(ThreadFaults, AnAllowanceSaysWhatIsLeftOfItAndOfThoseAroundIt) {
  EXPECT_EQ(ThreadFaults::Allowance::remaining(), std::chrono::milliseconds::max());
  {
    ThreadFaults::Allowance outer(QStringLiteral("outer"), 10s);
    EXPECT_LE(ThreadFaults::Allowance::remaining(), 10s);
    EXPECT_GT(ThreadFaults::Allowance::remaining(), 5s);
    {
      ThreadFaults::Allowance inner(QStringLiteral("inner"), 60s);
      EXPECT_LE(ThreadFaults::Allowance::remaining(), 10s) << "never more than the one around it";
    }
    {
      RecordedFaults faults;  // a spent one may be reported as it ends
      ThreadFaults::Allowance spent(QStringLiteral("spent"), 0ms);
      EXPECT_EQ(ThreadFaults::Allowance::remaining(), 0ms);
    }
  }
  EXPECT_EQ(ThreadFaults::Allowance::remaining(), std::chrono::milliseconds::max());
}

// What stderr receives while one lives.
class CapturedStderr {
 public:
  CapturedStderr() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    file_ = std::tmpfile();
    ::dup2(::fileno(file_), 2);
  }
  ~CapturedStderr() { restore(); }
  QString text() {
    restore();
    std::rewind(file_);
    QByteArray all;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) all.append(buffer, qsizetype(n));
    return QString::fromLocal8Bit(all);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

// The build a user runs: a fault is an error line with the stack that waited, once for each
// place however often that place waits, and the program goes on.
TEST(ThreadFaults, OutsideTestsAndDebugBuildsAFaultIsLoggedOncePerPlace) {
  struct Fatal {
    bool was = ThreadFaults::fatal();
    ~Fatal() { ThreadFaults::setFatal(was); }
  } restore;
  ThreadFaults::setFatal(false);
  auto queue = SerialQueue::create(QStringLiteral("often"));
  auto other = SerialQueue::create(QStringLiteral("elsewhere"));
  CapturedStderr err;
  for (int i = 0; i < 3; ++i) onMainQueue([queue] { queue->sync([] {}); });
  onMainQueue([other] { other->sync([] {}); });
  const QString text = err.text();
  EXPECT_EQ(text.count(QStringLiteral("The main thread waits for the queue \"often\"")), 1) << text.toStdString();
  EXPECT_EQ(text.count(QStringLiteral("The main thread waits for the queue \"elsewhere\"")), 1) << text.toStdString();
  EXPECT_GT(text.count(QLatin1Char('\n')), 6) << "each with its stack: " << text.toStdString();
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
