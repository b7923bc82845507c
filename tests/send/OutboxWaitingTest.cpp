// What happens to messages that wait, on a manual clock against scripted links: the accounts'
// redo only wakes the scheduler (the stored due time decides) and the network's return sends what
// failed on the way at once; every failure the user must know of is said once, with the row's own
// words; no more than three transfers run at once in the whole program; a server's connection is
// kept from one run to the next and closed once idle; a search of Sent that cannot be made is
// tried again at the account's next connections, then the user is told.
#include <gtest/gtest.h>

#include <condition_variable>

#include "OutboxTestSupport.h"
#include "send/SmtpOutboxRoutes.h"
#include "accounts/AccountModel.h"
#include "model/LightModelExtension.h"
#include "platform/mail/MailError.h"
#include "send/OutboxRedoSink.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace OutboxState;
using testing::waitFor;

// Scripted servers: each recipient's prefix says how the transfer ends; a held server keeps its
// transfers waiting in the upload until released.
struct Scripted {
  std::mutex mutex;
  std::condition_variable released;
  bool holding = false;
  bool atGate = false, answerNow = false;  // a late- message's: past its gate; its answer let go
  std::atomic<int> inFlight{0}, mostInFlight{0}, delivered{0}, connects{0}, closes{0};

  Error transfer(const QByteArray& data, const std::function<bool()>& gate) {
    const int now = ++inFlight;
    for (int most = mostInFlight.load(); now > most && !mostInFlight.compare_exchange_weak(most, now);) {
    }
    {
      std::unique_lock lock(mutex);
      released.wait(lock, [this] { return !holding; });
    }
    const Error e = answer(data, gate);
    --inFlight;
    return e;
  }
  void answer() {
    {
      std::lock_guard lock(mutex);
      answerNow = true;
    }
    released.notify_all();
  }
  bool pastTheGate() {
    std::lock_guard lock(mutex);
    return atGate;
  }
  void hold(bool on) {
    {
      std::lock_guard lock(mutex);
      holding = on;
    }
    released.notify_all();
  }

 private:
  static Error refusal(int code) {
    Error e(kMailErrorDomain, MailErrorSendMessage, QStringLiteral("%1 refused by the script").arg(code));
    e.userInfo.insert(QStringLiteral("smtpCode"), code);
    e.userInfo.insert(QStringLiteral("smtpClass"), code / 100);
    e.userInfo.insert(QStringLiteral("serverText"), QStringLiteral("%1 refused by the script").arg(code));
    return withSmtpAnswer(e);
  }
  Error answer(const QByteArray& data, const std::function<bool()>& gate) {
    if (data.contains("reject-")) return refusal(550);
    if (data.contains("defer-")) return refusal(451);
    if (!gate()) return Error(kMailErrorDomain, MailErrorCommitRefused, QStringLiteral("kept back"));
    if (data.contains("lost-")) return Error(kMailErrorDomain, MailErrorOutcomeUnknown, QStringLiteral("no answer"));
    if (data.contains("late-")) {
      // The terminator is out; the answer comes when the test lets it.
      std::unique_lock lock(mutex);
      atGate = true;
      released.notify_all();
      released.wait(lock, [this] { return answerNow; });
    }
    ++delivered;
    return {};
  }
};

// One queue per server name in the identity's address (its domain), every link over the script.
class ScriptedRoutes final : public OutboxRoutes {
 public:
  explicit ScriptedRoutes(Scripted& s) : s_(s) {}
  std::optional<OutboxRoute> routeFor(const OutboxRow& row, const LightModelPtr&) override {
    OutboxRoute r;
    r.server = row.identity.section(QLatin1Char('@'), 1);
    Scripted* s = &s_;
    r.connect = [s]() -> std::unique_ptr<OutboxLink> {
      ++s->connects;
      return std::make_unique<outboxtest::ScriptedLink>([s](const QByteArray& d, const std::function<bool()>& gate) { return s->transfer(d, gate); },
                                                        [s] { ++s->closes; });
    };
    return r;
  }

 private:
  Scripted& s_;
};

// The Sent copy, failing as long as told.
class ScriptedCopies final : public OutboxCopies {
 public:
  std::atomic<bool> failing{false};
  std::atomic<int> tries{0};
  Result copyToSent(const OutboxRow&, const LightModelPtr&) override {
    ++tries;
    if (failing) return Result::failure(Error(kSkylarkErrorDomain, 1, QStringLiteral("Sent is full")));
    Result r;
    r.ret = 1;
    return r;
  }
  // The searches of Sent: the first `unanswered` cannot be made (a broken link, a NO), the rest
  // answer `inSent`.
  std::atomic<int> searches{0}, unanswered{0};
  std::atomic<bool> inSent{false};
  std::optional<bool> foundInSent(const OutboxRow&, const LightModelPtr&) override {
    ++searches;
    if (unanswered.load() > 0) {
      --unanswered;
      return std::nullopt;
    }
    return inSent.load();
  }
};

class Notices final : public OutboxEvents {
 public:
  void failed(const LightModelPtr& m, const QString& text) override {
    std::lock_guard lock(mutex_);
    said_.append({m ? m->rowid() : 0, text});
  }
  QList<QString> forRow(qint64 rowid) const {
    std::lock_guard lock(mutex_);
    QList<QString> out;
    for (const auto& [id, text] : said_)
      if (id == rowid) out << text;
    return out;
  }

 private:
  mutable std::mutex mutex_;
  QList<std::pair<qint64, QString>> said_;
};

class OutboxWaitingTest : public outboxtest::ClockedOutboxTest {
 public:
  Scripted server;
  std::shared_ptr<ScriptedCopies> copies = std::make_shared<ScriptedCopies>();
  std::shared_ptr<Notices> notices = std::make_shared<Notices>();

  void SetUp() override {
    OutboxScheduler::Ports ports;
    ports.routes = std::make_shared<ScriptedRoutes>(server);
    ports.copies = copies;
    ports.events = notices;
    open(ports);
  }
  void TearDown() override {
    server.hold(false);
    server.answer();
    ClockedOutboxTest::TearDown();
  }
  qint64 enqueue(const QString& to, double delay = 0, const QString& from = QStringLiteral("me@one.example")) {
    return outbox->send(1, from, to, delay);
  }
  QString error(qint64 id) const {
    const auto r = store->row(id);
    return r ? r->error : QString();
  }
  bool failedWith(qint64 id, qint64 failure) const {
    const auto r = store->row(id);
    return r && r->state == kFailed && r->failure == failure;
  }
};

// Past the gate the server may take its time: the first minute the row shows the message going
// out; from then on it says it waits for the server's answer, until the answer comes.
TEST_F(OutboxWaitingTest, AnAnswerLateByAMinuteIsShownAsTheServersTurn) {
  const qint64 id = enqueue(QStringLiteral("late-answer@two.example"));
  ASSERT_TRUE(waitFor([&] { return server.pastTheGate() && state(id) == kUnknown; }));
  const LightModelPtr lm = store->model(id);
  ASSERT_TRUE(lm && lm->hasReal());
  const auto late = [&] { return lm->extReal()->sendAnswerLate.load(); };
  clock->advance(std::chrono::seconds(59));
  EXPECT_FALSE(late()) << "within the first minute the message is still going out";
  clock->advance(std::chrono::seconds(1));
  EXPECT_TRUE(late()) << "a minute without an answer";
  server.answer();
  ASSERT_TRUE(waitFor([&] { return state(id) != kUnknown; }));
  EXPECT_FALSE(late()) << "the answer came";
  EXPECT_EQ(server.delivered, 1);
}

TEST_F(OutboxWaitingTest, TheRedoTimerOnlyWakesTheSchedulerAndTheStoredDueTimeDecides) {
  auto sink = std::make_shared<OutboxRedoSink>(nullptr, [this] { return scheduler; });
  const qint64 refused = enqueue(QStringLiteral("defer-first@example.org"));
  ASSERT_TRUE(waitFor([&] { return failedWith(refused, kFailureTemporary) && timerArmed(); }));
  EXPECT_GT(store->row(refused)->sendAfter, scheduler->now() + 60) << "the backoff is stored in the row";
  const qint64 delayed = enqueue(QStringLiteral("plain-delayed@example.org"), 600);
  ASSERT_TRUE(waitFor([&] { return state(delayed) == kDelayed; }));

  // The redo's firing before the due times sends nothing: a marker sent after it proves it ran.
  sink->RedoSend(nullptr);
  const qint64 marker = enqueue(QStringLiteral("marker@example.org"));
  ASSERT_TRUE(waitFor([&] { return state(marker) == -1; }));
  EXPECT_EQ(state(delayed), kDelayed);
  EXPECT_EQ(store->row(refused)->attempts, 1);
  EXPECT_EQ(server.delivered.load(), 1) << "only the marker";

  // The wall clock passed the stored due time while the scheduler's own call still waits on its
  // clock (a machine that slept): the redo's next firing finds the row due, and it goes.
  ASSERT_TRUE(store->UpdateColumns(delayed, {{QStringLiteral("sendAfter"), scheduler->now() - 1}}));
  sink->RedoSend(nullptr);
  ASSERT_TRUE(waitFor([&] { return state(delayed) == -1; }));
  EXPECT_EQ(server.delivered.load(), 2);
  EXPECT_EQ(store->row(refused)->attempts, 1) << "the refused one keeps its own time";
}

TEST_F(OutboxWaitingTest, WhenTheNetworkComesBackWhatFailedOnTheWayGoesAtOnce) {
  auto sink = std::make_shared<OutboxRedoSink>(nullptr, [this] { return scheduler; });
  const qint64 id = enqueue(QStringLiteral("defer-net@example.org"));
  ASSERT_TRUE(waitFor([&] { return failedWith(id, kFailureTemporary) && timerArmed(); }));
  const double first = store->row(id)->firstFailureAt;
  EXPECT_GT(store->row(id)->sendAfter, scheduler->now() + 60);
  // A message of another account waits too and is left to its own due time.
  const qint64 otherId = outbox->send(2, QStringLiteral("me@two.example"), QStringLiteral("defer-other@example.org"), 0);
  ASSERT_TRUE(waitFor([&] { return failedWith(otherId, kFailureTemporary); }));
  const int connects = server.connects.load();

  // The clock does not move: only the network's return can send it now.
  auto account = AccountModel::create(AccountKind::Base);
  account->setRowid(1);
  sink->NetworkReturned(account);
  ASSERT_TRUE(waitFor([&] { return server.connects.load() > connects && failedWith(id, kFailureTemporary); }));
  EXPECT_EQ(store->row(id)->attempts, 2) << "tried again at once";
  EXPECT_EQ(store->row(id)->firstFailureAt, first) << "the 24 hours still count from the first failure";
  EXPECT_EQ(store->row(otherId)->attempts, 1) << "another account's message keeps its due time";
}

TEST_F(OutboxWaitingTest, EveryFailureTheUserMustKnowIsSaidOnceWithTheRowsWords) {
  struct Case {
    const char* what;
    QString to;
    qint64 state, failure;
    int notices;  // 0: a temporary failure, which says when it tries again in the row only
  } const cases[] = {
      {"a permanent refusal", QStringLiteral("reject-a@example.org"), kFailed, kFailurePermanent, 1},
      {"an answer that never came", QStringLiteral("lost-a@example.org"), kUnknown, kFailureUnknown, 1},
      {"a temporary refusal", QStringLiteral("defer-a@example.org"), kFailed, kFailureTemporary, 0},
  };
  QList<qint64> quiet;
  for (const Case& c : cases) {
    const qint64 id = enqueue(c.to);
    ASSERT_TRUE(waitFor([&] {
      const auto r = store->row(id);
      return r && r->state == c.state && r->failure == c.failure && int(notices->forRow(id).size()) >= c.notices;
    })) << c.what;
    EXPECT_FALSE(error(id).isEmpty()) << c.what << ": the row says why";
    if (c.notices) {
      EXPECT_EQ(notices->forRow(id), QList<QString>{error(id)}) << c.what;
    } else {
      quiet << id;
    }
  }

  // A spool that went missing in the delay: a local failure, said.
  const qint64 lostSpool = enqueue(QStringLiteral("plain@example.org"), 10);
  ASSERT_TRUE(waitFor([&] { return state(lostSpool) == kDelayed && timerArmed(); }));
  ASSERT_TRUE(QFile::remove(store->spoolPath(store->row(lostSpool)->signId)));
  clock->advance(std::chrono::seconds(11));
  ASSERT_TRUE(waitFor([&] { return failedWith(lostSpool, kFailureLocal); }));
  ASSERT_TRUE(waitFor([&] { return notices->forRow(lostSpool).size() == 1; }));
  EXPECT_EQ(notices->forRow(lostSpool).first(), error(lostSpool));
  for (qint64 id : quiet) EXPECT_TRUE(notices->forRow(id).isEmpty()) << "a temporary failure says when it tries again, in its row";

  // Refused for a day: given up, and said once. Each look moves the clock an hour on.
  const qint64 day = enqueue(QStringLiteral("defer-day@example.org"));
  ASSERT_TRUE(waitFor([&] { return failedWith(day, kFailureTemporary); }));
  ASSERT_TRUE(waitFor([&] {
    if (failedWith(day, kFailurePermanent)) return true;
    clock->advance(std::chrono::minutes(61));
    return false;
  }, std::chrono::seconds(60)));
  ASSERT_TRUE(failedWith(day, kFailurePermanent));
  EXPECT_TRUE(error(day).startsWith(QStringLiteral("Gave up after 24 hours")));
  ASSERT_TRUE(waitFor([&] { return notices->forRow(day).size() == 1; }));
  EXPECT_EQ(notices->forRow(day).first(), error(day));

  // A Sent copy that keeps failing: said at the third failure, and still tried with backoff.
  copies->failing = true;
  const qint64 copy = enqueue(QStringLiteral("plain-copy@example.org"));
  ASSERT_TRUE(waitFor([&] { return copies->tries.load() == 1 && !error(copy).isEmpty(); }))
      << "state " << state(copy) << ", tries " << copies->tries.load() << ": " << error(copy).toStdString();
  EXPECT_TRUE(notices->forRow(copy).isEmpty()) << "not at the first failure";
  EXPECT_EQ(state(copy), kSent);
  ASSERT_TRUE(waitFor([&] {
    if (copies->tries.load() >= 3 && !notices->forRow(copy).isEmpty()) return true;
    clock->advance(std::chrono::minutes(10));
    return false;
  }, std::chrono::seconds(60)));
  EXPECT_TRUE(notices->forRow(copy).first().startsWith(QStringLiteral("Sent, but the copy in Sent could not be saved")));
  EXPECT_EQ(notices->forRow(copy).first(), error(copy));
  copies->failing = false;
  ASSERT_TRUE(waitFor([&] {
    if (state(copy) == -1) return true;
    clock->advance(std::chrono::minutes(10));
    return false;
  }, std::chrono::seconds(60))) << "the copy made at last";
  EXPECT_EQ(notices->forRow(copy).size(), 1);
}

TEST_F(OutboxWaitingTest, ASearchOfSentThatCannotBeMadeIsTriedAtEachConnectionThenTheUserIsTold) {
  // Made at the third try: the copy the server filed is found, and the message counts as sent.
  copies->unanswered = 2;
  copies->inSent = true;
  const qint64 found = enqueue(QStringLiteral("lost-found@example.org"));
  ASSERT_TRUE(waitFor([&] { return copies->searches.load() == 1; })) << "the search after the lost answer";
  for (int next : {2, 3}) {
    EXPECT_EQ(state(found), kUnknown);
    scheduler->accountConnected(1);
    ASSERT_TRUE(waitFor([&] { return copies->searches.load() == next; })) << "the account's next connection tries again";
  }
  ASSERT_TRUE(waitFor([&] { return state(found) == -1; })) << "found in Sent: sent, and its row done";
  EXPECT_FALSE(notices->forRow(found).contains(OutboxScheduler::searchFailedText()));

  // Never made: three tries, then the user is told once, and no connection asks again.
  copies->searches = 0;
  copies->unanswered = 100;
  const qint64 never = enqueue(QStringLiteral("lost-never@example.org"));
  ASSERT_TRUE(waitFor([&] { return copies->searches.load() == 1; }));
  for (int next : {2, 3}) {
    scheduler->accountConnected(1);
    ASSERT_TRUE(waitFor([&] { return copies->searches.load() == next; }));
  }
  ASSERT_TRUE(waitFor([&] { return notices->forRow(never).contains(OutboxScheduler::searchFailedText()); }));
  scheduler->accountConnected(1);  // nothing left waiting: no search is queued
  scheduler->accountConnected(2);
  EXPECT_EQ(copies->searches.load(), OutboxScheduler::kSentSearchTries);
  EXPECT_EQ(state(never), kUnknown) << "the user's to decide: Send Again, Mark as Sent or Edit";
  EXPECT_EQ(notices->forRow(never).count(OutboxScheduler::searchFailedText()), 1);
}

TEST_F(OutboxWaitingTest, NoMoreThanThreeTransfersRunAtOnceInTheWholeProgram) {
  server.hold(true);
  QList<qint64> ids;
  for (int i = 0; i < 5; ++i)
    ids << enqueue(QStringLiteral("held%1@example.org").arg(i), 0, QStringLiteral("me@server%1.example").arg(i));
  ASSERT_TRUE(waitFor([&] { return server.inFlight.load() == 3; }));
  // A delayed message arms the timer: the scheduler's queue has handled every enqueue's wake-up.
  const qint64 later = enqueue(QStringLiteral("later@example.org"), 3600, QStringLiteral("me@server9.example"));
  ASSERT_TRUE(waitFor([&] { return state(later) == kDelayed && timerArmed(); }));
  EXPECT_EQ(scheduler->running(), 3) << "five servers, each with a message, three transfers";
  int queued = 0;
  for (qint64 id : ids) queued += state(id) == kQueued;
  EXPECT_EQ(queued, 2);
  server.hold(false);
  ASSERT_TRUE(waitFor([&] { return std::all_of(ids.cbegin(), ids.cend(), [&](qint64 id) { return state(id) == -1; }); }));
  EXPECT_EQ(server.mostInFlight.load(), 3);
  EXPECT_EQ(server.delivered.load(), 5);
}

TEST_F(OutboxWaitingTest, AServersConnectionIsKeptForTheNextRunAndClosedOnceIdle) {
  const qint64 first = enqueue(QStringLiteral("kept-1@example.org"));
  ASSERT_TRUE(waitFor([&] { return state(first) == -1; }));
  // The run's end arms the idle close: then the next message comes.
  ASSERT_TRUE(waitFor([&] { return timerArmed(); }));
  clock->advance(std::chrono::seconds(20));
  const qint64 second = enqueue(QStringLiteral("kept-2@example.org"));
  ASSERT_TRUE(waitFor([&] { return state(second) == -1; }));
  EXPECT_EQ(server.connects.load(), 1) << "the second message went over the first one's connection";
  EXPECT_EQ(server.closes.load(), 0);
  // The first run's close comes at its time and finds the link in use since: it stays.
  clock->advance(std::chrono::seconds(15));
  const qint64 marker = enqueue(QStringLiteral("kept-3@example.org"));
  ASSERT_TRUE(waitFor([&] { return state(marker) == -1; }));
  EXPECT_EQ(server.connects.load(), 1);
  EXPECT_EQ(server.closes.load(), 0);
  // Idle for 30 s: closed, with no message to send.
  clock->advance(std::chrono::seconds(31));
  ASSERT_TRUE(waitFor([&] { return server.closes.load() == 1; })) << "an idle login is not held open";
  const qint64 fresh = enqueue(QStringLiteral("kept-4@example.org"));
  ASSERT_TRUE(waitFor([&] { return state(fresh) == -1; }));
  EXPECT_EQ(server.connects.load(), 2);
  // A failed transaction leaves the next message a fresh connection.
  const qint64 refused = enqueue(QStringLiteral("reject-k@example.org"));
  ASSERT_TRUE(waitFor([&] { return failedWith(refused, kFailurePermanent); }));
  const qint64 after = enqueue(QStringLiteral("kept-5@example.org"));
  ASSERT_TRUE(waitFor([&] { return state(after) == -1; }));
  EXPECT_EQ(server.connects.load(), 3);
}

}  // namespace
}  // namespace skylark
