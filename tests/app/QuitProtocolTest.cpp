// The quit checks and the scheduled quit on the manual clock: composers, messages being sent,
// working accounts and held-back quits, the pause, poll and grace of a scheduled quit, the
// question after a minute of waiting, and a reopen that withdraws it.
#include "app/life/QuitProtocol.h"

#include "platform/ui/ManualTime.h"
#include "platform/foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace skylark {
namespace {

using namespace std::chrono_literals;
using testing::ManualTime;

struct AlertShown {
  QString message, informative;
  QStringList buttons;
};

// Records what the protocol asks of the program; the poll reads its state from its own thread.
struct RecordingPorts : QuitPorts {
  std::vector<bool> composerEdits;  // the open composers; a closed one leaves the list
  int closed = 0;
  // The composers' close questions still waiting for the user, in the order they were asked.
  std::vector<std::pair<std::size_t, std::function<void(bool)>>> closeAsked;
  // The session's quit: the composers asked to keep their drafts, and their answers to give.
  std::vector<std::size_t> kept;
  std::vector<std::function<void()>> keepDone;
  std::atomic<int> sending{0};
  std::atomic<bool> held{false};
  std::deque<QString> answers;  // the buttons the user picks, in order; "Wait" when none is left
  std::vector<AlertShown> alerts;
  int hidden = 0, shown = 0, requests = 0;
  std::vector<KScheduler::Duration> terminatedAt;
  std::weak_ptr<QuitProtocol> protocol;

  void setWorking(QStringList accounts) {
    std::lock_guard lock(mutex);
    working = std::move(accounts);
  }

  std::vector<Composer> composers() override {
    std::vector<Composer> list;
    for (std::size_t i = 0; i < composerEdits.size(); ++i) {
      Composer c;
      c.edited = composerEdits[i];
      c.close = [this, i](std::function<void(bool)> answer) {
        ++closed;
        closeAsked.emplace_back(i, std::move(answer));
      };
      c.keepAndClose = [this, i](std::function<void()> done) {
        kept.push_back(i);
        keepDone.push_back(std::move(done));
      };
      list.push_back(std::move(c));
    }
    return list;
  }
  // The user answers the oldest close question: Save or Discard close the window, Cancel keeps it.
  void answerClose(bool closes) {
    auto [index, answer] = std::move(closeAsked.front());
    closeAsked.erase(closeAsked.begin());
    if (closes) composerEdits[index] = false;  // gone: as a composer without edits to the quit
    answer(closes);
  }
  int sendingCount() override { return sending; }
  QStringList workingAccounts() override {
    std::lock_guard lock(mutex);
    return working;
  }
  bool heldBack() override { return held; }
  QString runAlert(const QString& message, const QString& informative, const QStringList& buttons) override {
    alerts.push_back({message, informative, buttons});
    if (answers.empty()) return buttons.front();
    QString answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void hideWindows() override { ++hidden; }
  void showWindows() override { ++shown; }
  // The application asks the protocol again, as a terminate request does.
  void requestTerminate() override {
    ++requests;
    if (auto p = protocol.lock(); p && p->shouldTerminate() == QuitProtocol::Reply::TerminateNow)
      terminatedAt.push_back(KScheduler::shared().now());
  }

  std::mutex mutex;
  QStringList working;
};

class QuitProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ports = std::make_shared<RecordingPorts>();
    protocol = QuitProtocol::create(ports, queue);
    ports->protocol = protocol;
  }
  // Moves time one second at a time, letting each tick of the poll finish before the next.
  void advanceSeconds(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      time.advance(1s);
      settle();
    }
  }
  // The poll queue is serial: two empty blocks through it mean a block it queued itself has run.
  void settle() {
    for (int i = 0; i < 2; ++i) std::thread([this] { KScheduler::shared().sync(queue, [] {}); }).join();
  }
  KScheduler::Duration elapsed() const { return KScheduler::shared().now() - start; }

  ManualTime time;
  KScheduler::Duration start = KScheduler::shared().now();
  std::shared_ptr<SerialQueue> queue = SerialQueue::create(QStringLiteral("quit-test"), QueuePriority::Background);
  std::shared_ptr<RecordingPorts> ports;
  std::shared_ptr<QuitProtocol> protocol;
};

// The composers with unsaved edits are asked one after another, the next only once the one before
// has answered; the quit waits for them meanwhile. Once each went (saved or discarded) the quit is
// asked for again and goes on with its next check; a composer the user keeps ends the quit.
TEST_F(QuitProtocolTest, ComposersWithUnsavedEditsAreAskedInTurnAndTheirAnswersFinishTheQuit) {
  struct Case {
    const char* name;
    std::vector<bool> edits;
    std::vector<bool> answers;  // each asked composer's answer: closes, or kept
    int asked;
    bool terminates;
  };
  for (const Case& c : {Case{"one saved or discarded", {true}, {true}, 1, true},
                        Case{"one kept", {true}, {false}, 1, false},
                        Case{"none edited", {false}, {}, 0, true},
                        Case{"two of three edited", {false, true, true}, {true, true}, 2, true},
                        Case{"the first of two kept", {true, true}, {false}, 1, false}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    ports->composerEdits = c.edits;
    ports->sending = 1;  // asked only once every composer went
    ports->answers = {QStringLiteral("Quit and send later")};
    const QuitProtocol::Reply first = protocol->shouldTerminate();
    EXPECT_EQ(first, c.asked ? QuitProtocol::Reply::Cancel : QuitProtocol::Reply::TerminateNow);
    for (bool closes : c.answers) {
      ASSERT_EQ(ports->closeAsked.size(), 1u) << "one question at a time";
      EXPECT_TRUE(ports->alerts.empty()) << "the sending question waits for the composers";
      // A second quit meanwhile asks nothing new.
      EXPECT_EQ(protocol->shouldTerminate(), QuitProtocol::Reply::Cancel);
      EXPECT_EQ(ports->closeAsked.size(), 1u);
      ports->answerClose(closes);
    }
    EXPECT_TRUE(ports->closeAsked.empty());
    EXPECT_EQ(ports->closed, c.asked);
    EXPECT_EQ(ports->requests, c.asked && c.terminates ? 1 : 0);
    EXPECT_EQ(ports->terminatedAt.size() + (first == QuitProtocol::Reply::TerminateNow), c.terminates ? 1u : 0u);
    EXPECT_EQ(ports->alerts.size(), c.terminates ? 1u : 0u);
  }
}

// The session's quit asks nothing: every edited composer keeps its draft, and the quit goes on
// once each has written it, or once the bound has passed for one that never answers.
TEST_F(QuitProtocolTest, TheSessionsQuitKeepsEveryEditedDraftWithoutAskingAndIsBounded) {
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers);
    SetUp();
    ports->composerEdits = {true, false, true};
    ports->sending = 1;
    ports->setWorking({"ann@example.org"});
    int ready = 0;
    protocol->terminateForSession([&] { ++ready; });
    EXPECT_EQ(ports->kept, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(ports->closed, 0);
    EXPECT_TRUE(ports->alerts.empty());
    EXPECT_TRUE(protocol->terminating());
    EXPECT_TRUE(protocol->dirtyClose()) << "an account still working keeps its placeholders";
    ports->keepDone[0]();
    EXPECT_EQ(ready, 0);
    if (answers) {
      ports->keepDone[1]();
      EXPECT_EQ(ready, 1);
    } else {
      time.advance(QuitProtocol::kKeepDraftsWait - 1ms);
      EXPECT_EQ(ready, 0);
      time.advance(1ms);
      EXPECT_EQ(ready, 1);
      ports->keepDone[1]();  // late: nothing more
    }
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(ports->alerts.empty());
  }
}

TEST_F(QuitProtocolTest, NothingPendingTerminatesAtOnceWithoutAnAlert) {
  EXPECT_EQ(protocol->shouldTerminate(), QuitProtocol::Reply::TerminateNow);
  EXPECT_TRUE(ports->alerts.empty());
  EXPECT_TRUE(protocol->terminating());
  EXPECT_FALSE(protocol->dirtyClose());
}

TEST_F(QuitProtocolTest, TwoMessagesSendingAreCountedAndWaitChangesNothing) {
  ports->sending = 2;
  EXPECT_EQ(protocol->shouldTerminate(), QuitProtocol::Reply::Cancel);
  ASSERT_EQ(ports->alerts.size(), 1u);
  EXPECT_EQ(ports->alerts[0].message, "Sending Messages");
  EXPECT_EQ(ports->alerts[0].informative, "Skylark is sending 2 messages");
  EXPECT_EQ(ports->alerts[0].buttons, QStringList({"Wait", "Complete and Quit", "Quit and send later"}));
  EXPECT_FALSE(protocol->terminating());
  EXPECT_FALSE(protocol->dirtyClose());
  EXPECT_FALSE(protocol->quitScheduled());
  EXPECT_EQ(ports->hidden, 0);
}

TEST_F(QuitProtocolTest, EachWorkingAccountGetsItsAlertInRegistryOrderAndQuitGoesOn) {
  ports->setWorking({"ann@example.org", "bob@example.org"});
  ports->answers = {QStringLiteral("Quit"), QStringLiteral("Quit")};
  EXPECT_EQ(protocol->shouldTerminate(), QuitProtocol::Reply::TerminateNow);
  ASSERT_EQ(ports->alerts.size(), 2u);
  EXPECT_EQ(ports->alerts[0].message, "Pending Operations");
  EXPECT_EQ(ports->alerts[0].informative, "ann@example.org account has pending operations");
  EXPECT_EQ(ports->alerts[1].informative, "bob@example.org account has pending operations");
  EXPECT_TRUE(protocol->dirtyClose());
}

TEST_F(QuitProtocolTest, AHeldBackQuitOffersOnlyWaitAndCompleteAndQuit) {
  ports->held = true;
  EXPECT_EQ(protocol->shouldTerminate(), QuitProtocol::Reply::Cancel);
  ASSERT_EQ(ports->alerts.size(), 1u);
  EXPECT_EQ(ports->alerts[0].message, "Pending Operations");
  EXPECT_EQ(ports->alerts[0].informative, "Skylark account has pending operations");
  EXPECT_EQ(ports->alerts[0].buttons, QStringList({"Wait", "Complete and Quit"}));
  EXPECT_FALSE(protocol->quitScheduled());
}

// The pause of 2 s, then the first tick at which nothing is pending, then 5 s of grace.
TEST_F(QuitProtocolTest, CompleteAndQuitHidesAtOnceAndTerminatesFiveSecondsAfterTheFirstFreeTick) {
  struct Case {
    int sendingEndsAt;  // seconds after the answer, just after that second's tick
    int terminatesAt;
  };
  for (const Case& c : {Case{0, 7}, Case{4, 10}}) {
    SCOPED_TRACE(c.sendingEndsAt);
    SetUp();
    start = KScheduler::shared().now();
    ports->sending = 1;
    ports->answers = {QStringLiteral("Complete and Quit")};
    EXPECT_EQ(protocol->shouldTerminate(), QuitProtocol::Reply::Cancel);
    EXPECT_EQ(ports->hidden, 1);
    EXPECT_TRUE(protocol->terminating());
    if (c.sendingEndsAt == 0) ports->sending = 0;
    advanceSeconds(c.sendingEndsAt);
    ports->sending = 0;
    advanceSeconds(c.terminatesAt - c.sendingEndsAt - 1);
    EXPECT_EQ(ports->requests, 0);
    advanceSeconds(1);
    ASSERT_EQ(ports->terminatedAt.size(), 1u);
    EXPECT_EQ(ports->terminatedAt[0] - start, std::chrono::seconds(c.terminatesAt));
    EXPECT_TRUE(protocol->forceTermination());
    EXPECT_FALSE(protocol->dirtyClose());
    EXPECT_EQ(ports->alerts.size(), 1u);
  }
}

TEST_F(QuitProtocolTest, ASecondCompleteAndQuitWhileOneWaitsStartsNothing) {
  ports->setWorking({"ann@example.org"});
  ports->answers = {QStringLiteral("Complete and Quit")};
  protocol->shouldTerminate();
  for (int at : {1, 4}) {  // during the pause, and while the poll ticks
    advanceSeconds(at == 1 ? 1 : 3);
    ports->answers = {QStringLiteral("Complete and Quit")};
    EXPECT_EQ(protocol->shouldTerminate(), QuitProtocol::Reply::Cancel);
  }
  EXPECT_EQ(ports->hidden, 1);
  ports->setWorking({});
  advanceSeconds(20);
  EXPECT_EQ(ports->requests, 1);
  EXPECT_EQ(ports->terminatedAt.size(), 1u);
}

TEST_F(QuitProtocolTest, AScheduledQuitStillWaitingAfterAMinuteAsksWhetherToQuitNow) {
  for (const QString& answer : {QStringLiteral("Wait"), QStringLiteral("Quit")}) {
    SCOPED_TRACE(answer.toStdString());
    SetUp();
    ports->setWorking({"ann@example.org"});  // never stops working
    ports->answers = {QStringLiteral("Complete and Quit"), answer};
    protocol->shouldTerminate();
    advanceSeconds(59);
    EXPECT_EQ(ports->alerts.size(), 1u);
    advanceSeconds(1);
    ASSERT_EQ(ports->alerts.size(), 2u);
    EXPECT_EQ(ports->alerts[1].message, "Quit now?");
    EXPECT_EQ(ports->alerts[1].buttons, QStringList({"Wait", "Quit"}));
    const bool quits = answer == "Quit";
    EXPECT_EQ(ports->terminatedAt.size(), quits ? 1u : 0u);
    EXPECT_EQ(protocol->dirtyClose(), quits);
    advanceSeconds(120);  // asked once; a "Wait" keeps the poll going quietly
    EXPECT_EQ(ports->alerts.size(), 2u);
    EXPECT_EQ(ports->requests, quits ? 1 : 0);
    EXPECT_EQ(protocol->quitScheduled(), true);
  }
}

TEST_F(QuitProtocolTest, AReopenWithdrawsAScheduledQuitBeforeOrAfterItDecided) {
  for (bool decided : {false, true}) {  // polling while sending, or within the grace after deciding
    SCOPED_TRACE(decided);
    SetUp();
    ports->sending = 1;
    ports->answers = {QStringLiteral("Complete and Quit")};
    protocol->shouldTerminate();
    advanceSeconds(3);
    if (decided) {
      ports->sending = 0;
      advanceSeconds(1);
    }
    EXPECT_EQ(protocol->forceTermination(), decided);
    EXPECT_TRUE(protocol->reopen());
    EXPECT_EQ(ports->shown, 1);
    EXPECT_FALSE(protocol->terminating());
    EXPECT_FALSE(protocol->forceTermination());
    EXPECT_FALSE(protocol->quitScheduled());
    ports->sending = 0;
    advanceSeconds(90);
    EXPECT_EQ(ports->requests, 0);
    EXPECT_EQ(ports->alerts.size(), 1u);
    EXPECT_FALSE(protocol->reopen());
  }
}

}  // namespace
}  // namespace skylark
