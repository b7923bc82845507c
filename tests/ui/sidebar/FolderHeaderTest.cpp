// The standard section's header strip while the account bar is hidden: a click opens the
// accounts menu below it, and its items select their account.
#include <QTest>

#include <gtest/gtest.h>

#include "SidebarTestSupport.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"
#include "ui/sidebar/FolderView.h"

namespace skylark {
namespace {

TEST(FolderHeader, AClickOnTheStripOpensTheAccountsMenuWhoseItemsSelectTheirAccount) {
  testing::SidebarFixture f;
  f.logic->settings.accountBar = false;
  f.sidebar->layoutChanged();
  FolderView view(QRectF(0, 0, 240, 600));
  view.attach(f.sidebar.get());
  view.show();
  QApplication::processEvents();
  FolderTopView* top = view.ftv();
  const QRectF strip = top->headerFrame();
  ASSERT_FALSE(strip.isEmpty());
  QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, strip.center().toPoint());
  KMenu* menu = top->accountsMenu();
  ASSERT_TRUE(menu);
  QStringList titles;
  for (KMenuItem* item : menu->items())
    if (!item->isSeparator()) titles << item->title();
  EXPECT_EQ(titles, (QStringList{"Alice", "Bob"}));
  KMenuItem* bob = nullptr;
  for (KMenuItem* item : menu->items())
    if (item->title() == "Bob") bob = item;
  ASSERT_TRUE(bob);
  EXPECT_TRUE(bob->fire());
  EXPECT_EQ(f.logic->selectedAccount, 2);
  menu->close();

  // With the account bar shown there is no strip, and a click there is the table's.
  f.logic->settings.accountBar = true;
  f.sidebar->layoutChanged();
  EXPECT_TRUE(top->headerFrame().isEmpty());
}

}  // namespace
}  // namespace skylark
