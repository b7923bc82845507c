// The combinations a rule may not take: a key equivalent of the main menu, a character of the
// single-key sets (the second set only while it is on); anything else is free.
#include <gtest/gtest.h>

#include "app/services/AppRulesWindow.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"

namespace skylark {
namespace {

TEST(AppRulesWindow, TheMainMenuAndTheSingleKeySetsHoldTheirKeys) {
  KMenu main;
  KMenu* file = new KMenu(QStringLiteral("File"), &main);
  KMenuItem* fileItem = main.addItem(QStringLiteral("File"), QByteArray());
  fileItem->setSubmenu(file);
  file->addItem(QStringLiteral("New Viewer Window"), QByteArray("newViewer:"), QStringLiteral("n"));
  KMenu* before = KMenu::mainMenu();
  KMenu::setMainMenu(&main);
  const std::optional<QString> menu = AppRulesWindow::heldByMenusOrKeySets(Qt::Key_N, int(Qt::ControlModifier), true);
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->contains(QStringLiteral("New Viewer Window"))) << menu->toStdString();
  EXPECT_TRUE(AppRulesWindow::heldByMenusOrKeySets(Qt::Key_J, 0, true)) << "j is the second set's next row";
  EXPECT_FALSE(AppRulesWindow::heldByMenusOrKeySets(Qt::Key_J, 0, false)) << "with the second set off, j is free";
  EXPECT_TRUE(AppRulesWindow::heldByMenusOrKeySets(Qt::Key_D, 0, false)) << "the base set is always on";
  EXPECT_FALSE(AppRulesWindow::heldByMenusOrKeySets(Qt::Key_J, int(Qt::ControlModifier | Qt::AltModifier), true));
  EXPECT_FALSE(AppRulesWindow::heldByMenusOrKeySets(Qt::Key_Q, 0, true));
  KMenu::setMainMenu(before);
}

}  // namespace
}  // namespace skylark
