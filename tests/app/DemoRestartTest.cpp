// A later demo run keeps the accounts the first one registered, but not always the keyring their
// passwords went to (another session's keyring, a new file store): each demo account takes the
// servers' password again, so none stops at "Enter the Password for the Account".
#include "AppTestHome.h"
#include "AppTestWindows.h"
#include "app/life/AppDelegate.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "accounts/AccountsController.h"
#include "app/window/AppLogic.h"
#include "app/window/MainWindow.h"
#include "platform/mail/TlsVerifier.h"
#include "settings/setup/DemoAccount.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using testing::pump;
using testing::TestServers;

// Gives an empty string when the account, its provider or the password is missing, so the waits
// below can poll it before the account has loaded.
QString receivePassword(const AccountModelPtr& account) {
  const ProviderPtr p = account ? account->provider() : nullptr;
  return p ? p->rPswd().value_or(QString()) : QString();
}

TEST(DemoRestart, ALaterRunWithoutTheStoredPasswordsGivesEachDemoAccountTheServersOnesAgain) {
  SKYLARK_REQUIRE_SERVERS();
  const QString ewsPort = qEnvironmentVariable("SKYLARK_TEST_EWS_PORT");
  ASSERT_FALSE(ewsPort.isEmpty()) << "the servers' description names no EWS stand-in";
  const TestServers& servers = TestServers::get();
  TlsVerifier::setAdditionalCaFile(servers.caFile);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("servers.env"));
  // Mailbox 186 serves the first demo account and 187 the POP one, so each has a password of its
  // own to be checked against.
  ASSERT_TRUE(testing::writeDemoServers(file, 186));
  const QString popUser = TestServers::userAt(187);
  {
    // Appends, so the lines just written by writeDemoServers stay. The block closes the file,
    // which flushes it before the first launch.
    QFile more(file);
    ASSERT_TRUE(more.open(QIODevice::Append));
    // The two-string arg fills %1 and %2 together; the next two calls fill %3 with the POP port
    // and %4 with the EWS port. The doubled backslash reaches the file as a single one.
    more.write(QStringLiteral("SKYLARK_DEMO_POP_USER=%1\nSKYLARK_DEMO_POP_PASSWORD=%2\nSKYLARK_TEST_POP3_PORT=%3\n"
                              "SKYLARK_DEMO_EXCHANGE=1\nSKYLARK_DEMO_EWS_URL=https://localhost:%4/EWS/Exchange.asmx\n"
                              "SKYLARK_DEMO_EWS_USER=CORP\\alice\nSKYLARK_DEMO_EWS_PASSWORD=alice-secret\n")
                   .arg(popUser, TestServers::passwordFor(popUser))
                   .arg(servers.pop3)
                   .arg(ewsPort)
                   .toUtf8());
  }
  // Stays set across both launches, so the second run is given the same servers as the first.
  qputenv(DemoAccount::kVariable, file.toUtf8());
  // Lives outside both blocks below, so the second delegate starts on the home the first one used.
  testing::Home home;
  // The order matters: the second run pairs these by index with its expected passwords.
  const QStringList addresses{DemoAccount::kAddress, DemoAccount::kPopAddress, DemoAccount::kExchangeAddress};
  {
    // Each run has a block of its own, so the first delegate is destroyed before the second is
    // built.
    AppDelegate delegate({});
    int exitCode = 0;
    ASSERT_TRUE(delegate.launch(&exitCode));
    const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
    ASSERT_TRUE(logic);
    for (const QString& mail : addresses) {
      // The accounts may turn up only after launch has returned, so each is waited for before its
      // provider is used.
      ASSERT_TRUE(pump([&] { return bool(logic->accounts()->GetModelForMail(mail)); }, 30)) << mail.toStdString();
      // What another keyring would lack: the account is kept, its stored passwords are not.
      const ProviderPtr p = logic->accounts()->GetModelForMail(mail)->provider();
      ASSERT_TRUE(p);
      // DeletePswd gives back something that tests true on failure, hence ASSERT_FALSE.
      ASSERT_FALSE(p->DeletePswd()) << mail.toStdString();
    }
    delegate.applicationWillTerminate();
  }
  {
    AppDelegate delegate({});
    int exitCode = 0;
    ASSERT_TRUE(delegate.launch(&exitCode));
    const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
    ASSERT_TRUE(logic);
    const QStringList expected{TestServers::passwordFor(TestServers::userAt(186)), TestServers::passwordFor(popUser),
                               QStringLiteral("alice-secret")};
    for (qsizetype i = 0; i < addresses.size(); ++i) {
      // Waits for the exact password, not just a non-empty one, and looks the account up afresh on
      // each poll, as it may not exist yet on the first.
      ASSERT_TRUE(pump([&] { return receivePassword(logic->accounts()->GetModelForMail(addresses[i])) == expected[i]; }, 30))
          << addresses[i].toStdString() << " has \"" << receivePassword(logic->accounts()->GetModelForMail(addresses[i])).toStdString()
          << "\"";
    }
    delegate.applicationWillTerminate();
  }
  // Later tests in this process must not start with the demo servers.
  qunsetenv(DemoAccount::kVariable);
}

}  // namespace
}  // namespace skylark
