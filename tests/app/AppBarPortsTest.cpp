// The window bar's buttons as the launched program has them, over an IMAP account on the loopback
// Dovecot: Archive and the spam mark act on the selected message through the operations (on the
// server too), a quick filter reloads the list with it and the buttons read it back, and the
// composer's buttons say they are not available yet.
#include "AppTestHome.h"
#include "AppTestMailbox.h"
#include "AppTestWindows.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/ConnectionQueue.h"
#include "accounts/ConnectionTestSupport.h"
#include "app/window/AppBarPorts.h"
#include "app/life/AppDelegate.h"
#include "app/window/AppLogic.h"
#include "core/Logic.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/ImapTestSupport.h"
#include "platform/ui/KWindow.h"
#include "support/TestServers.h"
#include "ui/list/MessageListController.h"
#include "ui/list/view/MessagesTableView.h"
#include "ui/list/view/MessagesView.h"
#include "ui/main/BarView.h"
#include "ui/main/MainView.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace skylark {
namespace {

constexpr int kUser = 39;

TEST(AppBar, ArchiveAndSpamActOnTheSelectionAndAQuickFilterReloadsTheList) {
  SKYLARK_REQUIRE_SERVERS();
  testing::Home home;
  auto admin = testing::freshInbox(kUser, {QStringLiteral("INBOX"), QStringLiteral("Archive"), QStringLiteral("Junk")}, 3,
                                   QStringLiteral("Bar"));

  AppDelegate delegate({});
  int code = 0;
  ASSERT_TRUE(delegate.launch(&code)) << code;
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  ASSERT_TRUE(logic && logic->mainViewx() && logic->barViewx());
  const AccountModelPtr account = accountstest::serverAccount(kUser);
  ASSERT_TRUE(logic->accounts()->AddModel(account) && account->CreateAccount() && account->OpenStore().ok());
  account->LoadAccountAndConnection();  // as the set-up starts a new account
  FolderPtr inbox;
  ASSERT_TRUE(testing::pump([&] {
    inbox = account->GetStandardFolder(kFolderInbox);
    return inbox && inbox->Countx() == 3 && !account->settings().firstRound;
  })) << "the first round never ended";
  logic->SelectFolder(inbox);
  MessagesTableView* table = logic->mainViewx()->mv()->table();
  const auto list = logic->messageList();
  ASSERT_TRUE(testing::pump([&] { return table->numberOfRows() == 3; }));
  QWidget* window = logic->window();
  window->show();
  QApplication::setActiveWindow(window);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));
  table->setFocus();
  ASSERT_TRUE(testing::pump([&] { return QApplication::focusWidget() == table; }, 5));

  AppBarPorts ports(logic, {});
  // The composer's commands run once the entry points open composers.
  EXPECT_TRUE(ports.canRun(BarCommand::NewMessage));
  EXPECT_TRUE(ports.canRun(BarCommand::Forward));

  // Archive: the selected message leaves the inbox at once, and reaches the server's Archive.
  table->SelectRow(0, false, false, true);
  ASSERT_EQ(list->GetSelectedMessages().size(), 1);
  EXPECT_TRUE(ports.canArchive(list->GetSelectedMessages()));
  EXPECT_TRUE(ports.canSpam(list->GetSelectedMessages())) << "nothing in Spam: the button marks as spam";
  logic->barViewx()->ArchiveMessage();
  EXPECT_EQ(inbox->Countx(), 2u) << "out of the inbox at once";
  ASSERT_TRUE(testing::pump([&] { return testing::messageCountOn(*admin, QStringLiteral("Archive")) == 1u; })) << "the server never got the archive";

  // The spam mark: the next message goes to the account's Spam folder.
  ASSERT_TRUE(testing::pump([&] { return table->numberOfRows() == 2; }));
  table->SelectRow(0, false, false, true);
  ASSERT_EQ(list->GetSelectedMessages().size(), 1);
  logic->barViewx()->SpamMessage();
  EXPECT_EQ(inbox->Countx(), 1u);
  ASSERT_TRUE(testing::pump([&] { return testing::messageCountOn(*admin, QStringLiteral("Junk")) == 1u; })) << "the server never got the spam mark";

  // A quick filter: no message is starred, so the list empties; turned off, the row is back.
  ASSERT_TRUE(testing::pump([&] { return table->numberOfRows() == 1; }));
  ports.setQuickFilter(2, 1);
  EXPECT_EQ(ports.quickFilters().flagged, 1);
  EXPECT_TRUE(ports.isFiltering());
  EXPECT_TRUE(testing::pump([&] { return table->numberOfRows() == 0; })) << "the filter never reached the list";
  ports.setQuickFilter(2, 0);
  EXPECT_FALSE(ports.isFiltering());
  EXPECT_TRUE(testing::pump([&] { return table->numberOfRows() == 1; }));
  delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace skylark
