// Count bursts through the router, the lower section's Today across midnight and its Sending
// count, the hidden-folders button, and the column's frames.
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

#include "SidebarTestSupport.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTableView.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/sidebar/FolderCells.h"
#include "ui/sidebar/FolderControllers.h"
#include "ui/sidebar/FolderView.h"
#include "ui/sidebar/FolderTableSource.h"

namespace skylark {
namespace {

using testing::folderKey;
using testing::ManualClock;

// Counts the paints of one cell class.
int paintsOf(KTableView* table, int rows) {
  // The tally is of rows among the first `rows` whose FolderCell holds a folder with non-empty
  // unread text. A row with no view, or with another kind of cell, fails the cast and adds
  // nothing.
  int n = 0;
  for (int r = 0; r < rows; ++r)
    if (auto* cell = dynamic_cast<FolderCell*>(table->viewAtColumn(0, r, false))) n += cell->folder().unread.isEmpty() ? 0 : 1;
  return n;
}

TEST(FolderCountRouter, ABurstReachesOnlyTheShownCellsOnceAFrameWithoutWaiting) {
  ManualClock clock;
  testing::SidebarFixture f;
  FolderView view(QRectF(0, 0, 220, 640));
  view.attach(f.sidebar.get());
  f.sidebar->reloadAll(true);
  view.show();
  QApplication::processEvents();
  auto& top = *f.sidebar->standardFolderLayoutControllerx();
  // 5,000 changes from another thread, mostly of folders no table shows.
  std::thread poster([&] {
    for (int i = 0; i < 5000; ++i) {
      // Every tenth post goes to a listed folder, 500 in all: an odd i / 10 picks Inbox (1), an
      // even one Sent (5). The other 4,500 each use a folder id of their own, so 4,500 + 2 keys
      // end up pending.
      const qint64 code = (i / 10) % 2 ? 1 : 5;
      f.sidebar->folderCountsChanged(i % 10 == 0 ? folderKey(1, code) : FolderKey{1, 50000 + i, false},
                                     QString::number(i), QString::number(i + 1));
    }
  });
  // The join comes before the checks, so the whole burst is in while the manual clock has not
  // moved and no frame has come due.
  poster.join();
  EXPECT_EQ(top.cellRepaints(), 0u) << "nothing before the frame";
  EXPECT_EQ(f.sidebar->counts().pendingCount(), 4502u) << "the latest texts of each folder only";
  KScheduler::shared().advance(std::chrono::milliseconds(FolderCountRouter::kFrameMs + 1));
  EXPECT_EQ(f.sidebar->counts().flushes(), 1u);
  EXPECT_EQ(top.cellRepaints(), 2u) << "Inbox and Sent, once each";
  // The last listed post is i = 4990, and 4990 / 10 = 499 is odd, so it went to Inbox, in row 0.
  EXPECT_EQ(top.FolderForRow(0)->unread, QStringLiteral("4990")) << "the last text posted wins";
  // The fixture's folders start with empty unread texts, so only the two posted ones count among
  // the six rows.
  EXPECT_EQ(paintsOf(view.ftv()->table(), 6), 2);
}

TEST(FolderDownSection, TodayFollowsTheDateAcrossMidnight) {
  ManualClock clock;
  // Two clocks run side by side: `now` gives the sidebar its date, the scheduler fires its timers,
  // and each step below moves both by the same amount. `now` is declared before the fixture
  // because the lambda holds a reference to it.
  QDateTime now(QDate(2026, 12, 17), QTime(23, 59, 0));
  testing::SidebarFixture f;
  f.sidebar->setClock([&] { return now; });
  KTableView table;
  auto& down = *f.sidebar->downFolderLayoutControllerx();
  FolderTableSource::attach(down, &table);
  down.scheduleMidnightReload();
  f.sidebar->reloadAll(true);
  // A copy, so the same record can be named again after the reload; only the date passed in then
  // differs.
  const SidebarFolder today = *down.FolderForRow(down.RowForFolder(folderKey(1, 54)));
  const QString before = FolderDownCellView::nameText(today, f.sidebar->today());
  EXPECT_TRUE(before.startsWith(QStringLiteral("Today, "))) << before.toStdString();
  // Read after reloadAll, so that the initial load is not counted.
  const auto reloads = down.reloads();
  // 23:59:00 becomes 23:59:59 here; the two seconds added later lead to 00:00:01 on the next day.
  now = now.addSecs(59);
  KScheduler::shared().advance(std::chrono::seconds(59));
  EXPECT_EQ(down.reloads(), reloads) << "not before midnight";
  now = now.addSecs(2);
  KScheduler::shared().advance(std::chrono::seconds(2));
  EXPECT_EQ(down.reloads(), reloads + 1) << "a reload just after midnight";
  EXPECT_NE(FolderDownCellView::nameText(today, f.sidebar->today()), before);
}

TEST(FolderDownSection, TheSendingCountComesFromTheCacheTheOutboxNoticesRefresh) {
  testing::SidebarFixture f;
  // The record's own count of 9 must never show: the text for code 52 comes from the number passed
  // in.
  SidebarFolder sending = testing::folderOf(1, 52, QStringLiteral("Sending"), {}, QStringLiteral("9"));
  EXPECT_EQ(FolderDownCellView::countText(sending, f.sidebar->sendingCount(1)), QString()) << "0 shows nothing";
  f.logic->sending[1] = 3;
  EXPECT_EQ(f.sidebar->sendingCount(1), 0) << "read only on the outbox's notice";
  f.sidebar->sendingChanged();
  EXPECT_EQ(FolderDownCellView::countText(sending, f.sidebar->sendingCount(1)), QStringLiteral("3"));
  EXPECT_EQ(FolderDownCellView::countText(testing::folderOf(1, 3, "I", "4", "8"), 0), QStringLiteral("4")) << "Important: unread";
  EXPECT_EQ(FolderDownCellView::countText(testing::folderOf(1, 11, "T", "4", "8"), 0), QStringLiteral("8")) << "To Do: all";
  EXPECT_EQ(FolderTopCellView::countText(testing::folderOf(1, 4, "D", "1", "5"), false), QStringLiteral("5")) << "Drafts: all";
  EXPECT_EQ(FolderTopCellView::countText(testing::folderOf(1, 1, "I", "1", "5"), false), QStringLiteral("1"));
  // For Inbox the flag switches from the unread text to the count; Drafts above gives its count
  // even with the flag off.
  EXPECT_EQ(FolderTopCellView::countText(testing::folderOf(1, 1, "I", "1", "5"), true), QStringLiteral("5"));
}

TEST(FolderDownSection, TheHiddenButtonReloadsAllThreeTablesAndTheColumnLaysOutAgain) {
  testing::SidebarFixture f;
  // Both codes are in the fixture's default list, so these change existing entries. The sidebar
  // already exists by now, hence the foldersUpdated call before anything is checked.
  f.logic->accountList[0].standard[8].hidden = true;   // Spam
  f.logic->accountList[0].standard[7].hidden = true;   // Trash
  FolderView view(QRectF(0, 0, 220, 640));
  view.attach(f.sidebar.get());
  KTableView list;
  FolderTableSource::attach(*f.sidebar->accountLeftFolderLayoutControllerx(), &list);
  f.sidebar->foldersUpdated();
  const auto passes = view.layoutPasses();
  EXPECT_EQ(view.fdv()->hiddenButton()->title(), QStringLiteral("SHOW"));
  EXPECT_EQ(f.sidebar->downFolderLayoutControllerx()->RowForFolder(folderKey(1, 8)), -1);
  // The click ends in the fake's setShowHidden, which stores the setting and calls layoutChanged
  // on the sidebar; the fixture must have set the fake's sidebar pointer for that.
  view.fdv()->ShowHideFolder();
  EXPECT_TRUE(f.logic->settings.showHidden);
  EXPECT_EQ(view.fdv()->hiddenButton()->title(), QStringLiteral("HIDE"));
  EXPECT_GE(f.sidebar->downFolderLayoutControllerx()->RowForFolder(folderKey(1, 8)), 0);
  EXPECT_GE(f.sidebar->standardFolderLayoutControllerx()->RowForFolder(folderKey(1, 7)), 0);
  EXPECT_GE(f.sidebar->accountLeftFolderLayoutControllerx()->RowForFolder(folderKey(1, 7)), 0);
  EXPECT_GT(view.layoutPasses(), passes);
  // Six rows of 24 plus 25 make 169, and ten lower rows of 18 plus 14 make 194, the section
  // heights the frame cases below use.
  EXPECT_EQ(view.hUp(), 6 * 24 + 25);
  EXPECT_EQ(view.hDown(), 10 * 18 + 14);
}

// With "lower on", the top section starts at 30 and is 6 × 24 + 25 = 169 high, the lower one
// starts at 600 - 194 = 406, and the centre gets the 207 between 199 and 406. Without rows the top
// is 40 high, not 25. In a short column the lower section keeps its height first, cut only to the
// column's own, while top and centre shrink to 0.
TEST(FolderColumn, FramesFollowRowsAndSettingsAndNeverGoNegative) {
  struct Case {
    const char* name;
    double height;
    qsizetype rows;
    bool accountBar, downView;
    double downHeight;
    QRectF top, center, down;
  } cases[] = {
      {"lower off", 600, 6, true, false, 194, {0, 30, 200, 169}, {0, 199, 200, 401}, {0, 600, 200, 0}},
      {"lower on", 600, 6, true, true, 194, {0, 30, 200, 169}, {0, 199, 200, 207}, {0, 406, 200, 194}},
      {"no standard rows, bar hidden", 600, 0, false, true, 14, {0, 30, 200, 40}, {0, 70, 200, 516}, {0, 586, 200, 14}},
      {"eight rows", 600, 8, true, true, 14, {0, 30, 200, 217}, {0, 247, 200, 339}, {0, 586, 200, 14}},
      {"column shorter than its sections", 200, 8, true, true, 194, {0, 30, 200, 0}, {0, 30, 200, 0}, {0, 6, 200, 194}},
      {"column shorter than the lower section", 100, 6, true, true, 194, {0, 30, 200, 0}, {0, 30, 200, 0}, {0, 0, 200, 100}},
  };
  for (const Case& c : cases) {
    const FolderColumnFrames f = computeFolderColumn(QSizeF(200, c.height), 30, 24, c.rows, c.accountBar, c.downView, c.downHeight);
    EXPECT_EQ(f.top, c.top) << c.name;
    EXPECT_EQ(f.center, c.center) << c.name;
    EXPECT_EQ(f.down, c.down) << c.name;
    // The overlay: from 150 points down to the lower section, never negative.
    EXPECT_EQ(f.overlay, QRectF(0, 150, 200, std::max(0.0, c.height - 150 - f.down.height()))) << c.name;
  }
}

TEST(FolderColumn, TheOverlayTakesNoEventAndRedrawsWhenTheWindowIsActivated) {
  testing::SidebarFixture f;
  FolderView view(QRectF(0, 0, 220, 600));
  view.attach(f.sidebar.get());
  view.show();
  QApplication::processEvents();
  FolderViewGradient* overlay = view.fgv();
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->frame().top(), 150);
  // The overlay's lower edge meets the lower section's upper edge, so it covers none of that
  // section.
  EXPECT_EQ(overlay->frame().bottom(), view.fdv()->frame().top());
  // A point inside the overlay's area finds the tree beneath, not the overlay.
  const QPoint inside = overlay->frame().center().toPoint();
  QWidget* hit = view.childAt(inside);
  ASSERT_TRUE(hit);
  EXPECT_NE(hit, overlay);
  // isAncestorOf is false for the widget itself, so the hit has to be a descendant of the centre
  // view.
  EXPECT_TRUE(view.fcv()->isAncestorOf(hit)) << "the tree takes the click";
  // Read only now, since showing the window may already have activated it.
  const auto before = overlay->keyRedraws();
  QEvent activation(QEvent::ActivationChange);
  // Sent to the window, not to the overlay, and handled before sendEvent returns, so the count can
  // be checked without running the event loop.
  QApplication::sendEvent(view.window(), &activation);
  EXPECT_EQ(overlay->keyRedraws(), before + 1);
}

}  // namespace
}  // namespace skylark
