// The outbox at quit and at the answer's record, against the loopback SMTP server: a quit before
// the gate puts the message back in the queue and the next start sends it once; a quit past the
// gate waits for the server's held answer and records it (one delivery, nothing to ask at the
// next start); a record that Local.db refuses at the 250 is shown in the row and logged with the
// database's words, never told "sent".
#include <gtest/gtest.h>

#include <QDir>

#include "OutboxTestSupport.h"
#include "core/LogSink.h"
#include "store/DbConnection.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace OutboxState;
using namespace outboxtest;
using testing::Latch;
using testing::waitFor;

// Events that keep what the user was told.
class ToldEvents final : public OutboxEvents {
 public:
  void sent(const LightModelPtr& m) override {
    std::lock_guard lock(mutex);
    sentRows << (m ? m->rowid() : 0);
  }
  void failed(const LightModelPtr& m, const QString& text) override {
    std::lock_guard lock(mutex);
    failures << qMakePair(m ? m->rowid() : 0, text);
  }
  std::mutex mutex;
  QList<qint64> sentRows;
  QList<QPair<qint64, QString>> failures;
};

// One run of the program's outbox over a Local.db that outlives it, as a start and a quit see it.
struct OutboxRun {
  std::shared_ptr<DbQuill> db;
  std::shared_ptr<LocalController> store;
  std::shared_ptr<TestRoutes> routes;
  std::shared_ptr<OutboxScheduler> scheduler;
  std::shared_ptr<ToldEvents> events = std::make_shared<ToldEvents>();
  LocalController::StartUp startUp;
  AccountModelPtr account;

  OutboxRun(const QString& folder, AccountModelPtr sender, std::function<void()> atGate = {}) : account(std::move(sender)) {
    db = DbQuill::initWithName(QStringLiteral("Local"), folder, false);
    StoreSchema::InitLocalDb(*db);
    auto lookup = [a = account](qint64 id) -> AccountModelPtr { return id == 1 ? a : nullptr; };
    store = LocalController::create(db, folder + QStringLiteral("/Messages"), {[lookup](qint64 id) -> AccountPtr { return lookup(id); }, {}});
    startUp = store->Load();
    routes = std::make_shared<TestRoutes>(std::make_shared<SmtpOutboxRoutes>(lookup), std::move(atGate));
    OutboxScheduler::Ports ports;
    ports.store = store;
    ports.routes = routes;
    ports.events = events;
    scheduler = OutboxScheduler::create(ports);
    scheduler->start();
  }
  // The quit as the program's ends it: what is on the wire ends, the outbox drains, the file closes.
  ~OutboxRun() {
    scheduler->finish(std::chrono::milliseconds(0), {});
    EXPECT_TRUE(scheduler->drain(std::chrono::seconds(10)));
    EXPECT_TRUE(db->CloseDb().ok());
  }
  qint64 send(const QString& to) {
    const auto done = scheduler->enqueue(testMessage(1, account->mail(), to), 0);
    EXPECT_TRUE(done.error.ok()) << done.error.description.toStdString();
    return done.rowid;
  }
  qint64 state(qint64 id) const { return stateOf(*store, id); }
  // The quit's first step, waited for as the delegate's event loop waits for it.
  bool finish(std::chrono::milliseconds wait) {
    auto done = std::make_shared<Latch>();
    scheduler->finish(wait, [done] { done->raise(); });
    return done->wait(wait + testing::kWaitBound);
  }
};

class OutboxQuitTest : public ::testing::Test {
 public:
  accountstest::AccountEnv env;
  QTemporaryDir dir;
  AccountModelPtr account = smtpAccount(118);
};

TEST_F(OutboxQuitTest, AQuitBeforeTheGateLeavesTheMessageQueuedAndTheNextStartSendsItOnce) {
  SKYLARK_REQUIRE_SERVERS();
  const QString to = accountstest::recipient(QStringLiteral("quit-before-gate"));
  qint64 id = 0;
  {
    Latch atGate, quitDone;
    OutboxRun run(dir.path(), account, [&] {
      // The data is out but for its terminator: the user quits now.
      atGate.raise();
      EXPECT_TRUE(quitDone.wait());
    });
    id = run.send(to);
    ASSERT_TRUE(atGate.wait()) << "the transfer never reached its gate";
    EXPECT_EQ(run.scheduler->transfers(), 1) << "the quit question counts the transfer on the wire";
    EXPECT_EQ(run.scheduler->transfers(true), 0) << "not committed yet";
    auto finished = std::make_shared<Latch>();
    run.scheduler->finish(std::chrono::seconds(30), [finished] { finished->raise(); });
    quitDone.raise();
    ASSERT_TRUE(finished->wait()) << "the transfer ended at once: its gate refused";
    EXPECT_EQ(run.state(id), kQueued) << "back in the queue for the next start";
    EXPECT_EQ(run.scheduler->transfers(), 0);
  }
  EXPECT_EQ(received(to), 0) << "the terminator never left";
  OutboxRun next(dir.path(), account);
  EXPECT_EQ(next.startUp.unknown, 0);
  ASSERT_TRUE(waitFor([&] { return next.state(id) == -1; })) << "sent at the next start";
  EXPECT_EQ(received(to), 1) << "once";
}

TEST_F(OutboxQuitTest, AQuitPastTheGateWaitsForTheHeldAnswerAndRecordsIt) {
  SKYLARK_REQUIRE_SERVERS();
  // The server holds its answer 10 s after the terminator (it scans what it takes).
  const QString to = accountstest::recipient(QStringLiteral("slow-data10-quit"));
  qint64 id = 0;
  {
    OutboxRun run(dir.path(), account);
    id = run.send(to);
    ASSERT_TRUE(waitFor([&] { return run.scheduler->transfers(true) == 1; })) << "the terminator went out";
    EXPECT_EQ(run.state(id), kUnknown);
    ASSERT_TRUE(run.finish(std::chrono::seconds(30))) << "the answer came within the quit's wait";
    EXPECT_EQ(run.state(id), -1) << "its record: sent, and nothing left to do";
    EXPECT_EQ(run.events->sentRows, QList<qint64>{id});
    EXPECT_TRUE(run.events->failures.isEmpty());
  }
  EXPECT_EQ(received(to), 1);
  OutboxRun next(dir.path(), account);
  EXPECT_EQ(next.startUp.rows, 0) << "no row whose outcome the user would be asked about";
  EXPECT_EQ(next.startUp.unknown, 0);
}

TEST_F(OutboxQuitTest, ARecordThatLocalDbRefusesAtTheAnswerIsShownAndLoggedNeverSent) {
  SKYLARK_REQUIRE_SERVERS();
  auto log = std::make_shared<MemoryLogSink>();
  ScopedLogSink logged(log);
  const QString to = accountstest::recipient(QStringLiteral("slow-data2-unrecorded"));
  OutboxRun run(dir.path(), account);
  const qint64 id = run.send(to);
  ASSERT_TRUE(waitFor([&] { return run.scheduler->transfers(true) == 1; }));
  // While the server holds its answer the file becomes read-only.
  run.db->inDatabase([](DbConnection* c) { ASSERT_TRUE(c && c->executeUpdate(QStringLiteral("PRAGMA query_only = 1"))); });
  ASSERT_TRUE(waitFor([&] { return run.scheduler->transfers() == 0; }));
  EXPECT_EQ(received(to), 1);
  const auto row = run.store->row(id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->state, kUnknown) << "what the file says; the next start asks Sent again";
  EXPECT_TRUE(row->error.startsWith(QStringLiteral("The server took this message, but it could not be recorded as sent")))
      << row->error.toStdString();
  EXPECT_TRUE(run.events->sentRows.isEmpty()) << "never told sent on a failed write";
  ASSERT_EQ(run.events->failures.size(), 1);
  EXPECT_EQ(run.events->failures.first().second, row->error);
  EXPECT_TRUE(log->lines().join(QLatin1Char('\n')).contains(QStringLiteral("readonly database"))) << log->lines().join(QLatin1Char('\n')).toStdString();
  run.db->inDatabase([](DbConnection* c) { ASSERT_TRUE(c && c->executeUpdate(QStringLiteral("PRAGMA query_only = 0"))); });
}

}  // namespace
}  // namespace skylark
