// Kill -9 in the middle of an Exchange account's syncs, in a test-sized form of the crash
// benchmark: three runs on one store over the loopback EWS stand-in, each a child process of this
// suite syncing alice's mailbox and killed with SIGKILL at random, then a child that syncs to the
// end. After every run each server item is in its folder once, with the server's flags, and the
// folder's index rows equal the server's items; the mailbox changes between runs and the third
// refuses the Inbox's state.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

#include "support/ExchangeCrashRun.h"
#include "support/FakeEwsServer.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

const char* const kDirVariable = "SKYLARK_EXCHANGE_CRASH_DIR";
const char* const kPortVariable = "SKYLARK_EXCHANGE_CRASH_PORT";
const char* const kVerifyVariable = "SKYLARK_EXCHANGE_CRASH_VERIFY";
const char* const kStepVariable = "SKYLARK_EXCHANGE_CRASH_STEP";

// This suite again, running only the child named (by default the one syncing the mailbox).
void startChild(QProcess& child, const QString& dir, int port, bool verify,
                const QString& test = QStringLiteral("DISABLED_ChildSyncsTheMailbox"), const QString& step = {}) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kDirVariable), dir);
  environment.insert(QString::fromLatin1(kPortVariable), QString::number(port));
  environment.insert(QString::fromLatin1(kVerifyVariable), verify ? QStringLiteral("1") : QStringLiteral("0"));
  environment.insert(QString::fromLatin1(kStepVariable), step);
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=ExchangeCrash.") + test});
}

TEST(ExchangeCrash, KilledSyncsLoseAndDuplicateNothing) {
  SKYLARK_REQUIRE_SERVERS();
  testing::FakeEws server;
  ASSERT_TRUE(server.start(false));
  QTemporaryDir root;
  const testing::exchangecrash::Control control = [&server](const QString& command, const QJsonObject& args) {
    return server.control(command, args);
  };
  int killedWhileRunning = 0;
  const auto figures = testing::exchangecrash::runAll(
      3, 1500, 300, 50, 1200, root.path(), control,
      [&](int ms) {
        QProcess child;
        startChild(child, root.path(), server.port, false);
        if (!child.waitForStarted(10000)) return false;
        // Killed at random, or found done already (then the run checks a clean end).
        if (child.waitForFinished(ms)) return true;
        child.kill();
        ++killedWhileRunning;
        return child.waitForFinished(30000);
      },
      [&] {
        QProcess child;
        startChild(child, root.path(), server.port, true);
        if (!child.waitForFinished(240000) || child.exitStatus() != QProcess::NormalExit) return -1;
        return child.exitCode();
      });
  EXPECT_EQ(figures.runs, 3);
  EXPECT_EQ(figures.failures, 0) << figures.faults.join(QLatin1Char('\n')).toStdString();
  EXPECT_GE(killedWhileRunning, 1) << "at least one child was killed in the middle of its sync";
}

// The child of the test above: the sync (or, told so, the sync to the end and the verdict).
TEST(ExchangeCrash, DISABLED_ChildSyncsTheMailbox) {
  const QString dir = qEnvironmentVariable(kDirVariable);
  ASSERT_FALSE(dir.isEmpty());
  const int code = testing::exchangecrash::child(dir, qEnvironmentVariableIntValue(kPortVariable),
                                                 qEnvironmentVariableIntValue(kVerifyVariable) == 1);
  ASSERT_EQ(code, 0);
}

// A sync killed after the page that told a deletion was stored and before the message left: the
// next start removes the message (the page kept the deletion due), so no message stays in the
// folder that the server and the index no longer know.
TEST(ExchangeCrash, ADeletionKilledBeforeTheMessageLeftIsCarriedOutOnTheNextStart) {
  SKYLARK_REQUIRE_SERVERS();
  testing::FakeEws server;
  ASSERT_TRUE(server.start(false));
  QTemporaryDir root;
  const auto run = [&](const QString& step) {
    QProcess child;
    startChild(child, root.path(), server.port, false, QStringLiteral("DISABLED_ChildTakesADeletionStep"), step);
    EXPECT_TRUE(child.waitForStarted(10000)) << step.toStdString();
    EXPECT_TRUE(child.waitForFinished(120000)) << step.toStdString();
    return std::pair{child.exitStatus(), child.exitCode()};
  };
  EXPECT_EQ(run(QStringLiteral("fill")), std::pair(QProcess::NormalExit, 0)) << "the Inbox was stored";
  ASSERT_FALSE(server.control(QStringLiteral("delete"), {{"id", "AAMkInboxMail3"}}).isEmpty());
  EXPECT_EQ(run(QStringLiteral("kill")).first, QProcess::CrashExit) << "the child was killed after the page";
  EXPECT_EQ(run(QStringLiteral("check")), std::pair(QProcess::NormalExit, 0));
}

// The steps of the test above: "fill" syncs the Inbox; "kill" syncs it and dies after the first
// page that deletes; "check" finds the message the killed page deleted still stored, syncs and
// answers 0 once it is gone and the folder's messages equal its index rows.
TEST(ExchangeCrash, DISABLED_ChildTakesADeletionStep) {
  const QString dir = qEnvironmentVariable(kDirVariable), step = qEnvironmentVariable(kStepVariable);
  ASSERT_FALSE(dir.isEmpty());
  testing::exchangecrash::HttpAccount alice;
  ASSERT_TRUE(alice.open(dir + QStringLiteral("/data"), qEnvironmentVariableIntValue(kPortVariable)));
  const std::shared_ptr<ExchangeAccount>& account = alice.account;
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_TRUE(inbox);
  const auto badge = [&] {
    for (const LightModelPtr& r : inbox->Messages())
      if (r->subjectString() == QLatin1String("The new badge readers (Exchange)")) return true;
    return false;
  };
  if (step == QLatin1String("kill")) {
    ExchangeAccount::setAfterPageForTesting([](const FolderPtr&, const ExchangeIndex::Page& page) {
      if (!page.deleted.isEmpty()) ::kill(::getpid(), SIGKILL);
    });
  } else if (step == QLatin1String("check")) {
    ASSERT_TRUE(badge()) << "the killed sync left the deleted message stored";
    ASSERT_EQ(account->index().idxFor(QStringLiteral("AAMkInboxMail3")), 0) << "and its index row gone";
  }
  const ExchangeFolderReport report = account->SyncFolder(inbox);
  ASSERT_NE(step, QLatin1String("kill")) << "the kill never came";
  ASSERT_FALSE(report.error) << report.error.description.toStdString();
  if (step == QLatin1String("fill")) {
    ASSERT_TRUE(badge());
    return;
  }
  EXPECT_FALSE(badge()) << "the due deletion was carried out";
  EXPECT_EQ(report.deleted, 1);
  EXPECT_EQ(inbox->Messages().size(), account->index().rowCount(inbox->rowid()));
  EXPECT_TRUE(account->index().deletionsDue(inbox->rowid()).isEmpty());
}

}  // namespace
}  // namespace skylark
