// The send pipeline against the loopback SMTP server: one table of the magic recipients, each
// with its final state, its class of failure and what the server received; a cancel that wins
// just before the gate and one refused after it; a wrong password never tried again by the
// timer; a stalled server that holds only its own queue; and a message with a follow-up to record
// (a reply's mark) whose row stays "sent" until that is recorded. The links wait for answers as
// long as the program's do: a stalled server's wait is ended by the test once it has seen the
// state it waits for, never by a short time-out that a slow answer on a loaded machine would also hit.
#include <gtest/gtest.h>

#include "OutboxTestSupport.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace OutboxState;
using namespace outboxtest;
using testing::TestServers;
using testing::waitFor;

struct MagicCase {
  const char* prefix;
  qint64 state;    // -1: sent, the row gone
  qint64 failure;
  int received;    // messages the server recorded
  int bodyKb = 0;  // a larger body, so that a link dropped in the data breaks before the gate
};

TEST(OutboxSendTest, EachMagicRecipientEndsInItsStateWithWhatTheServerGot) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  Outbox outbox({{1, smtpAccount(47)}});
  const MagicCase cases[] = {
      {"plain", -1, kFailureNone, 1},
      {"reject-rcpt", kFailed, kFailurePermanent, 0},
      {"defer-rcpt", kFailed, kFailureTemporary, 0},
      {"reject-data", kFailed, kFailurePermanent, 0},
      {"drop-data", kFailed, kFailureTemporary, 0, 8192},
      {"fail-421", kFailed, kFailureTemporary, 0},
      // The server has it, the answer never came: never failed, never sent again by itself.
      {"lost-reply", kUnknown, kFailureUnknown, 1},
  };
  for (const MagicCase& c : cases) {
    const QString to = accountstest::recipient(QString::fromLatin1(c.prefix));
    const qint64 id = c.bodyKb ? outbox.send(1, to, QString(c.bodyKb * 1024, QLatin1Char('d'))) : outbox.send(1, to);
    ASSERT_TRUE(waitFor([&] { return outbox.settled(id); })) << c.prefix << " stays " << outbox.state(id);
    EXPECT_EQ(outbox.state(id), c.state) << c.prefix;
    if (const auto r = outbox.store->row(id)) {
      EXPECT_EQ(r->failure, c.failure) << c.prefix;
      EXPECT_EQ(r->attempts, 1) << c.prefix;
      if (c.failure == kFailureTemporary) {
        EXPECT_GT(r->sendAfter, outbox.scheduler->now() + 60) << c.prefix << " waits for its backoff";
      }
      if (c.failure == kFailurePermanent) {
        EXPECT_FALSE(r->error.isEmpty()) << c.prefix << " keeps the server's words";
      }
      EXPECT_TRUE(outbox.store->readSpool(id)) << c.prefix << ": the message is kept";
    }
    EXPECT_EQ(received(to), c.received) << c.prefix;
  }
}

TEST(OutboxSendTest, AMessageAboveTheServersSizeIsRefusedAtMailFromWithoutItsData) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  Outbox outbox({{1, smtpAccount(48, TestServers::get().smtpSmall)}});
  const QString to = accountstest::recipient(QStringLiteral("size"));
  const qint64 id = outbox.send(1, to, QString(1200 * 1024, QLatin1Char('x')));
  ASSERT_TRUE(waitFor([&] { return outbox.settled(id); }));
  const auto r = outbox.store->row(id);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, kFailed);
  EXPECT_EQ(r->failure, kFailurePermanent);
  EXPECT_TRUE(r->error.startsWith(QStringLiteral("552"))) << r->error.toStdString();
  EXPECT_EQ(received(to), 0);
  // A small one goes out on the same server.
  const QString small = accountstest::recipient(QStringLiteral("size-small"));
  const qint64 ok = outbox.send(1, small);
  ASSERT_TRUE(waitFor([&] { return outbox.settled(ok); }));
  EXPECT_EQ(outbox.state(ok), -1);
  EXPECT_EQ(received(small), 1);
}

TEST(OutboxSendTest, ACancelJustBeforeTheGateWinsAndOneAfterItIsRefused) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  std::atomic<qint64> cancelled{-1};
  std::atomic<bool> cancelNow{true};
  testing::Latch cancelTried;
  Outbox outbox({{1, smtpAccount(49)}}, [&](Outbox& o) {
    if (!cancelNow) return;
    // The user's cancel arrives while the last bytes are about to leave.
    for (const OutboxRow& r : o.store->rowsIn({kSending})) {
      if (o.scheduler->cancel(r.rowid)) cancelled = r.rowid;
    }
    cancelTried.raise();
  });
  const QString to = accountstest::recipient(QStringLiteral("stall-data-cancelled"));
  const qint64 id = outbox.send(1, to);
  // The row reads cancelled inside the cancel, before the step at the gate has its answer.
  ASSERT_TRUE(cancelTried.wait()) << "the gate was never reached";
  ASSERT_TRUE(waitFor([&] { return outbox.settled(id); }));
  EXPECT_EQ(cancelled.load(), id);
  EXPECT_EQ(outbox.state(id), kCancelled);
  EXPECT_EQ(received(to), 0);

  // Past the gate the stalled server may take it: the cancel is refused and the row says why.
  cancelNow = false;
  const QString late = accountstest::recipient(QStringLiteral("stall-data-late"));
  const qint64 second = outbox.send(1, late);
  ASSERT_TRUE(waitFor([&] { return outbox.state(second) == kUnknown; }));
  QString why;
  EXPECT_FALSE(outbox.scheduler->cancel(second, &why));
  EXPECT_EQ(why, OutboxScheduler::tooLateText());
  EXPECT_EQ(outbox.store->row(second)->failure, kFailureNone) << "still waiting for the answer";
  // The link's end (a time-out, the user's quit) ends the wait; its answer may yet have come.
  outbox.routes->endLinks();
  ASSERT_TRUE(waitFor([&] { return outbox.settled(second); }));
  EXPECT_EQ(outbox.state(second), kUnknown);
  EXPECT_EQ(outbox.store->row(second)->failure, kFailureUnknown);
}

TEST(OutboxSendTest, AWrongPasswordWaitsAndIsNeverTriedAgainByTheTimer) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  Outbox outbox({{1, smtpAccount(50, 0, QStringLiteral("not-the-password"))}, {2, smtpAccount(51)}});
  const qint64 id = outbox.send(1, accountstest::recipient(QStringLiteral("password")));
  ASSERT_TRUE(waitFor([&] { return outbox.settled(id); }));
  EXPECT_EQ(outbox.state(id), kFailed);
  EXPECT_EQ(outbox.store->row(id)->failure, kFailurePermanent);
  // The redo timer's wake-up, then a message of another account: once that one is through, the
  // wake-up has been handled.
  outbox.scheduler->wake();
  const QString marker = accountstest::recipient(QStringLiteral("password-marker"));
  const qint64 after = outbox.send(2, marker);
  ASSERT_TRUE(waitFor([&] { return outbox.settled(after); }));
  EXPECT_EQ(received(marker), 1);
  EXPECT_EQ(outbox.store->row(id)->attempts, 1) << "no second log-in with the refused password";
  EXPECT_EQ(outbox.state(id), kFailed);
}

TEST(OutboxSendTest, AStalledServerHoldsOnlyItsOwnQueue) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  Outbox outbox({{1, smtpAccount(52)}, {2, smtpAccount(53, TestServers::get().smtpSmall)}});
  const qint64 stalled = outbox.send(1, accountstest::recipient(QStringLiteral("stall-data-queue")));
  ASSERT_TRUE(waitFor([&] { return outbox.state(stalled) == kUnknown; })) << "the first server took the data and stalls";
  const QString to = accountstest::recipient(QStringLiteral("other-server"));
  const qint64 other = outbox.send(2, to);
  ASSERT_TRUE(waitFor([&] { return outbox.state(other) == -1; }));
  EXPECT_EQ(received(to), 1);
  EXPECT_EQ(outbox.state(stalled), kUnknown) << "still waiting for its answer meanwhile";
  EXPECT_EQ(outbox.store->row(stalled)->failure, kFailureNone);
  outbox.routes->endLinks();
  ASSERT_TRUE(waitFor([&] { return outbox.settled(stalled); }));
  EXPECT_EQ(outbox.store->row(stalled)->failure, kFailureUnknown);
}

// Events whose every message has a follow-up; each asked for is held until the test tells it.
class HeldFollowUps final : public OutboxEvents {
 public:
  std::mutex mutex;
  QList<std::function<void()>> held;
  bool followsUp(const LightModelPtr&) override { return true; }
  void followUp(const LightModelPtr&, std::function<void()> recorded) override {
    std::lock_guard lock(mutex);
    held << std::move(recorded);
  }
  qsizetype asked() {
    std::lock_guard lock(mutex);
    return held.size();
  }
};

// Without a copy in Sent the row of a message with a follow-up is not deleted in the answer's
// commit: it stays "sent" until the follow-up is recorded, and goes then, one commit more.
TEST(OutboxSendTest, ARowWithAFollowUpStaysSentUntilItIsRecordedThenGoesInOneCommitMore) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  auto events = std::make_shared<HeldFollowUps>();
  Outbox outbox({{1, smtpAccount(48)}}, {}, {}, events);
  const QString to = accountstest::recipient(QStringLiteral("follow-up-alone"));
  const qint64 before = outbox.store->commits();
  const qint64 id = outbox.send(1, to);
  ASSERT_TRUE(waitFor([&] { return events->asked() == 1 && outbox.scheduler->running() == 0; }));
  EXPECT_EQ(outbox.state(id), kSent) << "kept until the follow-up is recorded";
  EXPECT_EQ(outbox.store->commits() - before, 3) << "the enqueue, the gate, the answer";
  EXPECT_EQ(received(to), 1);
  std::function<void()> recorded;
  {
    std::lock_guard lock(events->mutex);
    recorded = events->held.takeFirst();
  }
  recorded();
  ASSERT_TRUE(waitFor([&] { return outbox.state(id) == -1; }));
  EXPECT_EQ(outbox.store->commits() - before, 4);
  EXPECT_EQ(events->asked(), 0) << "asked once";
  EXPECT_EQ(received(to), 1);
}

}  // namespace
}  // namespace skylark
