// The send pipeline against the loopback SMTP server: one table of the magic recipients, each
// with its final state, its class of failure and what the server received; a cancel that wins
// just before the gate and one refused after it; a wrong password never tried again by the
// timer; and a stalled server that holds only its own queue.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "AccountTestSupport.h"
#include "ConnectionTestSupport.h"
#include "accounts/ProviderModel.h"
#include "send/LocalController.h"
#include "send/OutboxScheduler.h"
#include "send/SmtpOutboxRoutes.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace OutboxState;
using testing::TestServers;
using testing::waitFor;

// The files the SMTP server recorded for this first recipient.
int received(const QString& recipient) {
  return int(QDir(TestServers::get().smtpSpool).entryList({recipient.toLower() + QStringLiteral("--*.json")}, QDir::Files).size());
}

// A route whose gate runs a step of the test's own first (a cancel arriving just before the terminator).
class GateHookRoutes final : public OutboxRoutes {
 public:
  GateHookRoutes(std::shared_ptr<OutboxRoutes> inner, std::function<void()> hook) : inner_(std::move(inner)), hook_(std::move(hook)) {}
  std::optional<OutboxRoute> routeFor(const OutboxRow& row, const LightModelPtr& lm) override {
    auto route = inner_->routeFor(row, lm);
    if (!route) return route;
    auto connect = route->connect;
    auto hook = hook_;
    route->connect = [connect, hook]() -> std::unique_ptr<OutboxLink> {
      struct Hooked final : OutboxLink {
        std::unique_ptr<OutboxLink> link;
        std::function<void()> hook;
        Error send(const QByteArray& d, std::function<bool()> gate, std::function<void(uint32_t, uint32_t)> p) override {
          return link->send(d, [this, gate] { hook(); return gate(); }, p);
        }
        void cancel() override { link->cancel(); }
      };
      auto h = std::make_unique<Hooked>();
      h->link = connect();
      h->hook = hook;
      return h;
    };
    return route;
  }

 private:
  std::shared_ptr<OutboxRoutes> inner_;
  std::function<void()> hook_;
};

struct Outbox {
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> db;
  std::shared_ptr<LocalController> store;
  std::shared_ptr<OutboxScheduler> scheduler;
  QHash<qint64, AccountModelPtr> accounts;

  explicit Outbox(QHash<qint64, AccountModelPtr> byRow, std::function<void(Outbox&)> hook = {}) : accounts(std::move(byRow)) {
    db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
    auto lookup = [this](qint64 id) -> AccountModelPtr { return accounts.value(id); };
    store = LocalController::create(db, dir.filePath(QStringLiteral("Messages")),
                                    {[lookup](qint64 id) -> AccountPtr { return lookup(id); }, {}});
    store->Load();
    OutboxScheduler::Ports ports;
    ports.store = store;
    std::shared_ptr<OutboxRoutes> routes = std::make_shared<SmtpOutboxRoutes>(lookup, 3);
    if (hook) routes = std::make_shared<GateHookRoutes>(routes, [this, hook] { hook(*this); });
    ports.routes = routes;
    scheduler = OutboxScheduler::create(ports);
    scheduler->start();
  }
  ~Outbox() { scheduler->stop(); }
  qint64 send(qint64 accRowId, const QString& to, const QString& text = QStringLiteral("Hello from the outbox.")) {
    OutgoingMessage m;
    m.accRowId = accRowId;
    m.identityAddress = accounts.value(accRowId)->mail();
    m.identityName = QStringLiteral("Tester");
    m.to = {MCOAddress::addressWithMailbox(to)};
    m.subject = QStringLiteral("Outbox test");
    m.text = text;
    const auto done = scheduler->enqueue(m, 0);
    EXPECT_TRUE(done.error.ok()) << done.error.description.toStdString();
    return done.rowid;
  }
  // The row's state; -1 once it is gone (sent and done).
  qint64 state(qint64 rowid) const {
    const auto r = store->row(rowid);
    return r ? r->state : -1;
  }
  bool settled(qint64 rowid) const {
    const auto r = store->row(rowid);
    return !r || r->state == kFailed || r->state == kCancelled || (r->state == kUnknown && r->failure == kFailureUnknown);
  }
};

AccountModelPtr smtpAccount(int user, int port = 0, const QString& password = {}) {
  auto account = accountstest::serverAccount(user);
  if (port) account->provider()->setSPort(port);
  if (!password.isNull()) {
    account->provider()->setSAuth(true);
    account->provider()->setSPswd(password);
  }
  return account;
}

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
  Outbox outbox({{1, smtpAccount(49)}}, [&](Outbox& o) {
    if (!cancelNow) return;
    // The user's cancel arrives while the last bytes are about to leave.
    for (const OutboxRow& r : o.store->rowsIn({kSending})) {
      if (o.scheduler->cancel(r.rowid)) cancelled = r.rowid;
    }
  });
  const QString to = accountstest::recipient(QStringLiteral("stall-data-cancelled"));
  const qint64 id = outbox.send(1, to);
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
  ASSERT_TRUE(waitFor([&] { return outbox.settled(second); })) << "the link's time-out ends the wait";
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
  ASSERT_TRUE(waitFor([&] { return outbox.settled(stalled); }));
}

}  // namespace
}  // namespace skylark
