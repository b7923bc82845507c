// The activity window offscreen over a real IMAP account's connection pool on the loopback
// Dovecot: its connections listed at the pool's tick with the account's address and folders, a
// connection its operation gave back "Waiting" its time-out at once, an unused one turning "Idle"
// and grey and then leaving when the pool lets it go, the rows gone when the account stops, also
// when it stops while the window is closed; and the empty state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <chrono>

#include "ImapLiveAccount.h"
#include "accounts/ActivitySink.h"
#include "logs/ActivityController.h"
#include "platform/foundation/MainQueue.h"
#include "support/InstallKeyForTesting.h"
#include "support/UiHarness.h"
#include "ui/logs/ActivityWindow.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// Moves the pool's clock half a second at a time with the window's thread turning (the rows are
// applied there) until `done` holds.
bool tickUntil(FakeClock& clock, const std::function<bool()>& done, int seconds = 90) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    clock.advance(std::chrono::milliseconds(500));
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

qsizetype rowsOf(const ActivityController& c, const QString& mail) {
  qsizetype n = 0;
  for (const ActivityRow& r : c.rows()) n += r.address.compare(mail, Qt::CaseInsensitive) == 0;
  return n;
}

// The activity controller installed as the pools' sink for one test.
struct InstalledActivity {
  std::shared_ptr<ActivityController> controller = ActivityController::create();
  InstalledActivity() { ActivitySink::setShared(installKeyForTesting(), controller); }
  ~InstalledActivity() { ActivitySink::setShared(installKeyForTesting(), nullptr); }
};

}  // namespace

TEST(ActivityWindow, AnEmptyTableSaysNoActivityAndClosingStopsTheReports) {
  InstalledActivity activity;
  auto window = std::make_unique<ActivityWindow>(activity.controller);
  window->show();
  QApplication::processEvents();
  EXPECT_TRUE(window->showsEmptyState());
  EXPECT_TRUE(activity.controller->listening());
  EXPECT_FALSE(window->stopButton()->isEnabled());
  window->showMinimized();
  QApplication::processEvents();
  EXPECT_FALSE(activity.controller->listening()) << "a minimised window asks for rows";
  window->showNormal();
  QApplication::processEvents();
  EXPECT_TRUE(activity.controller->listening());
  window->close();
  EXPECT_FALSE(activity.controller->listening());
}

TEST(ActivityWindowImap, TheAccountsConnectionsComeAndGoWithItsPool) {
  SKYLARK_REQUIRE_SERVERS();
  ASSERT_TRUE(freshMailbox(254)) << "the mailbox was not emptied";
  InstalledActivity activity;
  const auto& c = *activity.controller;
  auto window = std::make_unique<ActivityWindow>(activity.controller);
  window->resize(ActivityWindow::kWidth, 360);
  window->show();
  QApplication::processEvents();

  LiveAccount live;
  ASSERT_TRUE(live.start(254));
  const QString mail = live.account->mail();
  // Its pool's connections at the next ticks, each under the account's address; the ones the
  // first sync used sit on a folder of the account.
  ASSERT_TRUE(tickUntil(*live.clock, [&] { return rowsOf(c, mail) > 0; })) << "no row of " << mail.toStdString();
  EXPECT_FALSE(window->showsEmptyState());
  bool onAFolder = false;
  for (const ActivityRow& r : c.rows()) onAFolder = onAFolder || !r.folder.isEmpty();
  EXPECT_TRUE(onAFolder) << "no connection says its folder";

  // A connection its operation just gave back waits out its whole time-out, said at once, before
  // the next tick (the clock stands still) counts it idle.
  ASSERT_TRUE(live.account->backend()->FoldersPoll().ok());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool waiting = false;
  while (!waiting && std::chrono::steady_clock::now() < end) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (const ActivityRow& r : c.rows())
      waiting = waiting || (ActivityController::stateText(r) == QStringLiteral("Connected") &&
                            ActivityController::operationText(r, false).startsWith(QStringLiteral("Waiting %1 ").arg(r.timeout)));
  }
  EXPECT_TRUE(waiting) << "no freed connection says it is waiting";

  // An unused connection counts its idle time ("Idle", grey), and leaves when the pool lets it go.
  qint64 idle = -1;
  ASSERT_TRUE(tickUntil(*live.clock, [&] {
    for (const ActivityRow& r : c.rows())
      if (ActivityController::isIdle(r)) idle = r.idx;
    return idle >= 0;
  })) << "no connection turned idle";
  EXPECT_EQ(ActivityController::stateText(c.rows()[0]).isEmpty(), false);
  ASSERT_TRUE(tickUntil(*live.clock, [&] {
    for (const ActivityRow& r : c.rows())
      if (r.idx == idle && r.address.compare(mail, Qt::CaseInsensitive) == 0) return false;
    return true;
  })) << "the idle connection stayed after its time-out";

  // The account stops: its rows go at once, without a tick.
  live.account->StopConnections();
  ASSERT_TRUE(tickUntil(*live.clock, [&] { return rowsOf(c, mail) == 0; })) << "rows of a stopped account stayed";

  // Started again, then stopped while the window is closed: opened again, it lists none.
  live.account->LoadConnectionInternal();
  ASSERT_TRUE(tickUntil(*live.clock, [&] { return rowsOf(c, mail) > 0; }));
  window->close();
  QApplication::processEvents();
  live.account->StopConnections();
  tickUntil(*live.clock, [] { return true; });
  window = std::make_unique<ActivityWindow>(activity.controller);
  window->show();
  QApplication::processEvents();
  EXPECT_EQ(rowsOf(c, mail), 0) << "the rows of an account stopped unseen came back";
  EXPECT_TRUE(window->showsEmptyState());
}

// Two accounts at once: both pools' connections listed under their own addresses with their
// folders; one stopped while the window is shut has no rows when it opens again, the other's
// still there; disabling that one then takes its rows away too.
TEST(ActivityWindowImap, TwoAccountsAreListedSideBySideAndAStoppedOrDisabledOneLeaves) {
  SKYLARK_REQUIRE_SERVERS();
  ASSERT_TRUE(freshMailbox(248)) << "the first mailbox was not emptied";
  ASSERT_TRUE(freshMailbox(249)) << "the second mailbox was not emptied";
  InstalledActivity activity;
  const auto& c = *activity.controller;
  auto window = std::make_unique<ActivityWindow>(activity.controller);
  window->resize(ActivityWindow::kWidth, 360);
  window->show();
  QApplication::processEvents();

  LiveAccount first, second;
  ASSERT_TRUE(first.start(248));
  ASSERT_TRUE(second.start(249));
  const QString a = first.account->mail(), b = second.account->mail();
  ASSERT_NE(a.toLower(), b.toLower());
  // Both clocks move: each pool ticks on its own.
  const auto tick = [&](const std::function<bool()>& done) {
    return tickUntil(*first.clock, [&] {
      second.clock->advance(std::chrono::milliseconds(500));
      return done();
    });
  };
  const auto onFolder = [&](const QString& mail) {
    for (const ActivityRow& r : c.rows())
      if (r.address.compare(mail, Qt::CaseInsensitive) == 0 && !r.folder.isEmpty()) return true;
    return false;
  };
  ASSERT_TRUE(tick([&] { return rowsOf(c, a) > 0 && rowsOf(c, b) > 0; })) << rowsOf(c, a) << " " << rowsOf(c, b);
  EXPECT_TRUE(onFolder(a) || onFolder(b)) << "no connection of either account says its folder";
  EXPECT_EQ(qsizetype(c.rows().size()), rowsOf(c, a) + rowsOf(c, b));

  // The second stopped while the window is shut: opened again, the window lists the first
  // account and not the second.
  window->close();
  QApplication::processEvents();
  second.account->StopConnections();
  tick([] { return true; });
  window = std::make_unique<ActivityWindow>(activity.controller);
  window->show();
  QApplication::processEvents();
  EXPECT_EQ(rowsOf(c, b), 0) << "the rows of an account stopped unseen came back";
  ASSERT_TRUE(tick([&] { return rowsOf(c, a) > 0; })) << "the running account's rows did not come back";
  EXPECT_EQ(rowsOf(c, b), 0);
  EXPECT_FALSE(window->showsEmptyState());

  // The first disabled, the window open: its rows go too, and the window says so.
  first.account->EnableDisableAcc(false);
  ASSERT_TRUE(tick([&] { return rowsOf(c, a) == 0; })) << "rows of a disabled account stayed";
  QApplication::processEvents();
  EXPECT_TRUE(c.rows().empty());
  EXPECT_TRUE(window->showsEmptyState());
}
