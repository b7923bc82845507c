// A settings file opened with the program at its first launch, end to end and offscreen: an
// account syncing on the loopback Dovecot is exported from one data folder; the program started
// with that file on an empty data folder (the same keyring) asks first, then registers the
// account, which syncs; the summary comes, and once it is dismissed the main window shows and the
// first-launch set-up is gone.
#include "AppTestHome.h"
#include "AppTestWindows.h"
#include "app/life/AppDelegate.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "accounts/AccountsController.h"
#include "app/window/AppLogic.h"
#include "app/window/MainWindow.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/TlsVerifier.h"
#include "settings/setup/AccountImporter.h"
#include "settings/setup/AddAccountController.h"
#include "support/LoopbackProvider.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using testing::pump;
using testing::TestServers;
using testing::visibleWindowTitled;

TEST(ImportSettingsFile, AFileOpenedAtTheFirstLaunchIsConfirmedRegisteredAndSyncs) {
  SKYLARK_REQUIRE_SERVERS();
  const TestServers& servers = TestServers::get();
  TlsVerifier::setAdditionalCaFile(servers.caFile);
  const QString user = TestServers::userAt(10);
  const QString mail = user + QStringLiteral("@example.org");
  QTemporaryDir out;
  QString file;
  {
    testing::Home home;
    AppDelegate delegate({});
    int exitCode = 0;
    ASSERT_TRUE(delegate.launch(&exitCode));
    const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
    ASSERT_TRUE(logic && AccountImporter::shared());
    const AccountModelPtr a = AccountModel::AccountWithCreateUserWithProvider(testing::loopbackProvider(servers, user, mail));
    ASSERT_TRUE(AccountImporter::shared()->addAndStartAccount(a, true));
    ASSERT_TRUE(pump([&] { return a->started() && a->GetStandardFolder(kFolderInbox); }));
    const AccountImporter::Exported written = AccountImporter::shared()->exportAccountsToPath(out.path());
    ASSERT_EQ(written.written.size(), 1);
    file = written.written[0];
    logic->addAccountControllerx()->HideLoginPanelx();
    delegate.applicationWillTerminate();
  }
  // The delegate's composition root took back what it published.
  EXPECT_FALSE(Logic::sharedLogic());
  EXPECT_FALSE(AccountsController::shared());

  testing::Home home;
  // Answers each box with its default button (Import, then OK) and keeps what it said.
  QStringList asked;
  QTimer answer;
  answer.setInterval(50);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || !box->defaultButton()) return;
    asked << box->text() + u'\n' + box->informativeText();
    box->defaultButton()->click();
  });
  answer.start();
  AppDelegate delegate({file});  // the arguments after the program name, as main hands them
  int exitCode = 0;
  ASSERT_TRUE(delegate.launch(&exitCode));
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  ASSERT_TRUE(logic);
  ASSERT_TRUE(pump([&] { return bool(logic->accounts()->GetModelForMail(mail)); }));
  const AccountModelPtr account = logic->accounts()->GetModelForMail(mail);
  ASSERT_TRUE(pump([&] { return account->started() && account->GetStandardFolder(kFolderInbox); }));
  ASSERT_TRUE(pump([&] { return asked.size() >= 2 && delegate.window() && delegate.window()->isVisible(); }, 30));
  // The confirmation named the address, both servers and the certificate checking first.
  EXPECT_TRUE(asked[0].contains(mail)) << asked[0].toStdString();
  EXPECT_TRUE(asked[0].contains(QStringLiteral("localhost:%1").arg(servers.imaps))) << asked[0].toStdString();
  EXPECT_TRUE(asked[0].contains(QStringLiteral("localhost:%1").arg(servers.smtps))) << asked[0].toStdString();
  EXPECT_TRUE(asked[0].contains(QStringLiteral("certificates are checked"))) << asked[0].toStdString();
  EXPECT_TRUE(asked[1].contains(QStringLiteral("Imported 1 Account:"))) << asked[1].toStdString();
  EXPECT_TRUE(account->enabled());
  EXPECT_EQ(logic->accounts()->RealAccountsWithDisabled().size(), 1);
  ASSERT_TRUE(pump([] { return !visibleWindowTitled(QStringLiteral("Add Account")); }, 10));
  EXPECT_FALSE(logic->addAccountControllerx()->isPresenting());
  answer.stop();
  delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace skylark
