// A save killed with SIGKILL: the test binary is launched again as a child that saves one
// account's settings over and over, alternating two complete sets, until it is killed. The next
// opening of the data folder reads one set or the other, never a mixture of both.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>

#include "AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "settings/accounts/AccountEdit.h"
#include "support/InstallKeyForTesting.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

const char* const kChildVariable = "SKYLARK_TEST_SAVE_CHILD";
const QString kMail = QStringLiteral("killed@example.org");

struct Set {
  const char* host;
  qint64 port;
  const char* name;
};
constexpr Set kSets[2] = {{"first.example.org", 1993, "First Name"}, {"second.example.org", 2993, "Second Name"}};

AccountEdit editFor(const Set& set) {
  AccountEdit e;
  e.userName = QString::fromLatin1(set.name);
  e.rServer = QString::fromLatin1(set.host);
  e.sServer = QString::fromLatin1(set.host);
  e.rUser = e.sUser = QStringLiteral("user");
  e.rPort = set.port;
  e.sPort = set.port + 1;
  e.rTls = e.sTls = 2;
  e.rAuthType = QStringLiteral("PLAIN");
  e.sAuthType = QStringLiteral("PLAIN");
  e.rPswd = e.sPswd = QString::fromLatin1(set.name) + QStringLiteral(" secret");
  e.rPswdEdited = e.sPswdEdited = true;
  return e;
}

// The child: saves until it is killed, touching a mark after its first hundred saves.
TEST(AccountSaveKillChild, SavesUntilKilled) {
  const QByteArray folder = qgetenv(kChildVariable);
  if (folder.isEmpty()) GTEST_SKIP() << "run by AccountSaveKill.TheNextOpeningReadsOneWholeSet";
  accountstest::AccountEnv env;
  // The record lands in the parent's folder; the secrets stay in the environment's own.
  AccountServices s = *AccountServices::shared();
  s.dataRoot = QString::fromUtf8(folder);
  s.generalFolder = QString::fromUtf8(folder) + QStringLiteral("/General");
  AccountServices::install(skylark::testing::installKeyForTesting(), s);
  const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  AccountModelPtr account = registry->GetModelForMail(kMail);
  if (!account) {
    auto p = accountstest::imapProvider(kMail);
    ASSERT_TRUE(registry->AddModel(AccountModel::AccountWithCreateUserWithProvider(p)));
    account = registry->GetModelForMail(kMail);
  }
  ASSERT_TRUE(account);
  for (int i = 0;; ++i) {
    ASSERT_TRUE(AccountSave::store(*registry, account, editFor(kSets[i % 2])).ok());
    if (i == 100) {
      // The mark names the environment's own folder: the parent removes what the kill leaves. It
      // appears whole (renamed into place), so the parent never reads it half written.
      QSaveFile mark(QString::fromUtf8(folder) + QStringLiteral("/saving"));
      if (mark.open(QIODevice::WriteOnly)) {
        mark.write(env.root().toUtf8());
        (void)mark.commit();
      }
    }
  }
}

TEST(AccountSaveKill, TheNextOpeningReadsOneWholeSet) {
  accountstest::AccountEnv env;
  QTemporaryDir folder;
  QDir().mkpath(folder.filePath(QStringLiteral("General")));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    QFile::remove(folder.filePath(QStringLiteral("saving")));
    QProcess child;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QString::fromLatin1(kChildVariable), folder.path());
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(e);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=AccountSaveKillChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(skylark::testing::waitFor([&] {
      return QFile::exists(folder.filePath(QStringLiteral("saving"))) || child.state() == QProcess::NotRunning;
    }, std::chrono::seconds(60)));
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardOutput().toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));
    if (QFile mark(folder.filePath(QStringLiteral("saving"))); mark.open(QIODevice::ReadOnly)) {
      const QString left = QString::fromUtf8(mark.readAll());
      if (left.startsWith(QDir::tempPath())) QDir(left).removeRecursively();
    }
    // The next launch: a registry over the killed child's folder.
    AccountServices s = *AccountServices::shared();
    s.dataRoot = folder.path();
    s.generalFolder = folder.filePath(QStringLiteral("General"));
    AccountServices::install(skylark::testing::installKeyForTesting(), s);
    const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    const auto account = registry->GetModelForMail(kMail);
    ASSERT_TRUE(account);
    const ProviderPtr p = account->provider();
    const Set* match = nullptr;
    for (const Set& set : kSets)
      if (p->rServer() == QLatin1String(set.host)) match = &set;
    ASSERT_TRUE(match) << qPrintable(p->rServer());
    EXPECT_EQ(p->sServer(), QLatin1String(match->host));
    EXPECT_EQ(p->rPort(), match->port);
    EXPECT_EQ(p->sPort(), match->port + 1);
    EXPECT_EQ(p->userName(), QLatin1String(match->name));
  }
}

}  // namespace
}  // namespace skylark
