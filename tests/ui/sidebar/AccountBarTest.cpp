// The account bar: its buttons, a click choosing the account and its first folder, bursts of
// account notices, badges and the error mark; and the golden of the sidebar with two accounts.
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

#include "SidebarTestSupport.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTableView.h"
#include "support/UiHarness.h"
#include "ui/appearance/DropButton.h"
#include "ui/sidebar/AccountLeftView.h"
#include "ui/sidebar/FolderCells.h"
#include "ui/sidebar/FolderView.h"

namespace skylark {
namespace {

using testing::folderKey;
using testing::ManualClock;

// Two accounts: Alice with seven unread in her inbox, Bob in error.
QList<SidebarAccount> twoAccounts() {
  SidebarAccount alice = testing::accountOf(1, QStringLiteral("Alice Liddell"));
  alice.badge = QStringLiteral("7");
  alice.standard[1].unread = QStringLiteral("7");
  alice.standard[1].count = QStringLiteral("40");
  alice.standard[4].count = QStringLiteral("2");
  alice.standard[11].count = QStringLiteral("3");
  alice.standard[54].count = QStringLiteral("5");
  alice.standard[7].name = QString::fromUtf16(u"Tr\u202Eash & R&D");
  SidebarAccount bob = testing::accountOf(2, QStringLiteral("Bob Builder"));
  bob.inError = true;
  bob.errorText = QStringLiteral("Cannot connect to the server: The server stopped answering.");
  bob.badge = QStringLiteral("1234");
  return {alice, bob};
}

struct Bar : testing::SidebarFixture {
  std::unique_ptr<AccountLeftView> bar = std::make_unique<AccountLeftView>(QRectF(0, 0, 78, 600));
  Bar() : SidebarFixture(twoAccounts()) {
    bar->attach(sidebar.get());
    sidebar->reloadAll(true);
    bar->show();
    QApplication::processEvents();
  }
};

TEST(AccountBar, ClickingTheSecondAccountSelectsItAndItsFirstStandardFolder) {
  Bar b;
  ASSERT_EQ(b.bar->accViewsArray().size(), 2);
  // The stack grows up from the bottom: the first account's button is on top.
  EXPECT_EQ(b.bar->accountOfButton(1), 1);
  EXPECT_EQ(b.bar->accountOfButton(0), 2);
  EXPECT_LT(b.bar->accViewsArray()[1]->frame().top(), b.bar->accViewsArray()[0]->frame().top());
  QTest::mouseClick(b.bar->accViewsArray()[0], Qt::LeftButton);
  EXPECT_EQ(b.logic->selectedAccount, 2);
  EXPECT_EQ(b.logic->selected, folderKey(2, 1));
  EXPECT_EQ(b.bar->nameText(), QStringLiteral("Bob Builder"));

  // An account with no standard folder leaves the selection where it was.
  b.logic->accountList.append(testing::accountOf(3, QStringLiteral("Empty"), {}));
  b.sidebar->accountsChanged();
  b.sidebar->flushAccounts();
  b.logic->selectAccount(3);
  EXPECT_EQ(b.logic->selected, folderKey(2, 1));
}

TEST(AccountBar, RestingOnAFolderIconShowsItsNameInABubbleWhileTheColumnIsHidden) {
  ManualClock clock;
  Bar b;
  b.logic->settings.folderView = false;
  b.sidebar->layoutChanged();
  QApplication::processEvents();
  KTableView* table = b.bar->folderTable();
  ASSERT_TRUE(table && table->numberOfRows() > 0);
  auto* cell = dynamic_cast<AccountLeftCellView*>(table->viewAtColumn(0, 0, false));
  ASSERT_TRUE(cell);
  auto enter = [&] {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), cell->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(cell, &e);
  };
  auto leave = [&] {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(cell, &e);
  };
  enter();
  KScheduler::shared().advance(std::chrono::milliseconds(AccountLeftCellView::kTooltipDelayMs - 10));
  EXPECT_FALSE(cell->isShowingTooltip()) << "not before the delay";
  KScheduler::shared().advance(std::chrono::milliseconds(20));
  ASSERT_TRUE(cell->isShowingTooltip());
  EXPECT_EQ(cell->tooltipText(), QStringLiteral("Inbox"));
  leave();
  EXPECT_FALSE(cell->isShowingTooltip()) << "gone on leaving";
  // Left before the delay: nothing shows later.
  enter();
  leave();
  KScheduler::shared().advance(std::chrono::milliseconds(AccountLeftCellView::kTooltipDelayMs * 2));
  EXPECT_FALSE(cell->isShowingTooltip());
  // Shown, then the column comes back: the bubble goes; with the column shown none comes.
  enter();
  KScheduler::shared().advance(std::chrono::milliseconds(AccountLeftCellView::kTooltipDelayMs + 1));
  ASSERT_TRUE(cell->isShowingTooltip());
  b.logic->settings.folderView = true;
  b.sidebar->layoutChanged();
  EXPECT_FALSE(cell->isShowingTooltip());
  leave();
  enter();
  KScheduler::shared().advance(std::chrono::milliseconds(AccountLeftCellView::kTooltipDelayMs + 1));
  EXPECT_FALSE(cell->isShowingTooltip());
  leave();
}

TEST(AccountBar, ABurstOfAccountNoticesRebuildsOnceAFrameAndReusesThePictures) {
  ManualClock clock;
  Bar b;
  const auto rebuilds = b.sidebar->accountRebuilds();
  const auto scalings = b.bar->pictureScalings();
  for (int i = 0; i < 10; ++i) b.sidebar->accountsChanged();
  EXPECT_EQ(b.sidebar->accountRebuilds(), rebuilds);
  KScheduler::shared().advance(std::chrono::milliseconds(Sidebar::kFrameMs + 1));
  EXPECT_EQ(b.sidebar->accountRebuilds(), rebuilds + 1);
  EXPECT_EQ(b.bar->pictureScalings(), scalings) << "unchanged pictures are not scaled again";
  b.logic->accountList[1].pictureRevision = 99;
  b.sidebar->accountsChanged();
  KScheduler::shared().advance(std::chrono::milliseconds(Sidebar::kFrameMs + 1));
  EXPECT_EQ(b.bar->pictureScalings(), scalings + 1) << "only the changed picture";
}

TEST(AccountBar, BadgesAndTheErrorMarkFollowTheAccountsAndTheInboxCounts) {
  ManualClock clock;
  Bar b;
  const auto& buttons = b.bar->accViewsArray();
  EXPECT_EQ(buttons[1]->indicator(), QStringLiteral("7"));
  EXPECT_FALSE(buttons[1]->inError());
  EXPECT_EQ(buttons[0]->indicator(), QStringLiteral("1234"));
  EXPECT_TRUE(buttons[0]->inError());
  EXPECT_EQ(b.bar->db()->indicator(), QStringLiteral("7")) << "the selected account's picture";
  // A count change of Alice's inbox reaches her badge at the next frame; others' folders do not.
  b.sidebar->folderCountsChanged(folderKey(1, 1), QString(), QStringLiteral("40"));
  b.sidebar->folderCountsChanged(folderKey(2, 5), QStringLiteral("3"), QStringLiteral("9"));
  KScheduler::shared().advance(std::chrono::milliseconds(FolderCountRouter::kFrameMs + 1));
  EXPECT_EQ(buttons[1]->indicator(), QString()) << "0 unread: no badge";
  EXPECT_EQ(buttons[0]->indicator(), QStringLiteral("1234"));
  b.logic->accountList[1].inError = false;
  b.sidebar->accountsChanged();
  b.sidebar->flushAccounts();
  EXPECT_FALSE(b.bar->accViewsArray()[0]->inError());
}

TEST(AccountBar, AnAccountInErrorSaysItsErrorInItsHoverText) {
  Bar b;
  const auto& buttons = b.bar->accViewsArray();
  EXPECT_EQ(buttons[1]->tooltipText(), QStringLiteral("Alice Liddell"));
  EXPECT_EQ(buttons[0]->tooltipText(),
            QStringLiteral("Bob Builder - Cannot connect to the server: The server stopped answering."));
  // The large picture says nothing while its account is well, and the error once it is not.
  EXPECT_FALSE(b.bar->db()->tooltipEnabled());
  QTest::mouseClick(buttons[0], Qt::LeftButton);
  b.sidebar->accountsChanged();
  b.sidebar->flushAccounts();
  EXPECT_TRUE(b.bar->db()->tooltipEnabled());
  EXPECT_EQ(b.bar->db()->tooltipText(), b.bar->accViewsArray()[0]->tooltipText());
  // The server back: the name alone again.
  b.logic->accountList[1].inError = false;
  b.logic->accountList[1].errorText.clear();
  b.sidebar->accountsChanged();
  b.sidebar->flushAccounts();
  EXPECT_EQ(b.bar->accViewsArray()[0]->tooltipText(), QStringLiteral("Bob Builder"));
  EXPECT_FALSE(b.bar->db()->tooltipEnabled());
}

TEST(AccountBar, ASingleAccountGetsNoButton) {
  testing::SidebarFixture f({testing::accountOf(1, QStringLiteral("Solo"))});
  AccountLeftView bar(QRectF(0, 0, 78, 600));
  bar.attach(f.sidebar.get());
  EXPECT_TRUE(bar.accViewsArray().isEmpty());
  EXPECT_EQ(bar.nameText(), QStringLiteral("Solo"));
}

// The sidebar as the window shows it: the account bar and the folder column side by side.
QImage sidebarPicture(testing::SidebarFixture& f, QSizeF size, const std::function<void(FolderView&)>& prepare = {}) {
  // Today's row shows the date: a fixed one.
  f.sidebar->setClock([] { return QDateTime(QDate(2026, 12, 17), QTime(10, 0)); });
  KView root(QRectF(QPointF(0, 0), size));
  auto* bar = new AccountLeftView(QRectF(0, 0, 78, size.height()));
  auto* column = new FolderView(QRectF(78, 0, size.width() - 78, size.height()));
  root.addSubview(bar);
  root.addSubview(column);
  bar->attach(f.sidebar.get());
  column->attach(f.sidebar.get());
  f.sidebar->reloadAll(true);
  if (prepare) prepare(*column);
  root.show();
  QApplication::processEvents();
  return root.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(AccountBar, GoldenOfTheSidebarWithTwoAccounts) {
  testing::SidebarFixture f(twoAccounts());
  f.logic->settings.useImportant = true;
  f.logic->sending[1] = 2;
  f.sidebar->layoutChanged();
  f.sidebar->sendingChanged();
  const QImage image = sidebarPicture(f, QSizeF(300, 640), [&](FolderView&) { f.logic->selectFolder(folderKey(1, 4)); });
  testing::expectGolden(image, QStringLiteral("tests/data/golden/ui/sidebar_two_accounts.png"));
  // The second account selected: its error shows in the bar; the header strip names it while
  // the account bar is hidden.
  testing::SidebarFixture g(twoAccounts());
  g.logic->selectedAccount = 2;
  g.logic->settings.accountBar = false;
  g.sidebar->layoutChanged();
  testing::expectGolden(sidebarPicture(g, QSizeF(300, 640)), QStringLiteral("tests/data/golden/ui/sidebar_error_header.png"));
}

}  // namespace
}  // namespace skylark
