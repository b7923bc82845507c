// A signature write reported done survives SIGKILL: the test binary is launched again as a child
// that writes a new signature through the tab's writer, says so once the write has ended, and
// waits to be killed. The next opening of the data folder holds the signature.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <csignal>

#include "AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "accounts/SignatureSaves.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "support/InstallKeyForTesting.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

// Its value is the data folder the child has to use, and its being set is also what tells the
// child test to run.
const char* const kChildVariable = "SKYLARK_TEST_SIGNATURE_CHILD";
const QString kMail = QStringLiteral("kept@example.org");
const QString kText = QStringLiteral("written before the kill");
// Only whether it is set counts; the value is not read.
const char* const kRemoveVariable = "SKYLARK_TEST_SIGNATURE_CHILD_REMOVES";
const QString kAlias = QStringLiteral("alias.kept@example.org");

// Copies the services in place and changes just the two paths, so the rest stays as AccountEnv set
// it up. It needs services to be installed already, and a registry must be created after it to
// open the new folder.
void useFolder(const QString& folder) {
  AccountServices s = *AccountServices::shared();
  s.dataRoot = folder;
  s.generalFolder = folder + QStringLiteral("/General");
  AccountServices::install(skylark::testing::installKeyForTesting(), s);
}

TEST(SignatureSaveKillChild, WritesThenWaits) {
  const QByteArray folder = qgetenv(kChildVariable);
  // In an ordinary run of all tests the variable is not set, and this test must be skipped because
  // it never ends by itself.
  if (folder.isEmpty()) GTEST_SKIP() << "run by SignatureSaveKill.AWriteReportedDoneIsThereAtTheNextLaunch";
  accountstest::AccountEnv env;
  useFolder(QString::fromUtf8(folder));
  const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  ASSERT_TRUE(registry->AddModel(AccountModel::AccountWithCreateUserWithProvider(accountstest::imapProvider(kMail))));
  const AccountModelPtr account = registry->GetModelForMail(kMail);
  ASSERT_TRUE(account);
  const SignaturePtr s = account->signatureControllerx().CreateSignature(kMail, QStringLiteral("Kept"), QStringLiteral("Kept"));
  s->html = QStringLiteral("<div>%1</div>").arg(kText);
  const auto saves = SignatureSaves::make(ConcurrentQueue::global(QueuePriority::Background), [registry] { return registry; });
  // One flag serves all the saves below, so it has to be set back to false before each of them, or
  // the wait would end on the earlier answer.
  bool done = false;
  saves->setDone([&](const AccountModelPtr&, const Error& e) {
    EXPECT_TRUE(e.ok()) << e.description.toStdString();
    done = true;
  });
  saves->save(account);
  // The mark for the parent is written only after this wait. That order is the promise under test:
  // whatever was reported done must outlive the kill.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return done; }, std::chrono::seconds(30)));
  if (qEnvironmentVariableIsSet(kRemoveVariable)) {
    // An alias with its signatures written, then removed with them in one write.
    auto alias = std::make_shared<AliasModel>();
    alias->mail = kAlias;
    ASSERT_TRUE(account->aliascontrollerx().AddModel(alias, kMail));
    account->signatureControllerx().CreateSignature(kAlias, QStringLiteral("Alias"), QString());
    done = false;
    // The alias and its signature are written first, so that the removal has something in the file
    // to take away.
    saves->saveWithAliases(account);
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return done; }, std::chrono::seconds(30)));
    ASSERT_TRUE(account->aliascontrollerx().RemoveModel(alias));
    SignatureList& list = account->signatureControllerx();
    // The signatures leave the list in memory here. The folders returned are handed to the writer,
    // so that one save covers the alias, its signatures and their folders.
    const QStringList folders = list.RemoveSignatures(list.SignatureFormail(kAlias));
    done = false;
    saves->saveWithAliases(account, folders);
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return done; }, std::chrono::seconds(30)));
  }
  // QSaveFile gives the file its final name only at commit, so a parent that sees the mark can
  // also read all of it.
  QSaveFile mark(QString::fromUtf8(folder) + QStringLiteral("/saved"));
  ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
  // A killed process runs no destructors, so the child leaves its own AccountEnv folder behind.
  // The mark carries the path for the parent to remove it.
  mark.write(env.root().toUtf8());
  ASSERT_TRUE(mark.commit());
  // Keeps the main queue running in turns of one second and never returns, so the process can end
  // only by the signal.
  for (;;) MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::seconds(1));
}

// Launches the child, waits for its mark, kills it, and opens its folder again.
AccountModelPtr killedAndReopened(QTemporaryDir& folder, bool removes, std::shared_ptr<AccountsController>* registry) {
  // The folder for general files is made before the child starts, as the child only points its
  // services at it.
  QDir().mkpath(folder.filePath(QStringLiteral("General")));
  QProcess child;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QString::fromLatin1(kChildVariable), folder.path());
  if (removes) e.insert(QString::fromLatin1(kRemoveVariable), QStringLiteral("1"));
  e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(e);
  // Starts this same binary with a filter that leaves only the child test, so the child does not
  // launch children of its own.
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SignatureSaveKillChild.*")});
  EXPECT_TRUE(child.waitForStarted());
  // Also ends when the child has stopped, so a child that fails early is reported at once and not
  // after 60 seconds.
  EXPECT_TRUE(skylark::testing::waitFor([&] {
    return QFile::exists(folder.filePath(QStringLiteral("saved"))) || child.state() == QProcess::NotRunning;
  }, std::chrono::seconds(60)));
  EXPECT_EQ(child.state(), QProcess::Running) << child.readAllStandardOutput().toStdString();
  // The function returns a value, so it cannot use ASSERT. The caller gets null, with the registry
  // left empty, and asserts the account itself.
  if (child.state() != QProcess::Running) return nullptr;
  ::kill(pid_t(child.processId()), SIGKILL);
  // The child must be gone before its folder is opened again, so that its open files and locks are
  // released.
  EXPECT_TRUE(child.waitForFinished(30000));
  if (QFile mark(folder.filePath(QStringLiteral("saved"))); mark.open(QIODevice::ReadOnly)) {
    const QString left = QString::fromUtf8(mark.readAll());
    // Only a path under the system's temporary folder is removed. An empty mark fails this test
    // too, which matters because a QDir made from an empty path means the current folder.
    if (left.startsWith(QDir::tempPath())) QDir(left).removeRecursively();
  }
  useFolder(folder.path());
  *registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  // The registry is handed out through the pointer so that it stays alive in the caller as long as
  // the account is looked at.
  return (*registry)->GetModelForMail(kMail);
}

TEST(SignatureSaveKill, ARemovalReportedDoneLeavesNeitherTheAliasNorItsSignatures) {
  accountstest::AccountEnv env;
  QTemporaryDir folder;
  std::shared_ptr<AccountsController> registry;
  const AccountModelPtr account = killedAndReopened(folder, true, &registry);
  ASSERT_TRUE(account);
  EXPECT_TRUE(account->aliascontrollerx().GetArray().isEmpty());
  EXPECT_TRUE(account->signatureControllerx().SignatureFormail(kAlias).isEmpty());
  // The removal must take the alias's entries only, so the signature written before it for the
  // account's own address has to be there still.
  EXPECT_TRUE(account->signatureControllerx().DefaultSignature(kMail)) << "the account's own are kept";
}

// Runs the same steps as killedAndReopened, but in the test itself and without the removal
// variable, so that each failed step can end the test with ASSERT.
TEST(SignatureSaveKill, AWriteReportedDoneIsThereAtTheNextLaunch) {
  accountstest::AccountEnv env;
  QTemporaryDir folder;
  QDir().mkpath(folder.filePath(QStringLiteral("General")));
  QProcess child;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QString::fromLatin1(kChildVariable), folder.path());
  e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(e);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SignatureSaveKillChild.*")});
  ASSERT_TRUE(child.waitForStarted());
  ASSERT_TRUE(skylark::testing::waitFor([&] {
    return QFile::exists(folder.filePath(QStringLiteral("saved"))) || child.state() == QProcess::NotRunning;
  }, std::chrono::seconds(60)));
  ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardOutput().toStdString();
  ::kill(pid_t(child.processId()), SIGKILL);
  ASSERT_TRUE(child.waitForFinished(30000));
  if (QFile mark(folder.filePath(QStringLiteral("saved"))); mark.open(QIODevice::ReadOnly)) {
    const QString left = QString::fromUtf8(mark.readAll());
    if (left.startsWith(QDir::tempPath())) QDir(left).removeRecursively();
  }
  useFolder(folder.path());
  const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  const AccountModelPtr account = registry->GetModelForMail(kMail);
  ASSERT_TRUE(account);
  // Nobody marked Kept as the default: it was the first signature made for the address, and it is
  // the one expected here.
  const SignaturePtr kept = account->signatureControllerx().DefaultSignature(kMail);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->name, "Kept");
  EXPECT_TRUE(kept->html.contains(kText));
  EXPECT_EQ(account->signatureControllerx().SignatureFormail(kMail).size(), 2) << "with its No Signature entry";
}

}  // namespace
}  // namespace skylark
