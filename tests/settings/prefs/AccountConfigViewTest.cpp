// The Accounts pane offscreen over ports that stand for the registry: its rows, the choice the
// settings share, the remove button's rule and the rows read again at the registry's notices.
#include <gtest/gtest.h>

#include "accounts/AccountServices.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"
#include "settings/accounts/AccountConfigView.h"

namespace skylark {
namespace {

struct Registry {
  QList<AccountsPaneRow> rows;
  qint64 chosen = 0;
  int removals = 0, localSheets = 0;
  AccountsPanePorts ports() {
    AccountsPanePorts p;
    p.rows = [this] {
      QList<AccountsPaneRow> out = rows;
      for (AccountsPaneRow& r : out) r.chosen = r.rowid == chosen;
      return out;
    };
    p.choose = [this](qint64 rowid) { chosen = rowid; };
    p.removeChosen = [this] { ++removals; };
    p.addLocalAccount = [this] { ++localSheets; };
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
  EXPECT_EQ(pane.selectedRow(), -1);
  EXPECT_FALSE(pane.removeButton()->isEnabled());
  pane.Remove();
  EXPECT_EQ(registry.removals, 0) << "nothing chosen, nothing asked";
  pane.selectRow(1);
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
  registry.chosen = 1;
  for (const QString& notice : {kAddedAccount, kRemovedAccount, kEnabledDisabledAccount}) {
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
  EXPECT_EQ(titles, (QStringList{"New Account…", "Add Local Account"}));
  EXPECT_TRUE(pane.addMenu()->items().last()->fire());
  EXPECT_EQ(registry.localSheets, 1);
}

}  // namespace
}  // namespace skylark
