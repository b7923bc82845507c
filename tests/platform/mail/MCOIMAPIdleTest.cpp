// IMAP IDLE against the loopback Dovecot: woken by new mail, interrupted from another thread,
// an early interrupt kept, mail above the last known UID returned at once, no IDLE on the
// trimmed server.
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MailError.h"

#include "ImapTestSupport.h"
#include "SessionTestSupport.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace skylark;
using namespace skylark::testing;

namespace {

using Clock = std::chrono::steady_clock;
const QString kInbox = QStringLiteral("INBOX");

// Waits (bounded) until the session has sent IDLE and the server accepted it.
class IdleWatch {
 public:
  ConnectionLogger logger() {
    return [this](void*, int type, const QByteArray& data) {
      if (type == ConnectionLogTypeReceived && data.contains("+ idling")) idling_.raise();
    };
  }
  bool waitIdling() { return idling_.wait(); }

 private:
  Latch idling_;
};

struct IdleRun {
  Error error;
  double seconds = 0;
};

// The longest an IDLE waits in these tests. A return in a third of it can only be an early
// one: the bound says which way the wait ended, not how fast (a loaded machine is slow).
constexpr int kIdleDelay = 60;
constexpr double kEarly = kIdleDelay / 3.0;

// Runs idle() on its own thread while `poke` runs once the IDLE is under way. The maximum
// delay is long, so an early return can only come from the poke.
IdleRun idleWith(MCOIMAPSession& session, IdleWatch& watch, uint32_t lastUid, const std::function<void()>& poke) {
  session.setMaximumIdleDelay(kIdleDelay);
  IdleRun run;
  std::thread t([&] {
    const auto start = Clock::now();
    run.error = session.idle(kInbox, lastUid);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  });
  if (watch.waitIdling()) {
    // The logger hears the server's continuation inside the command, a moment before the
    // session marks itself idling.
    EXPECT_TRUE(skylark::testing::waitFor([&] { return session.isIdling(); }));
    poke();
  } else {
    ADD_FAILURE() << "the server never accepted IDLE";
    session.interruptIdle();
  }
  t.join();
  return run;
}

TEST(MCOIMAPIdle, NewMailEndsTheWait) {
  SKYLARK_REQUIRE_SERVERS();
  IdleWatch watch;
  auto s = imapSession(31);
  s->setConnectionLogger(watch.logger());
  ASSERT_TRUE(s->setupIdle());
  auto writer = imapSession(31);
  const IdleRun run = idleWith(*s, watch, 0, [&] {
    uint32_t uid = 0;
    EXPECT_TRUE(writer->appendMessage(kInbox, imapTestMessage(QStringLiteral("wake")), 0, &uid).ok());
  });
  s->unsetupIdle();
  EXPECT_TRUE(run.error.ok()) << run.error.description.toStdString();
  EXPECT_LT(run.seconds, kEarly);
  uint32_t count = 0;
  EXPECT_TRUE(s->messageCount(kInbox, &count).ok());  // the session is usable after the IDLE
  EXPECT_GE(count, 1u);
}

TEST(MCOIMAPIdle, InterruptFromAnotherThread) {
  SKYLARK_REQUIRE_SERVERS();
  IdleWatch watch;
  auto s = imapSession(32);
  s->setConnectionLogger(watch.logger());
  ASSERT_TRUE(s->setupIdle());
  const IdleRun run = idleWith(*s, watch, 0, [&] { s->interruptIdle(); });
  EXPECT_TRUE(run.error.ok()) << run.error.description.toStdString();
  EXPECT_LT(run.seconds, kEarly);
  uint32_t count = 0;
  EXPECT_TRUE(s->messageCount(kInbox, &count).ok());
}

TEST(MCOIMAPIdle, EarlyInterruptAndMailAboveTheLastUidReturnAtOnce) {
  SKYLARK_REQUIRE_SERVERS();
  // A mailbox of its own: its new mail would end the interrupt test's IDLE running beside it.
  auto s = imapSession(234);
  s->setMaximumIdleDelay(kIdleDelay);
  ASSERT_TRUE(s->setupIdle());
  s->interruptIdle();  // before the wait: kept
  auto start = Clock::now();
  EXPECT_TRUE(s->idle(kInbox, 0).ok());
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), kEarly);

  uint32_t uid = 0;
  ASSERT_TRUE(s->appendMessage(kInbox, imapTestMessage(QStringLiteral("known")), 0, &uid).ok());
  ASSERT_TRUE(s->appendMessage(kInbox, imapTestMessage(QStringLiteral("above")), 0, &uid).ok());
  ASSERT_GT(uid, 1u);
  start = Clock::now();
  EXPECT_TRUE(s->idle(kInbox, uid - 1).ok());
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), kEarly);
}

TEST(MCOIMAPIdle, TrimmedServerHasNoIdle) {
  SKYLARK_REQUIRE_SERVERS();
  auto s = imapSession(32, TestServers::get().imapTrim);
  EXPECT_FALSE(s->setupIdle());
}

}  // namespace
