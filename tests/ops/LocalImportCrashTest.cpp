// A kill -9 in the middle of an import, then the import again: a child process imports an mbox
// of 2,000 messages into a local account and is killed with SIGKILL at a moment of its run (three
// children, three moments); the import after them stores what they had not, and every message is
// in the account once, with its key and its own bytes.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <thread>
#include <unistd.h>

#include "LocalAccountHarness.h"
#include "accounts/AccountTestSupport.h"
#include "backends/pop_local/LocalImport.h"
#include "store/AccountStore.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DbQuill.h"

using namespace skylark;
using skylark::testing::LocalAccountHarness;

namespace {

constexpr int kMessages = 2000;
const char* const kRootVariable = "SKYLARK_IMPORT_CRASH_ROOT";
const char* const kDelayVariable = "SKYLARK_IMPORT_CRASH_DELAY_MS";

QByteArray mboxOf(int count) {
  QByteArray out;
  for (int i = 0; i < count; ++i) {
    out += "From old@example.org Mon Jun  3 10:00:00 2024\nFrom: Old <old@example.org>\nSubject: kept " + QByteArray::number(i) +
           "\nDate: Mon, 3 Jun 2024 10:00:00 +0200\n" + (i % 10 == 3 ? QByteArray() : "Message-ID: <kept" + QByteArray::number(i) + "@t>\n") +
           "\n" + QByteArray(2000 + i % 500, 'x') + "\n\n";
  }
  return out;
}

// The account and its data folder under `root`, as a program that starts again finds them.
struct Stored {
  accountstest::AccountEnv env;
  LocalAccountHarness local;
  explicit Stored(const QString& root) {
    env.install([&](AccountServices& s) { s.dataRoot = root + QStringLiteral("/data"); });
  }
};

}  // namespace

// Run only as the child of the test below.
TEST(LocalImportCrash, DISABLED_ChildImportsAndIsKilled) {
  const QString root = qEnvironmentVariable(kRootVariable);
  ASSERT_FALSE(root.isEmpty());
  Stored s(root);
  ASSERT_TRUE(s.local.open());
  const int delay = qEnvironmentVariableIntValue(kDelayVariable);
  std::thread([delay] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ::kill(::getpid(), SIGKILL);
  }).detach();
  LocalImport::Options o;
  o.batch = 100;
  (void)LocalImport(s.local.account, nullptr, o).ImportPaths({root + QStringLiteral("/old.mbox")}, s.local.inbox());
  // An import that ended before the kill: the kill still comes.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  FAIL() << "the kill never came";
}

TEST(LocalImportCrash, AKilledImportDoneAgainStoresEachMessageOnce) {
  QTemporaryDir root;
  {
    QFile f(root.filePath(QStringLiteral("old.mbox")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(mboxOf(kMessages));
  }
  for (const int delay : {700, 1500, 2600}) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRootVariable), root.path());
    environment.insert(QString::fromLatin1(kDelayVariable), QString::number(delay));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=LocalImportCrash.DISABLED_ChildImportsAndIsKilled")});
    ASSERT_TRUE(child.waitForFinished(180000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child was to be killed";
  }

  Stored s(root.path());
  ASSERT_TRUE(s.local.open());
  const qsizetype before = s.local.inbox()->Messages().size();
  std::printf("stored before the last import: %lld of %d\n", (long long)before, kMessages);
  const ImportSummary again = LocalImport(s.local.account).ImportPaths({root.filePath(QStringLiteral("old.mbox"))}, s.local.inbox());
  EXPECT_EQ(again.failed, 0) << again.text().toStdString();
  EXPECT_EQ(again.added + again.already, kMessages) << again.text().toStdString();
  EXPECT_EQ(again.already, before) << "what the killed imports stored counts as there";
  ASSERT_TRUE(s.local.reopen());
  const QList<LightModelPtr> stored = s.local.inbox()->Messages();
  EXPECT_EQ(stored.size(), kMessages);
  QSet<QString> subjects, ids;
  for (const LightModelPtr& m : stored) {
    subjects.insert(m->subjectString());
    ids.insert(m->messageId());
    EXPECT_TRUE(s.local.account->DataBasicForLm(m).value_or(QByteArray()).startsWith("From: Old")) << m->subjectString().toStdString();
  }
  EXPECT_EQ(subjects.size(), kMessages) << "each message once";
  EXPECT_EQ(ids.size(), kMessages);
  qint64 keys = -1;
  s.local.account->store()->dbData()->inDatabase([&](DbConnection* db) {
    DbCursor c = db->executeQuery(QStringLiteral("select count(distinct rowid) from ImportKey"));
    if (c.next()) keys = c.int64ForColumn(0);
  });
  EXPECT_EQ(keys, kMessages) << "a key for each stored message";
  // And once more: nothing.
  EXPECT_EQ(LocalImport(s.local.account).ImportPaths({root.filePath(QStringLiteral("old.mbox"))}, s.local.inbox()).added, 0);
}
