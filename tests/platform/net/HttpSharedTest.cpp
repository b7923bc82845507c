// The bandwidth budget on a fake clock, the header values the client reads, and a throttled
// transfer through the engine.
#include "platform/foundation/FakeClock.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/net/HttpEngine.h"
#include "platform/net/HttpErrors.h"
#include "platform/net/HttpHeaderValues.h"
#include "platform/net/HttpQueue.h"
#include "platform/net/HttpThrottle.h"

#include "TestHttpServer.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace skylark;
using namespace skylark::http;
using namespace std::chrono_literals;

namespace {

// The clock moves only when the test advances it, so window ends and wake-up times can be compared
// exactly. The steps build on one another: bytes counted in one window decide averages checked
// windows later, so a step cannot be moved or dropped alone.
TEST(HttpThrottle, TheWindowTheWakeUpAndTheReadLengths) {
  auto clock = std::make_shared<FakeClock>();
  HttpThrottle t(clock);
  EXPECT_FALSE(t.isThrottled());
  // Zero comes back here because no limit is set, but the same call also gives zero further down
  // once the budget is overspent, so the number alone does not say which of the two holds.
  EXPECT_EQ(t.maxUploadReadLength(), 0u);  // no maximum
  EXPECT_FALSE(t.mustWait());

  t.setMaxBandwidthPerSecond(1000);
  t.measure();  // the first window starts
  // A copy, so the later comparisons stay tied to the first window.
  const auto end = *t.windowEnd();
  t.countBytes(900);
  EXPECT_EQ(t.maxUploadReadLength(), 100u);  // the quarter, 250, would overshoot
  t.countBytes(600);                          // 1500 in the window
  t.measure();
  EXPECT_EQ(*t.wakeUp(), end + 500ms);  // half again the budget: half a second after the window
  EXPECT_TRUE(t.mustWait());
  // This call is itself what moves the wake-up time from end + 500 ms to end, so the first
  // wakeUp() check has to come before it.
  EXPECT_EQ(t.maxUploadReadLength(), 0u);
  EXPECT_EQ(*t.wakeUp(), end);  // moved back to the window's end
  clock->advance(1001ms);
  EXPECT_FALSE(t.mustWait());  // a new window
  // The window before last had ended when it was recorded, so only the last one stays.
  EXPECT_EQ(t.averagePerSecond(), 1500u);

  // Ten windows of 100 bytes push the 1500-byte one out of a history of at most six entries; were
  // it still counted, the average below would be above 100.
  for (int i = 0; i < 10; ++i) {
    t.countBytes(100);
    clock->advance(1001ms);
    t.measure();
    EXPECT_LE(t.historySize(), 6);
  }
  EXPECT_EQ(t.averagePerSecond(), 100u);
  clock->advance(1001ms);
  t.measure();  // an idle window empties the history
  EXPECT_EQ(t.historySize(), 1);
  EXPECT_EQ(t.averagePerSecond(), 0u);
}

TEST(HttpHeaderValues, DatesExpiryAndContentTypes) {
  const QDateTime full = QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
  EXPECT_EQ(dateFromRFC1123(QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT")), full);
  // The weekday and the seconds may both be left out; missing seconds count as 0.
  EXPECT_EQ(dateFromRFC1123(QStringLiteral("06 Nov 1994 08:49 GMT")), QDateTime(QDate(1994, 11, 6), QTime(8, 49), Qt::UTC));
  // 09:49:37 one hour ahead of UTC is 08:49:37 UTC, so the offset has to be subtracted.
  EXPECT_EQ(dateFromRFC1123(QStringLiteral("Sun, 06 Nov 1994 09:49:37 +0100")), full);
  // In turn: nothing, no date at all, a date without a time, the dashed form with a two-digit
  // year, and an unknown zone name. Each must give no date rather than a guess.
  for (const char* bad : {"", "yesterday", "Sun, 06 Nov 1994", "Sunday, 06-Nov-94 08:49:37 GMT", "06 Nov 1994 08:49:37 Mars"})
    EXPECT_FALSE(dateFromRFC1123(QString::fromLatin1(bad))) << bad;

  const QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
  EXPECT_EQ(expiryDate("public, MAX-AGE=3600", {}, 0, now), now.addSecs(3600));
  // A max-age of 0 gives way to the date in the second argument, even one long before now. With
  // neither, the third argument is the lifetime in seconds, and when that is 0 too there is no
  // expiry date.
  EXPECT_EQ(expiryDate("max-age=0", "Sun, 06 Nov 1994 08:49:37 GMT", 0, now), full);
  EXPECT_EQ(expiryDate({}, {}, 60, now), now.addSecs(60));
  EXPECT_FALSE(expiryDate("no-cache", {}, 0, now));

  struct Case {
    const char* value;
    const char* mime;
    const char* charset;
  } cases[] = {
      {"text/html; charset=UTF-8", "text/html", "UTF-8"},
      {"text/html", "text/html", ""},
      {"  text/plain ; Charset=ISO-8859-1", "text/plain", "ISO-8859-1"},
      {"text/plain; charset=\"utf-8\"", "text/plain", ""},
      {"text/plain; charset=no-such-set", "text/plain", ""},
      {"; charset=utf-8", "; charset=utf-8", ""},
  };
  // An empty expected charset means none was accepted: it was absent, in quotes or of an unknown
  // name. A value with nothing before its semicolon comes back whole as the type.
  for (const Case& c : cases) {
    const ContentType t = parseContentType(QString::fromLatin1(c.value));
    EXPECT_EQ(t.mimeType, QString::fromLatin1(c.mime)) << c.value;
    EXPECT_EQ(t.charset, QString::fromLatin1(c.charset)) << c.value;
  }
}

TEST(HttpThrottleOnTheEngine, AThrottledDownloadIsPacedAndArrivesWhole) {
  SKYLARK_REQUIRE_SERVERS();
  TestHttpServer server;
  ASSERT_TRUE(server.start({}));
  auto throttle = std::make_shared<HttpThrottle>(Clock::system());
  throttle->setMaxBandwidthPerSecond(100 * 1024);
  HttpEngine::Options options;
  options.throttle = throttle;
  auto engine = HttpEngine::create(options);
  HttpRequestSpec s;
  s.url = server.url(QStringLiteral("http"), QStringLiteral("/file?n=250000"));
  const HttpResult r = engine->start(s)->wait(60s);
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  ASSERT_EQ(r.body.size(), 250000);
  // 251 does not divide a power of two, so a lost or repeated block shows: 1024 missing bytes
  // would shift the pattern by 20.
  for (int i = 0; i < r.body.size(); ++i)
    if (r.body[i] != char(i % 251)) FAIL() << "byte " << i;
  // 250,000 bytes at 100 KiB a second fill more than two windows: the budget was spent and waited for.
  EXPECT_GT(throttle->waits(), 0u);
}

}  // namespace

namespace {

// Records what a queue reports. The callbacks capture a bare pointer to this object, so it must
// outlive them and stay at its address. The mutex guards events and last; queueFinished is atomic
// so that a test can poll it without the lock.
struct QueueRun {
  std::mutex mutex;
  QStringList events;
  std::atomic<int> queueFinished{0};
  HttpQueue::Totals last;
  HttpQueue::Delegate delegate() {
    HttpQueue::Delegate d;
    d.finished = [this](int id, const HttpResult&) { note(QStringLiteral("finished %1").arg(id)); };
    d.failed = [this](int id, const HttpResult& r) { note(QStringLiteral("failed %1 code %2").arg(id).arg(r.error.code)); };
    d.queueFinished = [this] {
      // Noted before the count goes up, so a test that sees queueFinished at 1 finds this event
      // already in the list.
      note(QStringLiteral("queue finished"));
      ++queueFinished;
    };
    d.progress = [this](const HttpQueue::Totals& t) {
      std::lock_guard lock(mutex);
      last = t;
    };
    return d;
  }
  void note(const QString& e) {
    std::lock_guard lock(mutex);
    events << e;
  }
};

class HttpQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(server.start({}));
    engine = HttpEngine::create();
  }
  HttpRequestSpec get(const QString& path) {
    HttpRequestSpec s;
    s.url = server.url(QStringLiteral("http"), path);
    return s;
  }
  TestHttpServer server;
  std::shared_ptr<HttpEngine> engine;
  std::shared_ptr<SerialQueue> owner = SerialQueue::create(QStringLiteral("queue.owner"));
  QueueRun run;
};

TEST_F(HttpQueueTest, CountsAndTotalsWithAndWithoutAccurateProgress) {
  auto units = HttpQueue::create(engine, owner, run.delegate());
  for (int i = 0; i < 3; ++i) units->add(get(QStringLiteral("/file?n=100")));
  // The queue holds its requests until go(), so these totals are read before anything moves.
  // Without accurate progress a request counts as 1 in each direction whatever its size: 3 here,
  // not 300 bytes.
  EXPECT_TRUE(units->suspended());
  EXPECT_EQ(units->totals().requests, 3);
  EXPECT_EQ(units->totals().toUpload, 3);
  EXPECT_EQ(units->totals().toDownload, 3);
  units->go();
  ASSERT_TRUE(skylark::testing::waitFor([&] { return run.queueFinished.load() == 1; }));
  EXPECT_EQ(units->totals().downloaded, 3);

  QueueRun accurateRun;
  auto accurate = HttpQueue::create(engine, owner, accurateRun.delegate());
  // Set before the requests are added. The totals are then in bytes, 1000 + 2000 = 3000, with one
  // HEAD for each request to learn its size.
  accurate->setShowAccurateProgress(true);
  accurate->add(get(QStringLiteral("/file?n=1000")));
  accurate->add(get(QStringLiteral("/file?n=2000")));
  EXPECT_EQ(accurate->totals().requests, 2);  // the size look-ups are not counted
  accurate->go();
  // Waits on the second recorder: the first one's count is already 1 and would end the wait at
  // once.
  ASSERT_TRUE(skylark::testing::waitFor([&] { return accurateRun.queueFinished.load() == 1; }));
  const HttpQueue::Totals t = accurate->totals();
  EXPECT_EQ(t.toDownload, 3000);
  EXPECT_EQ(t.downloaded, 3000);
  EXPECT_EQ(server.log().filter(QStringLiteral("HEAD /file")).size(), 2);
}

TEST_F(HttpQueueTest, TheFirstFailureCancelsTheRestAndTheQueueFinishesOnce) {
  auto queue = HttpQueue::create(engine, owner, run.delegate());
  const int first = queue->add(get(QStringLiteral("/cut?n=10")));
  queue->add(get(QStringLiteral("/hold")));
  queue->add(get(QStringLiteral("/hold")));
  queue->go();
  ASSERT_TRUE(skylark::testing::waitFor([&] { return run.queueFinished.load() == 1; }));
  std::lock_guard lock(run.mutex);
  // One failure, two cancellations and one finish make four; a second finish would be a fifth
  // event. The two cancellations may come in either order.
  ASSERT_EQ(run.events.size(), 4) << run.events.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(run.events[0], QStringLiteral("failed %1 code %2").arg(first).arg(kConnectionFailure));
  EXPECT_EQ(run.events.filter(QStringLiteral("code %1").arg(kCancelled)).size(), 2);
  EXPECT_EQ(run.events.last(), QStringLiteral("queue finished"));
  EXPECT_EQ(queue->totals().requests, 0);
}

}  // namespace
