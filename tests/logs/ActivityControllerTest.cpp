// The activity rows: the order a pool's connections take, the texts a row shows, one apply per
// account however many ticks came while the main thread was busy, nothing posted while no window
// shows the rows, and a stopped pool's rows gone also when it stopped unseen.
#include <gtest/gtest.h>

#include <QStringList>

#include <mutex>
#include <thread>
#include <vector>

#include "logs/ActivityController.h"

using namespace skylark;

namespace {

ActivityRow connection(const QString& account, qint64 idx, bool disconnected = false) {
  ActivityRow r;
  r.account = account.toLower();
  r.address = account;
  r.idx = idx;
  r.timeout = idx == 100 ? 120 : 60;
  r.disconnected = disconnected;
  return r;
}

// Operation_0..2, Idle and Events, as a pool of three lists them.
std::vector<ActivityRow> pool(const QString& account) {
  return {connection(account, 0), connection(account, 1), connection(account, 2), connection(account, 100), connection(account, 200)};
}

QString order(const ActivityController& c) {
  QStringList out;
  for (const ActivityRow& r : c.rows()) out << QStringLiteral("%1:%2").arg(r.address).arg(r.idx);
  return out.join(QLatin1Char(' '));
}

// A main thread that is busy: what is posted waits here until the test runs it.
struct HeldMain {
  std::mutex mutex;
  std::vector<std::function<void()>> held;
  ActivityController::Poster poster() {
    return [this](std::function<void()> work) {
      std::lock_guard l(mutex);
      held.push_back(std::move(work));
    };
  }
  void run() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard l(mutex);
      now.swap(held);
    }
    for (auto& w : now) w();
  }
};

}  // namespace

TEST(ActivityController, APoolsConnectionsStandBelowTheAccountsFirstRowAndANewAccountComesOnTop) {
  HeldMain main;
  const auto c = ActivityController::create(main.poster());
  c->setVisible(true);
  c->update(QStringLiteral("a@x"), pool(QStringLiteral("a@x")));
  main.run();
  EXPECT_EQ(order(*c), QStringLiteral("a@x:0 a@x:200 a@x:100 a@x:2 a@x:1"));

  c->update(QStringLiteral("b@x"), {connection(QStringLiteral("b@x"), 0), connection(QStringLiteral("b@x"), 100)});
  main.run();
  EXPECT_EQ(order(*c), QStringLiteral("b@x:0 b@x:100 a@x:0 a@x:200 a@x:100 a@x:2 a@x:1"));

  // A disconnected connection leaves; one never shown is not added; a shown one keeps its place
  // and shows what it does now.
  std::vector<ActivityRow> next = pool(QStringLiteral("a@x"));
  next[1].disconnected = true;
  next[3].working = true;
  next[3].folder = QStringLiteral("INBOX");
  c->update(QStringLiteral("a@x"), next);
  c->update(QStringLiteral("b@x"), {connection(QStringLiteral("b@x"), 0), connection(QStringLiteral("b@x"), 100),
                                    connection(QStringLiteral("b@x"), 1, true)});
  main.run();
  EXPECT_EQ(order(*c), QStringLiteral("b@x:0 b@x:100 a@x:0 a@x:200 a@x:100 a@x:2"));
  EXPECT_EQ(c->rows()[4].folder, QStringLiteral("INBOX"));
  EXPECT_TRUE(c->rows()[4].working);
}

TEST(ActivityController, EachRowSaysItsStateItsWaitItsOperationAndItsFolder) {
  struct Case {
    bool working, disconnected;
    qint64 sleep, timeout;
    QString operation, folder;
    bool withIndex;
    const char *state, *op, *folderText;
    bool grey;
  };
  const Case cases[] = {
      {false, false, 0, 60, QStringLiteral("FETCH_FOLDER"), QStringLiteral("INBOX"), false, "Connected", "Waiting 60 FETCH_FOLDER ", "INBOX ", false},
      {false, false, 0, 120, {}, {}, false, "Connected", "Waiting 120 ", "", false},
      {true, false, 0, 120, QStringLiteral("FOLDER_IDLE"), QStringLiteral("INBOX"), false, "Connected", "FOLDER_IDLE ", "INBOX ", false},
      {false, false, 4, 60, QStringLiteral("FETCH_BODY"), QStringLiteral("Sent"), false, "Idle", "FETCH_BODY ", "Sent ", true},
      {false, true, 0, 60, {}, {}, false, "Disconnected", "", "", false},
      {true, false, 0, 60, QStringLiteral("POST_SEND"), {}, true, "Connected", "POST_SEND [3] ", "", false},
      // Markup from a server stays as typed: the cell draws plain text.
      {true, false, 0, 60, {}, QStringLiteral("<b>x</b>"), false, "Connected", "", "<b>x</b> ", false},
  };
  for (const Case& k : cases) {
    ActivityRow r = connection(QStringLiteral("a@x"), 3);
    r.working = k.working;
    r.disconnected = k.disconnected;
    r.sleep = k.sleep;
    r.timeout = k.timeout;
    r.operation = k.operation;
    r.folder = k.folder;
    SCOPED_TRACE(k.state + QStringLiteral(" ").toStdString() + k.op);
    EXPECT_EQ(ActivityController::stateText(r), QLatin1String(k.state));
    EXPECT_EQ(ActivityController::operationText(r, k.withIndex), QLatin1String(k.op));
    EXPECT_EQ(ActivityController::folderText(r), QLatin1String(k.folderText));
    EXPECT_EQ(ActivityController::isIdle(r), k.grey);
  }
}

TEST(ActivityController, FiftyAccountsTickingWhileTheMainThreadIsBusyAreAppliedOncePerAccount) {
  HeldMain main;
  const auto c = ActivityController::create(main.poster());
  c->setVisible(true);
  // Five ticks of 50 accounts from eight pool queues while the main thread runs nothing.
  std::vector<std::thread> pools;
  for (int t = 0; t < 8; ++t) {
    pools.emplace_back([&c, t] {
      for (int tick = 0; tick < 5; ++tick)
        for (int a = t; a < 50; a += 8) {
          const QString account = QStringLiteral("user%1@x").arg(a);
          c->update(account, pool(account));
        }
    });
  }
  for (auto& p : pools) p.join();
  EXPECT_EQ(c->posts(), 1);
  EXPECT_EQ(c->slotCount(), 50u);
  EXPECT_EQ(c->appliedAccounts(), 0);
  main.run();
  EXPECT_EQ(c->appliedAccounts(), 50);
  EXPECT_EQ(c->rows().size(), 250u);
  // The next tick posts again.
  c->update(QStringLiteral("user1@x"), pool(QStringLiteral("user1@x")));
  EXPECT_EQ(c->posts(), 2);
}

TEST(ActivityController, HiddenNothingIsPostedAndAPoolThatStoppedUnseenLeavesNoRow) {
  HeldMain main;
  const auto c = ActivityController::create(main.poster());
  EXPECT_FALSE(c->listening());
  c->setVisible(true);
  EXPECT_TRUE(c->listening());
  c->update(QStringLiteral("a@x"), pool(QStringLiteral("a@x")));
  c->update(QStringLiteral("b@x"), pool(QStringLiteral("b@x")));
  main.run();
  ASSERT_EQ(c->rows().size(), 10u);

  c->setVisible(false);
  EXPECT_FALSE(c->listening());
  const qint64 posts = c->posts();
  c->gone(QStringLiteral("a@x"));
  c->update(QStringLiteral("b@x"), pool(QStringLiteral("b@x")));
  EXPECT_EQ(c->posts(), posts);
  main.run();
  EXPECT_EQ(c->rows().size(), 10u);

  // Shown again: applied at once, without a post; the stopped account's rows are gone, and so
  // is its slot.
  c->setVisible(true);
  EXPECT_EQ(c->posts(), posts);
  EXPECT_EQ(order(*c), QStringLiteral("b@x:0 b@x:200 b@x:100 b@x:2 b@x:1"));
  EXPECT_EQ(c->slotCount(), 1u);
  EXPECT_FALSE(c->stop(0).ok());
}

TEST(ActivityController, AClosedWindowDeletedAfterItsSuccessorOpenedLeavesTheRowsToIt) {
  HeldMain main;
  const auto c = ActivityController::create(main.poster());
  int firstHeard = 0, secondHeard = 0;
  int first = 0, second = 0;  // the windows, by address
  c->attach(&first, [&] { ++firstHeard; });
  c->setVisibleFor(&first, true);
  // The first window closes; the next opens before the first is deleted.
  c->setVisibleFor(&first, false);
  c->attach(&second, [&] { ++secondHeard; });
  c->setVisibleFor(&second, true);
  c->detach(&first);
  EXPECT_TRUE(c->listening());
  c->update(QStringLiteral("a@x"), pool(QStringLiteral("a@x")));
  main.run();
  EXPECT_EQ(firstHeard, 0);
  EXPECT_EQ(secondHeard, 1);
  c->detach(&second);
  EXPECT_FALSE(c->listening());
}
