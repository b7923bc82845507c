// The message menus and the single keys as the launched program has them, over an IMAP account on
// the loopback Dovecot: a row's right-click gives the selection's menu, whose Archive takes the
// message to the server's Archive; "#" typed with the list focused trashes the next one, while the
// same key typed in the search field is only typed.
#include "AppTestHome.h"
#include "AppTestMailbox.h"
#include "AppTestWindows.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/ConnectionQueue.h"
#include "accounts/ConnectionTestSupport.h"
#include "app/life/AppDelegate.h"
#include "app/window/AppLogic.h"
#include "core/Logic.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/ImapTestSupport.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KWindow.h"
#include "support/TestServers.h"
#include "ui/list/MessageListController.h"
#include "ui/list/view/MessagesTableView.h"
#include "ui/list/view/MessagesView.h"
#include "ui/main/MainView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace skylark {
namespace {

constexpr int kUser = 38;

void press(QWidget* to, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent e(QEvent::KeyPress, key, mods, text);
  QCoreApplication::sendEvent(to, &e);
  QKeyEvent r(QEvent::KeyRelease, key, mods, text);
  QCoreApplication::sendEvent(to, &r);
}

TEST(AppMessageMenus, TheRowMenuArchivesAndTheKeysTrashOnlyFromTheList) {
  SKYLARK_REQUIRE_SERVERS();
  testing::Home home;
  auto admin = testing::freshInbox(kUser, {QStringLiteral("INBOX"), QStringLiteral("Archive"), QStringLiteral("Trash")}, 3,
                                   QStringLiteral("Menu"));

  AppDelegate delegate({});
  int code = 0;
  ASSERT_TRUE(delegate.launch(&code)) << code;
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  ASSERT_TRUE(logic && logic->mainViewx());
  const AccountModelPtr account = accountstest::serverAccount(kUser);
  ASSERT_TRUE(logic->accounts()->AddModel(account) && account->CreateAccount() && account->OpenStore().ok());
  AccountServices::shared()->connections->LoadConnection(account);
  FolderPtr inbox;
  ASSERT_TRUE(testing::pump([&] {
    inbox = account->GetStandardFolder(kFolderInbox);
    return inbox && inbox->Countx() == 3 && !account->settings().firstRound;
  })) << "the first round never ended";
  logic->SelectFolder(inbox);
  MessagesTableView* table = logic->mainViewx()->mv()->table();
  const auto list = logic->messageList();
  ASSERT_TRUE(testing::pump([&] { return table->numberOfRows() == 3; }));

  // A right-click on the first row: the selection's menu.
  QWidget* window = logic->window();
  window->show();
  QApplication::setActiveWindow(window);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));
  table->SelectRow(0);
  // What the right-click asks for once it has selected the row (the menu is not popped up here:
  // an offscreen popup keeps the window from becoming active again).
  ASSERT_TRUE(table->hooks().messageMenu);
  std::unique_ptr<KMenu> menu(table->hooks().messageMenu());
  ASSERT_NE(menu, nullptr) << "no message menu";
  KMenuItem* archive = nullptr;
  QStringList titles;
  for (KMenuItem* i : menu->items()) {
    titles << i->title();
    if (i->title() == QLatin1String("Archive")) archive = i;
  }
  EXPECT_TRUE(titles.contains(QStringLiteral("Move to Trash"))) << titles.join(QLatin1Char('|')).toStdString();
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(archive->isEnabled());
  archive->fire();
  menu.reset();
  EXPECT_EQ(inbox->Countx(), 2u) << "out of the inbox at once";
  ASSERT_TRUE(testing::pump([&] { return testing::messageCountOn(*admin, QStringLiteral("Archive")) == 1u; })) << "the server never got the archive";

  // "#" in the search field is typed; with the list focused it trashes the selection.
  QLineEdit* search = nullptr;
  for (QLineEdit* field : window->findChildren<QLineEdit*>())
    if (field->isVisible()) search = field;
  ASSERT_NE(search, nullptr);
  search->setFocus();
  ASSERT_TRUE(testing::pump([&] { return QApplication::focusWidget() == search; }, 5))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
  press(search, Qt::Key_NumberSign, QStringLiteral("#"), Qt::ShiftModifier);
  EXPECT_EQ(search->text(), QStringLiteral("#"));
  EXPECT_EQ(inbox->Countx(), 2u);
  search->clear();
  table->setFocus();
  ASSERT_TRUE(testing::pump([&] { return QApplication::focusWidget() == table; }, 5));
  ASSERT_TRUE(testing::pump([&] { return table->numberOfRows() == 2; })) << "the list never drew the archive";
  table->SelectRow(0, false, false, true);  // and the list becomes the window's first responder
  ASSERT_TRUE(testing::pump([&] { return list->GetSelectedMessages().size() == 1; }))
      << list->GetSelectedMessages().size() << " selected";
  press(table, Qt::Key_NumberSign, QStringLiteral("#"), Qt::ShiftModifier);
  EXPECT_EQ(inbox->Countx(), 1u) << "trashed at once";
  ASSERT_TRUE(testing::pump([&] { return testing::messageCountOn(*admin, QStringLiteral("INBOX")) == 1u; })) << "the server never got the trash";
  delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace skylark
