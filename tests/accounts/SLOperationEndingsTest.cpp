// Every way an operation ends gives its connection back and answers its waiter: the early
// endings of dedicated work (a refused password, a cancel, a stop) and work that throws
// something other than a std::exception, on pooled and dedicated connections alike.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <functional>

#include "AccountTestSupport.h"
#include "accounts/ConnectionErrors.h"
#include "accounts/SLQueue.h"
#include "platform/mail/MailError.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;

// Each test starts a pool with one pooled connection beside its dedicated ones, hands it
// operations whose bodies and failure handlers count their calls, and checks the outcome: an error
// result, one failure call and no connection left working. In the first test the ending is set up
// before the hand-over and the blocking calls return the error. In the second the body itself
// throws after a plain queueing call, so the test polls for the end. No body here contacts a
// server.
AccountModelPtr localAccount() {
  auto p = accountstest::imapProvider(QStringLiteral("endings@example.org"));
  p->setKeyProvider(kProviderLocal);
  return AccountModel::AccountWithCreateUserWithProvider(p);
}

// Bounded: a fault shows as a failed expectation, never as a hung test.
bool within(std::chrono::seconds limit, const std::function<bool()>& test) {
  QDeadlineTimer deadline(limit);
  // The condition is tried before the deadline is looked at, so one that already holds passes
  // whatever the limit.
  while (!test()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(2);
  }
  return true;
}

// The pool lists its IDLE and events connections along with the pooled ones, so one scan covers
// pooled and dedicated work.
bool anyWorking(const SLQueuePtr& pool) {
  for (const ConnectionPtr& c : pool->connections()) {
    if (c->isWorking()) return true;
  }
  return false;
}

// `before` runs on a started pool with the operation made but not yet handed over; `code` is
// expected from both dedicated connections.
struct Ending {
  const char* what;
  std::function<void(const SLQueuePtr&, const SLOperationPtr&)> before;
  int code;
};

TEST(SLOperationEndings, DedicatedWorkThatEndsEarlyLeavesItsConnectionFree) {
  const Ending endings[] = {
      {"refused password", [](const SLQueuePtr& pool, const SLOperationPtr&) {
         pool->PasswordRefused(makeMailError(MailErrorAuthentication));
       }, ConnectionErrorNeedsPassword},
      {"cancelled", [](const SLQueuePtr&, const SLOperationPtr& op) { op->cancel(); }, ConnectionErrorStopped},
  };
  for (const Ending& ending : endings) {
    AccountEnv env;
    const AccountModelPtr account = localAccount();  // pools hold their account weakly
    auto pool = SLQueue::initWithMax(1, account);
    pool->StartQueue();
    // Both passes share one pool, so a connection left working by the events pass would fail the
    // IDLE pass too.
    for (const bool events : {true, false}) {
      int runs = 0, failures = 0;
      auto op = SLOperation::operation(events ? kOpCheckAccount : kOpFolderIdle, [&](const ConnectionPtr&) { ++runs; });
      op->setFailureHandler([&](const Error&) { ++failures; });
      ending.before(pool, op);
      const Error e = events ? pool->slEventsBlockingOperationWith(op) : pool->slIdleBlockingOperationWith(op);
      EXPECT_EQ(e.code, ending.code) << ending.what;
      EXPECT_EQ(runs, 0) << ending.what;
      EXPECT_EQ(failures, 1) << ending.what;
      EXPECT_FALSE(pool->eventsRunning()) << ending.what;
      EXPECT_FALSE(anyWorking(pool)) << ending.what << (events ? " on the events connection" : " on the IDLE connection");
    }
    pool->Stop();
  }
}

TEST(SLOperationEndings, AnyThrownValueEndsTheOperationWithAnErrorAndFreesTheConnection) {
  AccountEnv env;
  const AccountModelPtr account = localAccount();
  auto pool = SLQueue::initWithMax(1, account);
  pool->StartQueue();
  struct NotAStdException {};
  // The first two values slip past a handler for std::exception; the third is the ordinary case.
  const std::function<void()> throws[] = {[] { throw NotAStdException{}; }, [] { throw 42; },
                                          [] { throw std::runtime_error("broken"); }};
  for (const auto& thrower : throws) {
    // Three throwers by two routes make six operations on one pool. A pooled connection kept after
    // the first throw would leave the next pooled operation nothing to run on.
    for (const bool dedicated : {false, true}) {
      int failures = 0;
      auto op = SLOperation::operation(kOpCheckFolder, [&](const ConnectionPtr&) { thrower(); });
      op->setFailureHandler([&](const Error&) { ++failures; });
      if (dedicated) {
        pool->slEventsOperationWith(op);
      } else {
        pool->slOperationWith(op);
      }
      ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return op->isFinished(); })) << "the waiter would wait for good";
      EXPECT_EQ(op->result().code, 20003);
      EXPECT_EQ(failures, 1);
      // Polled, because the operation may read as finished a moment before its connection is free.
      EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return !anyWorking(pool); }));
    }
  }
  // The pool goes on: the next work runs.
  int runs = 0;
  EXPECT_TRUE(pool->slBlockingOperationWith(SLOperation::operation(kOpCheckFolder, [&](const ConnectionPtr&) { ++runs; })).ok());
  EXPECT_EQ(runs, 1);
  pool->Stop();
}

}  // namespace
}  // namespace skylark
