// The Accounts pane offscreen over ports that stand for the registry: its rows, the choice the
// settings share, the remove button's rule and the rows read again at the registry's notices.
#include <gtest/gtest.h>

#include "accounts/AccountServices.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"
#include "settings/accounts/AccountConfigView.h"

namespace skylark {
namespace {

// The ports capture this, so a Registry has to outlive its pane. Each test declares it before the
// pane, and locals are destroyed in reverse order.
struct Registry {
  QList<AccountsPaneRow> rows;
  qint64 chosen = 0;
  int removals = 0, localSheets = 0;
  QList<qint64> edited;
  QList<std::pair<qint64, bool>> switched;
  QList<QList<qint64>> orders;
  AccountsPanePorts ports() {
    AccountsPanePorts p;
    p.rows = [this] {
      QList<AccountsPaneRow> out = rows;
      // The mark is set on the copy at each reading, so chosen is the one place that holds the
      // choice. The rows' ids start at 1, so 0 means that none is chosen.
      for (AccountsPaneRow& r : out) r.chosen = r.rowid == chosen;
      return out;
    };
    p.choose = [this](qint64 rowid) { chosen = rowid; };
    p.removeChosen = [this] { ++removals; };
    p.addLocalAccount = [this] { ++localSheets; };
    p.edit = [this](qint64 rowid) { edited << rowid; };
    // Only notes the request and leaves the row as it is, like an account whose queue has not
    // answered yet. A test has to change the row and post the notice itself.
    p.enable = [this](qint64 rowid, bool on) { switched << std::make_pair(rowid, on); };
    p.reorder = [this](const QList<qint64>& ids) { orders << ids; };
    return p;
  }
};

TEST(AccountConfigView, RowsInOrderTheChoiceAndTheRemoveRule) {
  Registry registry;
  registry.rows = {{1, QStringLiteral("Work"), QStringLiteral("work@example.org"), true, false},
                   {2, QString(), QStringLiteral("old@example.org"), false, false}};
  AccountConfigView pane(registry.ports());
  ASSERT_EQ(pane.rows().size(), 2);
  EXPECT_EQ(pane.rows()[0].mail, "work@example.org");
  EXPECT_FALSE(pane.rows()[1].enabled) << "a disabled account keeps its row";
  // chosen is 0 and no row has that id, so no row is selected.
  EXPECT_EQ(pane.selectedRow(), -1);
  EXPECT_FALSE(pane.removeButton()->isEnabled());
  // Called directly, past the disabled button, to show that the method itself also does nothing
  // without a choice.
  pane.Remove();
  EXPECT_EQ(registry.removals, 0) << "nothing chosen, nothing asked";
  pane.selectRow(1);
  // Row numbers start at 0 while the ports speak in ids: row 1 is the account with id 2.
  EXPECT_EQ(registry.chosen, 2);
  EXPECT_EQ(pane.selectedRow(), 1);
  EXPECT_TRUE(pane.removeButton()->isEnabled());
  pane.Remove();
  EXPECT_EQ(registry.removals, 1);
  pane.selectRow(5);  // past the end: the choice stays
  EXPECT_EQ(registry.chosen, 2);
}

TEST(AccountConfigView, TheRowsFollowTheRegistrysNotices) {
  Registry registry;
  registry.rows = {{1, QStringLiteral("Work"), QStringLiteral("work@example.org"), true, false}};
  AccountConfigView pane(registry.ports());
  // Set after the pane has read its rows, so the pane learns of the choice only through the next
  // reading.
  registry.chosen = 1;
  for (const QString& notice : {kAddedAccount, kRemovedAccount, kEnabledDisabledAccount}) {
    // One row is added for each notice, so the sizes 2, 3 and 4 show that each of the three led to
    // a reading of its own.
    registry.rows << AccountsPaneRow{registry.rows.size() + 1, QString(), QStringLiteral("%1@example.org").arg(notice), true, false};
    NotificationCenter::defaultCenter().post(Notification(notice));
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return pane.rows().size() == registry.rows.size(); }, std::chrono::seconds(10)))
        << qPrintable(notice);
  }
  EXPECT_EQ(pane.selectedRow(), 0) << "the settings' choice is read with the rows";
}

TEST(AccountConfigView, TheAddMenuOffersANewAndALocalAccount) {
  Registry registry;
  AccountConfigView pane(registry.ports());
  QStringList titles;
  for (KMenuItem* item : pane.addMenu()->items()) titles << item->title();
  // The import port is not set here, so the menu has two entries; the test below sets it and gets
  // a third.
  EXPECT_EQ(titles, (QStringList{"New Account…", "Add Local Account"}));
  EXPECT_TRUE(pane.addMenu()->items().last()->fire());
  EXPECT_EQ(registry.localSheets, 1);
}

TEST(AccountConfigView, WithTheImporterTheAddMenuOffersTheImportOfTheOtherEditions) {
  Registry registry;
  AccountsPanePorts ports = registry.ports();
  int imports = 0;
  // Set before the pane is built from these ports.
  ports.importAccounts = [&] { ++imports; };
  AccountConfigView pane(ports);
  QStringList titles;
  for (KMenuItem* item : pane.addMenu()->items()) titles << item->title();
  EXPECT_EQ(titles, (QStringList{"New Account…", "Add Local Account", "Import Accounts..."}));
  EXPECT_TRUE(pane.addMenu()->items().last()->fire());
  EXPECT_EQ(imports, 1);
}

TEST(AccountConfigView, TheGearChoosesItsOwnRowBeforeTheSheetOpens) {
  Registry registry;
  registry.rows = {{1, QStringLiteral("Work"), QStringLiteral("work@example.org"), true, false},
                   {2, QStringLiteral("Home"), QStringLiteral("home@example.org"), true, false}};
  AccountConfigView pane(registry.ports());
  // The other row is chosen first, so the gear's click has a choice to change.
  pane.selectRow(0);
  ASSERT_TRUE(pane.gearAt(1));
  pane.gearAt(1)->performClick();
  EXPECT_EQ(registry.chosen, 2) << "the sheet edits the chosen account: the gear's own";
  // The sheet is asked for once, with the id of the row the gear stands in and not the one chosen
  // before.
  EXPECT_EQ(registry.edited, QList<qint64>{2});
  EXPECT_EQ(pane.selectedRow(), 1);
}

TEST(AccountConfigView, TheLastEnabledAccountKeepsItsSwitchAndASwitchWaitsForItsAnswer) {
  Registry registry;
  registry.rows = {{1, QStringLiteral("Work"), QStringLiteral("work@example.org"), true, false},
                   {2, QStringLiteral("Old"), QStringLiteral("old@example.org"), false, false}};
  AccountConfigView pane(registry.ports());
  // Row 0 is locked since it is the only enabled one. Row 1 is off, so its switch can only add an
  // enabled account and stays free.
  EXPECT_FALSE(pane.switchAt(0)->isEnabled()) << "the only enabled account cannot be switched off";
  EXPECT_TRUE(pane.switchAt(1)->isEnabled());
  EXPECT_EQ(pane.switchAt(1)->state(), kOffState);
  pane.switchAt(1)->performClick();
  EXPECT_EQ(registry.switched, (QList<std::pair<qint64, bool>>{{2, true}}));
  EXPECT_FALSE(pane.switchAt(1)->isEnabled()) << "until the account's queue has answered";
  // Plays the answer: the row changes first and the notice follows, because the pane reads the
  // rows when it handles the notice.
  registry.rows[1].enabled = true;
  NotificationCenter::defaultCenter().post(Notification(kEnabledDisabledAccount));
  // The switch is asked for again at each turn and tested for null, because a refresh may have
  // made the row's views anew.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return pane.switchAt(1) && pane.switchAt(1)->isEnabled(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(pane.switchAt(0)->isEnabled()) << "two enabled accounts: either may go off";
}

TEST(AccountConfigView, ARefreshMakesOnlyTheRowsThatChangedAgain) {
  Registry registry;
  registry.rows = {{1, QStringLiteral("Work"), QStringLiteral("work@example.org"), true, false},
                   {2, QStringLiteral("Home"), QStringLiteral("home@example.org"), true, false}};
  AccountConfigView pane(registry.ports());
  // These pointers are kept only to be compared with later ones. They are not followed again,
  // since the views may be gone after a refresh.
  KButton* first = pane.gearAt(0);
  KButton* second = pane.gearAt(1);
  pane.Refresh();
  EXPECT_EQ(pane.gearAt(0), first) << "nothing changed: the views stay";
  EXPECT_EQ(pane.gearAt(1), second);
  registry.rows[1].name = QStringLiteral("House");
  pane.Refresh();
  EXPECT_EQ(pane.gearAt(0), first);
  EXPECT_NE(pane.gearAt(1), second) << "the renamed row is made again";
  pane.selectRow(0);  // the choice changes the look of the chosen row only
  // The chosen mark is part of the row's data, so choosing row 0 makes that row differ from before
  // and its views are made again.
  EXPECT_NE(pane.gearAt(0), first);
  registry.rows.removeLast();
  pane.Refresh();
  // A number past the last row gives null.
  EXPECT_EQ(pane.gearAt(1), nullptr);
  EXPECT_EQ(pane.rows().size(), 1);
}

TEST(AccountConfigView, ADropReordersTheRowsAndARefusedDropStoresNothing) {
  Registry registry;
  for (qint64 id = 1; id <= 4; ++id)
    registry.rows << AccountsPaneRow{id, QString(), QStringLiteral("%1@example.org").arg(QChar(u'a' + int(id) - 1)), true, false};
  AccountConfigView pane(registry.ports());
  EXPECT_FALSE(pane.dropRow(0, 4)) << "under the last row, as the rows always behaved";
  EXPECT_FALSE(pane.dropRow(0, 2, true)) << "onto a row";
  // Both refusals come before the reorder port is called, so no order has been handed over.
  EXPECT_TRUE(registry.orders.isEmpty());
  EXPECT_TRUE(pane.dropRow(0, 2));
  ASSERT_EQ(registry.orders.size(), 1);
  // The target counts in the list without the lifted row: taking 1 out of 1, 2, 3, 4 leaves 2, 3,
  // 4, and putting it in at 2 gives 2, 3, 1, 4.
  EXPECT_EQ(registry.orders.first(), (QList<qint64>{2, 3, 1, 4}));
  // The registry's rows still stand in the old order, so the pane has moved its own rows without
  // reading them again.
  EXPECT_EQ(pane.rows().first().mail, "b@example.org");
  pane.setLiteralQuirks(false);
  EXPECT_TRUE(pane.dropRow(0, 4)) << "the end of the list takes a drop";
  // The second drop starts from the order the first one left: 2 is lifted from 2, 3, 1, 4 and put
  // at the end, which gives 3, 1, 4, 2.
  EXPECT_EQ(registry.orders.last(), (QList<qint64>{3, 1, 4, 2}));
}

}  // namespace
}  // namespace skylark
