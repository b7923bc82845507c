// First launch end to end, offscreen, on an empty data folder: the set-up shows and the main
// window does not; the loopback account typed on the server page is added, registered and
// listed with its INBOX, and the main window comes; a restart on the same folder opens no set-up.
#include "AppTestHome.h"
#include "AppTestWindows.h"
#include "app/life/AppDelegate.h"

#include <QApplication>

#include <gtest/gtest.h>

#include "accounts/AccountsController.h"
#include "app/window/AppLogic.h"
#include "app/window/MainWindow.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "settings/setup/AddAccountController.h"
#include "settings/setup/AddAccountView.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using testing::pump;
using testing::TestServers;
using testing::visibleWindowTitled;

TEST(FirstLaunch, TheSetUpAddsTheLoopbackAccountAndARestartOpensNoSetUp) {
  SKYLARK_REQUIRE_SERVERS();
  const TestServers& servers = TestServers::get();
  TlsVerifier::setAdditionalCaFile(servers.caFile);
  // A user of its own: the POP tests empty user 58's maildrop.
  const QString user = TestServers::userAt(45);
  const QString mail = user + QStringLiteral("@example.org");
  testing::Home home;
  {
    AppDelegate delegate({});
    int exitCode = 0;
    ASSERT_TRUE(delegate.launch(&exitCode));
    const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
    ASSERT_TRUE(logic && logic->addAccountControllerx());
    const auto setup = logic->addAccountControllerx();
    EXPECT_TRUE(setup->firstLaunch());
    ASSERT_TRUE(pump([] { return visibleWindowTitled(QStringLiteral("Add Account")) != nullptr; }, 10));
    ASSERT_TRUE(delegate.window());
    EXPECT_FALSE(delegate.window()->isVisible());

    auto* sheet = dynamic_cast<AddAccountView*>(setup->form());
    ASSERT_TRUE(sheet);
    sheet->nameField->typeText(QStringLiteral("Loopback User"));
    sheet->emailField->typeText(mail);
    sheet->pswdField->typeText(TestServers::passwordFor(user));
    sheet->GenericImap();
    ASSERT_TRUE(pump([&] { return setup->windowStatus() == 2; }, 10));
    sheet->userFieldImap->setStringValue(user);
    sheet->emailFieldSmtp->setStringValue(user);
    sheet->imapField->setStringValue(QStringLiteral("localhost"));
    sheet->smtpField->setStringValue(QStringLiteral("localhost"));
    sheet->portField->setStringValue(QString::number(servers.imaps));
    sheet->portFieldSmtp->setStringValue(QString::number(servers.smtps));
    sheet->imapBoxTlsImap->pickItemAtIndex(3);
    sheet->imapBoxTlsSmtp->pickItemAtIndex(3);
    sheet->Add();
    // Registered as soon as probing accepted the servers, the cover's waits still to come.
    ASSERT_TRUE(pump([&] { return bool(logic->accounts()->GetModelForMail(mail)); }));
    const AccountModelPtr account = logic->accounts()->GetModelForMail(mail);
    ASSERT_TRUE(pump([&] { return account->started() && account->GetStandardFolder(kFolderInbox); }));
    ASSERT_TRUE(pump([&] { return delegate.window()->isVisible(); }, 30));
    EXPECT_FALSE(visibleWindowTitled(QStringLiteral("Add Account")));
    EXPECT_FALSE(visibleWindowTitled(QStringLiteral("Added Account")));
    EXPECT_EQ(logic->accounts()->RealAccountsWithDisabled().size(), 1);
    delegate.applicationWillTerminate();
  }
  // The delegate's composition root took back what it published.
  EXPECT_FALSE(Logic::sharedLogic());
  EXPECT_FALSE(AccountsController::shared());
  {
    AppDelegate delegate({});
    int exitCode = 0;
    ASSERT_TRUE(delegate.launch(&exitCode));
    const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
    ASSERT_TRUE(logic);
    ASSERT_TRUE(pump([&] { return delegate.window() && delegate.window()->isVisible(); }, 10));
    EXPECT_FALSE(visibleWindowTitled(QStringLiteral("Add Account")));
    EXPECT_FALSE(logic->addAccountControllerx()->isPresenting());
    ASSERT_TRUE(logic->accounts()->GetModelForMail(mail));
    delegate.applicationWillTerminate();
  }
}

}  // namespace
}  // namespace skylark
