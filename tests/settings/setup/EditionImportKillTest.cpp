// The import run killed with SIGKILL part way: at the next start every account the run had
// registered before the kill is there whole, and nothing else. The run goes on in a child of
// this test binary, over a data folder of the test's own.
#include "settings/setup/AccountImporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/EditionFixture.h"
#include "support/InstallKeyForTesting.h"

namespace skylark {
namespace {

const char* const kChildHome = "SKYLARK_TEST_IMPORT_CHILD_HOME";
constexpr int kAccounts = 12;

QString mailAt(int i) { return QStringLiteral("kill%1@example.org").arg(i); }

// The data folder's services over `home` (the child's and, after the kill, the parent's).
void servicesOver(accountstest::AccountEnv& env, const QString& home) {
  env.install([home](AccountServices& s) {
    s.dataRoot = home;
    s.generalFolder = home + QStringLiteral("/General");
  });
}

// The child: the edition's accounts imported one after the other, each announced on stdout once
// registered; it is killed before the end.
TEST(EditionImportKillChild, ImportsUntilKilled) {
  const QString home = qEnvironmentVariable(kChildHome);
  if (home.isEmpty()) GTEST_SKIP() << "run by EditionImportKill.AKilledRunLeavesEveryRegisteredAccountWhole";
  accountstest::AccountEnv env;
  servicesOver(env, home);
  const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  AccountsController::setShared(skylark::testing::installKeyForTesting(), registry);
  // One account is here already: every import is registered off and loads nothing.
  if (!AccountRegistration::registerAccount(*registry, accountstest::newAccount(QStringLiteral("here@example.org")), {})) std::exit(30);
  const EditionFolder edition{QStringLiteral("beta"), QStringLiteral("Beta"), home + QStringLiteral("/beta"), EditionLayout::second};
  AccountImporter::Services s;
  s.registry = [registry] { return registry; };
  s.editions = [edition](const QString&) { return QList<EditionFolder>{edition}; };
  s.accountPause = std::chrono::milliseconds(150);
  const auto importer = std::make_shared<AccountImporter>(std::move(s));
  importer->ReloadTable(importer->getOlderAccounts(home));
  if (importer->accountsToImporter().size() != kAccounts) std::exit(31);
  // Announced as the registry lists them, which it does once the row is stored.
  std::thread announcer;
  std::atomic<bool> running{true};
  announcer = std::thread([&] {
    int told = 0;
    while (running.load()) {
      const int now = int(registry->RealAccountsWithDisabled().size()) - 1;
      for (; told < now; ++told) {
        std::printf("registered %d\n", told);
        std::fflush(stdout);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  (void)importer->runImport();
  running.store(false);
  announcer.join();
  std::exit(40);  // the parent kills the child before the run ends
}

TEST(EditionImportKill, AKilledRunLeavesEveryRegisteredAccountWhole) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  {
    accountstest::AccountEnv env;
    testing::EditionFixture fixture(home.filePath(QStringLiteral("beta")), EditionLayout::second);
    for (int i = 0; i < kAccounts; ++i) ASSERT_TRUE(fixture.addAccount(accountstest::newAccount(mailAt(i)), {"INBOX", "Work"}));
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildHome), home.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess child;
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=EditionImportKillChild.*")});
  ASSERT_TRUE(child.waitForStarted(10000));
  int told = 0;
  QByteArray out;
  QElapsedTimer timer;
  timer.start();
  while (told < 4 && child.state() == QProcess::Running && timer.elapsed() < 60000) {
    child.waitForReadyRead(50);
    out += child.readAllStandardOutput();
    told = int(out.count("registered "));
  }
  ASSERT_GE(told, 4) << out.toStdString() << child.readAllStandardError().toStdString();
  child.kill();
  ASSERT_TRUE(child.waitForFinished(10000));
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child was meant to die mid-run";
  out += child.readAllStandardOutput();
  told = int(out.count("registered "));

  // The next start over the same folder.
  accountstest::AccountEnv next;
  servicesOver(next, home.path());
  const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  AccountsController::setShared(skylark::testing::installKeyForTesting(), registry);
  int present = 0;
  for (int i = 0; i < kAccounts; ++i) {
    const AccountModelPtr a = registry->GetModelForMail(mailAt(i));
    if (i < told) EXPECT_TRUE(a) << mailAt(i).toStdString() << " was registered before the kill";
    if (!a) continue;
    ++present;
    EXPECT_GT(a->rowid(), 0);
    ASSERT_TRUE(a->provider());
    EXPECT_EQ(a->provider()->rServer(), accountstest::newAccount(mailAt(i))->provider()->rServer()) << "the stored record is whole";
    EXPECT_FALSE(a->enabled());
  }
  // The one under way at the kill is whole or absent; none past it.
  EXPECT_GE(present, told);
  EXPECT_LE(present, told + 1);
  for (int i = present; i < kAccounts; ++i) EXPECT_FALSE(registry->GetModelForMail(mailAt(i)));
  EXPECT_TRUE(registry->GetModelForMail(QStringLiteral("here@example.org")));
  AccountsController::setShared(skylark::testing::installKeyForTesting(), nullptr);
}

}  // namespace
}  // namespace skylark
