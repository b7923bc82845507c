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

#include "support/ExchangeCrashRun.h"
#include "support/FakeEwsServer.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

const char* const kDirVariable = "SKYLARK_EXCHANGE_CRASH_DIR";
const char* const kPortVariable = "SKYLARK_EXCHANGE_CRASH_PORT";
const char* const kVerifyVariable = "SKYLARK_EXCHANGE_CRASH_VERIFY";

// This suite again, running only the child below.
void startChild(QProcess& child, const QString& dir, int port, bool verify) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kDirVariable), dir);
  environment.insert(QString::fromLatin1(kPortVariable), QString::number(port));
  environment.insert(QString::fromLatin1(kVerifyVariable), verify ? QStringLiteral("1") : QStringLiteral("0"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                        QStringLiteral("--gtest_filter=ExchangeCrash.DISABLED_ChildSyncsTheMailbox")});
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

}  // namespace
}  // namespace skylark
