// The connection pool: sizing and lending, the no-connection error, judged re-runs on a fake
// clock, the refused password, Stop, the disconnect timer and new OAuth tokens.
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>

#include "AccountTestSupport.h"
#include "ConnectionTestSupport.h"
#include "accounts/CTCoreAccountImap.h"
#include "accounts/ConnectionErrors.h"
#include "accounts/InternetCheck.h"
#include "accounts/SLQueue.h"
#include "platform/foundation/FakeClock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RecordedFaults.h"
#include "platform/mail/MailError.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using namespace std::chrono_literals;

// Pools hold their account weakly: the accounts made here stay for the whole run.
AccountModelPtr localAccount(const QString& mail = QStringLiteral("local@example.org")) {
  static std::mutex m;
  static std::vector<AccountModelPtr> kept;
  auto p = accountstest::imapProvider(mail);
  p->setKeyProvider(kProviderLocal);
  auto account = AccountModel::AccountWithCreateUserWithProvider(p);
  std::lock_guard l(m);
  kept.push_back(account);
  return account;
}

bool eventually(const std::function<bool()>& test) {
  for (int i = 0; i < 500; ++i) {
    if (test()) return true;
    QThread::msleep(10);
  }
  return test();
}

struct Counter {
  std::atomic<int> runs{0};
  std::atomic<int> failures{0};
  std::atomic<bool> retringOnLastRun{true};
  Error lastFailure;
};

TEST(SLQueue, StartMakesOperationIdleAndEventsConnectionsOnce) {
  AccountEnv env;
  auto account = localAccount();
  auto pool = SLQueue::initWithMax(3, account);
  pool->StartQueue();
  pool->StartQueue();
  const auto all = pool->connections();
  ASSERT_EQ(all.size(), 5u);
  const struct {
    qint64 idx, timeout;
    const char* name;
  } expected[] = {{0, 60, "Operation_0"}, {1, 60, "Operation_1"}, {2, 60, "Operation_2"}, {100, 120, "Idle"}, {200, 60, "Events"}};
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->idx(), expected[i].idx);
    EXPECT_EQ(all[i]->timeout(), expected[i].timeout);
    EXPECT_EQ(all[i]->namex(), QString::fromLatin1(expected[i].name));
  }
  EXPECT_TRUE(pool->idleConnection()->isIdle());
  EXPECT_FALSE(pool->hasTimer());  // never for a local account
}

TEST(SLQueue, NoFreeConnectionIsAnErrorNeverASilentDrop) {
  AccountEnv env;
  auto pool = SLQueue::initWithMax(3, localAccount());
  pool->StartQueue();
  std::vector<ConnectionPtr> lent;
  for (int i = 0; i < 3; ++i) lent.push_back(pool->GetFreeConnection());
  for (const auto& c : lent) ASSERT_TRUE(c);
  EXPECT_FALSE(pool->GetFreeConnection());  // IDLE and events are never lent
  Counter counter;
  auto op = SLOperation::operation(kOpFetchBody, [&](const ConnectionPtr&) { ++counter.runs; });
  op->setFailureHandler([&](const Error& e) {
    ++counter.failures;
    counter.lastFailure = e;
  });
  const Error e = pool->slBlockingOperationWith(op);
  EXPECT_EQ(e.code, ConnectionErrorNoConnection);
  EXPECT_EQ(counter.runs, 0);
  EXPECT_EQ(counter.failures, 1);
  pool->FreeConnection(lent[1]);
  EXPECT_EQ(pool->GetFreeConnection(), lent[1]);
}

TEST(SLQueue, DedicatedWorkBeforeStartEndsWithAnError) {
  AccountEnv env;
  auto pool = SLQueue::initWithMax(1, localAccount());
  int failures = 0;
  auto op = SLOperation::operation(kOpFolderIdle, [](const ConnectionPtr&) { FAIL(); });
  op->setFailureHandler([&](const Error&) { ++failures; });
  EXPECT_EQ(pool->slIdleBlockingOperationWith(op).code, ConnectionErrorNoDedicated);
  EXPECT_EQ(failures, 1);
}

// A command given on the main thread (a move, a mark) hands its work to the events or the IDLE
// connection and goes back to its loop: nothing there waits for the pool's queue.
TEST(SLQueue, DedicatedWorkQueuedFromTheMainThreadNeverWaits) {
  AccountEnv env;
  auto pool = SLQueue::initWithMax(2, localAccount());
  pool->StartQueue();
  testing::RecordedFaults faults;
  std::atomic<int> ran{0};
  bool queued = false;
  MainQueue::shared()->async([&] {
    pool->slEventsOperationWith(SLOperation::operation(kOpFolderIdle, [&](const ConnectionPtr&) { ++ran; }));
    pool->slIdleOperationWith(SLOperation::operation(kOpFolderIdle, [&](const ConnectionPtr&) { ++ran; }));
    (void)pool->eventsRunning();
    queued = true;
  });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return queued && ran == 2; }, 10s));
  EXPECT_TRUE(faults.lines().isEmpty()) << faults.lines().join(QLatin1Char('\n')).toStdString();
  pool->Stop();
}

// Runs `op` on a pool on a fake clock; `check(k)` is called when run k has ended and the
// operation waits for its pause (or has finished).
void runOnFakeClock(const SLQueuePtr& pool, FakeClock& clock, const SLOperationPtr& op, Counter& counter,
                    const std::vector<qint64>& expectedPauses) {
  pool->slOperationWith(op);
  for (size_t k = 0; k < expectedPauses.size(); ++k) {
    ASSERT_TRUE(eventually([&] { return counter.runs == int(k + 1) && clock.pendingCalls() > 0; })) << "run " << k + 1;
    // The pause's end is a call on the clock, made on this thread when it falls due: still
    // waiting one second before it, the re-run cannot have been let go.
    const std::size_t waiting = clock.pendingCalls();
    clock.advance(std::chrono::seconds(expectedPauses[k] - 1));
    EXPECT_EQ(clock.pendingCalls(), waiting) << "the pause of " << expectedPauses[k] << " s ended early";
    EXPECT_EQ(counter.runs, int(k + 1)) << "re-run came before its pause of " << expectedPauses[k] << " s";
    clock.advance(1s);
  }
  op->waitUntilFinished();
}

TEST(SLQueue, FailingWorkRunsSixTimesWithGrowingPauses) {
  AccountEnv env;
  auto clock = std::make_shared<FakeClock>();
  auto pool = SLQueue::initWithMax(1, localAccount(), clock);
  pool->StartQueue();
  Counter counter;
  std::weak_ptr<SLOperation> self;
  auto op = SLOperation::operation(kOpCheckFolder, [&](const ConnectionPtr& c) {
    ++counter.runs;
    counter.retringOnLastRun = c->operation()->isRetring();
    c->setLastError(makeMailError(MailErrorConnection));
  });
  op->setFailureHandler([&](const Error&) { ++counter.failures; });
  runOnFakeClock(pool, *clock, op, counter, {2, 5, 5, 10, 10});
  EXPECT_EQ(counter.runs, 6);
  EXPECT_FALSE(counter.retringOnLastRun);
  EXPECT_EQ(op->retry(), 6);
  EXPECT_EQ(counter.failures, 1);
  EXPECT_EQ(op->result().code, MailErrorConnection);
  EXPECT_FALSE(pool->connections()[0]->isWorking());
}

TEST(SLQueue, WorkThatFailsOnceRunsTwice) {
  AccountEnv env;
  auto clock = std::make_shared<FakeClock>();
  auto pool = SLQueue::initWithMax(1, localAccount(), clock);
  pool->StartQueue();
  Counter counter;
  // A link that broke (a server that stopped answering is the stall's own case, below).
  auto op = SLOperation::operation(kOpCheckFolder, [&](const ConnectionPtr& c) {
    if (++counter.runs == 1) c->setLastError(makeMailError(MailErrorConnection));
  });
  op->setFailureHandler([&](const Error&) { ++counter.failures; });
  runOnFakeClock(pool, *clock, op, counter, {2});
  EXPECT_EQ(counter.runs, 2);
  EXPECT_EQ(counter.failures, 0);
  EXPECT_TRUE(op->result().ok());
}

// A server that stopped answering costs one wait: the work waiting behind the stalled run ends
// with its error unrun, and so does the work that comes within the hold (the dedicated
// connections' too); after the hold one operation tries alone, a free connection or not, and its
// answer holds the others again or lets them go.
TEST(SLQueue, AStallHoldsTheAccountsWorkUntilOneTryAnswers) {
  AccountEnv env;
  InternetCheck::sharedInternet().setInternetyx(true);
  InternetCheck::sharedInternet().setSleeping(false);
  auto clock = std::make_shared<FakeClock>();
  auto account = localAccount(QStringLiteral("stalled@example.org"));
  auto pool = SLQueue::initWithMax(2, account, clock);
  pool->StartQueue();
  std::atomic<int> runs{0}, started{0};
  const Error stall = makeMailError(MailErrorTimeout);
  // Runs until `go`, then ends with `outcome`.
  auto held = [&](std::atomic<bool>& go, Error outcome) {
    return SLOperation::operation(kOpCheckFolder, [&runs, &started, &go, outcome](const ConnectionPtr& c) {
      ++runs;
      ++started;
      eventually([&] { return go.load(); });
      if (outcome) c->setLastError(outcome);
    });
  };
  auto step = [&] { return SLOperation::operation(kOpFetchBody, [&](const ConnectionPtr&) { ++runs; }); };

  std::atomic<bool> stallNow{false}, busyDone{false};
  auto stalled = held(stallNow, stall), busy = held(busyDone, {});
  pool->slOperationWith(stalled);
  pool->slOperationWith(busy);
  ASSERT_TRUE(eventually([&] { return started == 2; }));
  auto waitingA = step(), waitingB = step();
  pool->slOperationWith(waitingA);
  pool->slOperationWith(waitingB);
  stallNow = true;
  stalled->waitUntilFinished();
  waitingA->waitUntilFinished();
  waitingB->waitUntilFinished();
  EXPECT_TRUE(mailServerStoppedAnswering(stalled->result())) << stalled->result().description.toStdString();
  EXPECT_TRUE(mailServerStoppedAnswering(waitingA->result())) << waitingA->result().description.toStdString();
  EXPECT_TRUE(mailServerStoppedAnswering(waitingB->result())) << waitingB->result().description.toStdString();
  EXPECT_EQ(runs, 2) << "the stalled run is not run again, and the waiting work never runs";
  EXPECT_TRUE(account->isInError()) << "the account says so at the first stall";
  busyDone = true;
  busy->waitUntilFinished();
  EXPECT_TRUE(busy->result().ok());

  // Within the hold, pooled and dedicated work ends at once.
  EXPECT_TRUE(mailServerStoppedAnswering(pool->slBlockingOperationWith(step())));
  EXPECT_TRUE(mailServerStoppedAnswering(pool->slEventsBlockingOperationWith(step())));
  EXPECT_TRUE(mailServerStoppedAnswering(pool->slIdleBlockingOperationWith(step())));
  EXPECT_EQ(runs, 2);

  // After the hold one tries; the next waits for its answer though a connection is free, and
  // the try stalling again ends it unrun.
  clock->advance(SLQueue::kStallHold);
  std::atomic<bool> secondStall{false};
  auto tryAgain = held(secondStall, stall);
  pool->slOperationWith(tryAgain);
  ASSERT_TRUE(eventually([&] { return started == 3; }));
  auto behind = step();
  pool->slOperationWith(behind);
  EXPECT_FALSE(behind->isFinished());
  EXPECT_EQ(runs, 3);
  secondStall = true;
  behind->waitUntilFinished();
  EXPECT_TRUE(mailServerStoppedAnswering(behind->result()));
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(mailServerStoppedAnswering(pool->slBlockingOperationWith(step())));

  // The try after the next hold is answered: the account's work goes on as before.
  clock->advance(SLQueue::kStallHold);
  EXPECT_TRUE(pool->slBlockingOperationWith(step()).ok());
  EXPECT_FALSE(pool->stalled());
  EXPECT_TRUE(pool->slBlockingOperationWith(step()).ok());
  EXPECT_TRUE(pool->slEventsBlockingOperationWith(step()).ok());
  EXPECT_EQ(runs, 6);
  pool->Stop();
}

TEST(SLQueue, FailuresThatARerunCannotMendRunOnce) {
  AccountEnv env;
  const struct Case {
    const char* what;
    Error error;
    bool changesServer;
  } cases[] = {
      {"certificate", makeMailError(MailErrorCertificate), false},
      {"parse", makeMailError(MailErrorParse), false},
      {"quota", makeMailError(MailErrorStorageLimit), false},
      {"unsupported", makeMailError(MailErrorStartTLSNotAvailable), false},
      {"append that may have happened", makeMailError(MailErrorConnection), true},
      {"invalid uid", makeConnectionError(ConnectionErrorInvalidUid), false},
  };
  for (const Case& k : cases) {
    auto pool = SLQueue::initWithMax(1, localAccount(), std::make_shared<FakeClock>());
    pool->StartQueue();
    Counter counter;
    auto op = SLOperation::operation(kOpMessageDraft, [&](const ConnectionPtr& c) {
      ++counter.runs;
      c->setLastError(k.error);
      if (k.changesServer) c->markChangedServer();  // as APPEND, COPY or STORE record it
    });
    op->setFailureHandler([&](const Error&) { ++counter.failures; });
    EXPECT_EQ(pool->slBlockingOperationWith(op).code, k.error.code) << k.what;
    EXPECT_EQ(counter.runs, 1) << k.what;
    EXPECT_EQ(counter.failures, 1) << k.what;
  }
}

TEST(SLQueue, RefusedPasswordLogsInOnceAndStopsTheAccountsWork) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  auto account = accountstest::serverAccount(50, false, accountstest::Instance::Main, QStringLiteral("wrong"));
  auto pool = SLQueue::initWithMax(3, account, std::make_shared<FakeClock>());
  pool->StartQueue();
  std::atomic<int> logins{0};
  for (const ConnectionPtr& c : pool->connections()) {
    std::dynamic_pointer_cast<CTCoreAccountImap>(c)->setConnectionLogger([&](void*, int type, const QByteArray&) {
      if (type == ConnectionLogTypeSentPrivate) ++logins;
    });
  }
  std::atomic<int> failures{0};
  auto work = [](const ConnectionPtr& c) {
    auto imap = std::static_pointer_cast<CTCoreAccountImap>(c);
    Error e;
    if (!imap->FolderInfo(QStringLiteral("INBOX"), &e)) c->setLastError(e);
  };
  std::vector<SLOperationPtr> ops;
  for (int i = 0; i < 3; ++i) {
    ops.push_back(SLOperation::operation(kOpCheckFolder, work));
    ops.back()->setFailureHandler([&](const Error&) { ++failures; });
  }
  EXPECT_EQ(pool->slBlockingOperationWith(ops[0]).code, MailErrorAuthentication);
  EXPECT_EQ(pool->slBlockingOperationWith(ops[1]).code, ConnectionErrorNeedsPassword);
  EXPECT_EQ(pool->slBlockingOperationWith(ops[2]).code, ConnectionErrorNeedsPassword);
  EXPECT_EQ(failures, 3);
  EXPECT_GE(logins, 1);
  EXPECT_LE(logins, 2);  // one log-in (SASL may send its credentials in two private records)
  EXPECT_TRUE(account->needsPassword());
  EXPECT_EQ(env.alertCount(), 1);
  // New settings (a new password) let the work go on again.
  pool->RefreshConnections();
  EXPECT_FALSE(pool->needsPassword());
}

TEST(SLQueue, StopEndsWaitingAndPausedWorkWithAnError) {
  AccountEnv env;
  auto clock = std::make_shared<FakeClock>();
  auto pool = SLQueue::initWithMax(1, localAccount(), clock);
  pool->StartQueue();
  std::atomic<int> runs{0};
  auto failing = SLOperation::operation(kOpCheckAll, [&](const ConnectionPtr& c) {
    ++runs;
    c->setLastError(makeMailError(MailErrorConnection));
  });
  auto waiting = SLOperation::operation(kOpCheckAll, [&](const ConnectionPtr&) { ++runs; });
  pool->slOperationWith(failing);
  pool->slOperationWith(waiting);  // only one connection: it waits behind the first
  ASSERT_TRUE(eventually([&] { return clock->pendingCalls() > 0; }));
  pool->Stop();
  EXPECT_TRUE(failing->isFinished());
  EXPECT_TRUE(waiting->isFinished());
  EXPECT_EQ(failing->result().code, ConnectionErrorStopped);
  EXPECT_EQ(waiting->result().code, ConnectionErrorStopped);
  EXPECT_EQ(runs, 1);
  auto late = SLOperation::operation(kOpCheckAll, [&](const ConnectionPtr&) { ++runs; });
  EXPECT_EQ(pool->slBlockingOperationWith(late).code, ConnectionErrorStopped);
  EXPECT_EQ(runs, 1);
}

TEST(SLQueue, PriorityOrdersWaitingWork) {
  AccountEnv env;
  auto pool = SLQueue::initWithMax(1, localAccount());
  pool->StartQueue();
  std::mutex m;
  QStringList order;
  auto op = [&](const char* name, int priority) {
    auto o = SLOperation::operation(kOpFetchBody, [&m, &order, name](const ConnectionPtr&) {
      std::lock_guard l(m);
      order.append(QString::fromLatin1(name));
    });
    o->setQueuePriority(priority);
    return o;
  };
  auto low = op("low", -4), high = op("high", 8), normal = op("normal", 0);
  std::atomic<bool> started{false}, release{false};
  auto slow = SLOperation::operation(kOpFetchBody, [&](const ConnectionPtr&) {
    started = true;
    eventually([&] { return release.load(); });
  });
  pool->slOperationWith(slow);
  // The one connection is busy before the others are queued: they wait, and go by priority.
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  pool->slOperationWith(low);
  pool->slOperationWith(high);
  pool->slOperationWith(normal);
  release = true;
  for (const auto& o : {low, high, normal}) o->waitUntilFinished();
  EXPECT_EQ(order, QStringList({QStringLiteral("high"), QStringLiteral("normal"), QStringLiteral("low")}));
}

TEST(SLQueue, DisconnectTimerClosesIdleImapLinksOnly) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  auto clock = std::make_shared<FakeClock>();
  auto account = accountstest::serverAccount(51);
  auto pool = SLQueue::initWithMax(1, account, clock);
  pool->StartQueue();
  ASSERT_TRUE(pool->hasTimer());
  auto op = pool->connections()[0];
  auto idle = pool->idleConnection();
  ASSERT_TRUE(op->checkAccount().ok());
  ASSERT_TRUE(idle->checkAccount().ok());
  ASSERT_FALSE(op->isDisconnected());
  // One tick at a time: a firing that finds the last one still queued is merged into it.
  auto tick = [&](int seconds) {
    for (int s = 0; s < seconds; s += 2) {
      const qint64 before = op->sleep();
      clock->advance(2s);
      eventually([&] { return op->sleep() != before || op->isDisconnected(); });
    }
  };
  tick(58);
  ASSERT_TRUE(eventually([&] { return op->sleep() >= 56; }));
  EXPECT_FALSE(op->isDisconnected());
  tick(8);
  EXPECT_TRUE(eventually([&] { return op->isDisconnected(); }));
  EXPECT_FALSE(idle->isDisconnected());  // the IDLE connection keeps its link
  // A disabled account's idle links go at the next tick, whatever their count.
  ASSERT_TRUE(op->checkAccount().ok());
  account->setEnabled(false);
  tick(2);
  EXPECT_TRUE(eventually([&] { return op->isDisconnected(); }));
  pool->StopTimer();
  EXPECT_FALSE(pool->hasTimer());
}

TEST(SLQueue, NewTokenRefreshesOnlyItsOwnAccountsConnections) {
  AccountEnv env;
  auto account = localAccount(QStringLiteral("own@example.org"));
  auto pool = SLQueue::initWithMax(1, account);
  pool->StartQueue();
  // The other account's own pool shows when the token's news has been handled.
  auto other = localAccount(QStringLiteral("other@example.org"));
  auto otherPool = SLQueue::initWithMax(1, other);
  otherPool->StartQueue();
  NotificationCenter::defaultCenter().post(Notification(kNewOAuthToken, other));
  ASSERT_TRUE(eventually([&] { return otherPool->connections()[0]->resetProvider(); }));
  for (const auto& c : pool->connections()) EXPECT_FALSE(c->resetProvider());
  NotificationCenter::defaultCenter().post(Notification(kNewOAuthToken, account));
  EXPECT_TRUE(eventually([&] {
    for (const auto& c : pool->connections()) {
      if (!c->resetProvider()) return false;
    }
    return true;
  }));
  // The next operation re-applies the settings and clears the mark.
  ASSERT_TRUE(pool->slBlockingOperationWith(SLOperation::operation(kOpCheckAll, [](const ConnectionPtr&) {})).ok());
  EXPECT_FALSE(pool->connections()[0]->resetProvider());
}

TEST(SLOperation, TypeTexts) {
  EXPECT_EQ(SLOperation::typeString(5), QStringLiteral("FOLDER_LIST"));
  EXPECT_EQ(SLOperation::typeString(16), QStringLiteral("FETCH_BODY"));
  EXPECT_EQ(SLOperation::typeString(26), QStringLiteral("CONTACTS"));
  EXPECT_EQ(SLOperation::typeString(30), QStringLiteral("UNKNOWN_OPERATION"));
  EXPECT_EQ(SLOperation::typeString(4), QStringLiteral("UNKNOWN_OPERATION"));
}

}  // namespace
}  // namespace skylark
