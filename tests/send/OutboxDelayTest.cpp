// The send delay is a due time, not a sleeping thread: on a manual clock a delayed message waits
// in 10 until its due time and then goes out; a cancel in the delay wins; a temporary failure
// comes back at its backoff.
#include <gtest/gtest.h>

#include "OutboxTestSupport.h"
#include "send/SmtpOutboxRoutes.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace OutboxState;
using testing::waitFor;

// A server that answers as told and counts what it took.
struct FakeServer {
  std::atomic<int> delivered{0};
  std::atomic<int> refuseWith{0};  // an SMTP code to answer instead of 250
};

class FakeRoutes final : public OutboxRoutes {
 public:
  explicit FakeRoutes(FakeServer& s) : server_(s) {}
  std::optional<OutboxRoute> routeFor(const OutboxRow&, const LightModelPtr&) override {
    OutboxRoute r;
    r.server = QStringLiteral("fake");
    FakeServer* s = &server_;
    r.connect = [s]() -> std::unique_ptr<OutboxLink> {
      return std::make_unique<outboxtest::ScriptedLink>([s](const QByteArray&, const std::function<bool()>& gate) {
        if (!gate()) return Error(QStringLiteral("com.skylark.mail"), 42, QStringLiteral("kept back"));
        if (const int code = s->refuseWith.load()) {
          Error e(QStringLiteral("com.skylark.mail"), 17, QStringLiteral("%1 try later").arg(code));
          e.userInfo.insert(QStringLiteral("smtpCode"), code);
          e.userInfo.insert(QStringLiteral("smtpClass"), code / 100);
          return withSmtpAnswer(e);
        }
        ++s->delivered;
        return Error();
      });
    };
    return r;
  }

 private:
  FakeServer& server_;
};

class OutboxDelayTest : public outboxtest::ClockedOutboxTest {
 public:
  FakeServer server;

  void SetUp() override {
    OutboxScheduler::Ports ports;
    ports.routes = std::make_shared<FakeRoutes>(server);
    open(ports);
  }
  qint64 enqueue(double delay) { return outbox->send(0, QStringLiteral("me@example.org"), QStringLiteral("you@example.org"), delay); }
};

TEST_F(OutboxDelayTest, ADelayedMessageWaitsForItsDueTimeWithoutAThread) {
  const qint64 id = enqueue(10);
  ASSERT_TRUE(waitFor([&] { return timerArmed(); }));
  EXPECT_EQ(state(id), kDelayed);
  clock->advance(std::chrono::seconds(9));
  EXPECT_EQ(state(id), kDelayed) << "nothing before the due time";
  EXPECT_EQ(server.delivered.load(), 0);
  clock->advance(std::chrono::seconds(2));
  ASSERT_TRUE(waitFor([&] { return state(id) == -1; }));
  EXPECT_EQ(server.delivered.load(), 1);
}

TEST_F(OutboxDelayTest, ACancelInTheDelayWinsAndNothingGoesOut) {
  const qint64 id = enqueue(10);
  ASSERT_TRUE(waitFor([&] { return timerArmed(); }));
  EXPECT_TRUE(scheduler->cancel(id));
  clock->advance(std::chrono::seconds(20));
  scheduler->wake();
  const qint64 marker = enqueue(0);  // handled after the wake-up: the moment has passed
  ASSERT_TRUE(waitFor([&] { return state(marker) == -1; }));
  EXPECT_EQ(state(id), kCancelled);
  EXPECT_EQ(server.delivered.load(), 1) << "only the marker";
}

TEST_F(OutboxDelayTest, ATemporaryRefusalComesBackAtItsBackoff) {
  server.refuseWith = 451;
  const qint64 id = enqueue(0);
  ASSERT_TRUE(waitFor([&] { return state(id) == kFailed && timerArmed(); }));
  EXPECT_EQ(store->row(id)->failure, kFailureTemporary);
  server.refuseWith = 0;
  clock->advance(std::chrono::seconds(int(OutboxScheduler::backoffSeconds(1)) - 5));
  EXPECT_EQ(state(id), kFailed);
  clock->advance(std::chrono::seconds(10));
  ASSERT_TRUE(waitFor([&] { return state(id) == -1; }));
  EXPECT_EQ(server.delivered.load(), 1);
  EXPECT_EQ(OutboxScheduler::backoffSeconds(7), 3600.0);
}

}  // namespace
}  // namespace skylark
