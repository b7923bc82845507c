// Kill -9 in the middle of an Exchange account's recorded moves, copies and marks, in a test-sized
// form of the crash benchmark: an uninterrupted run, then two runs of a child of this suite killed
// at random once its operations are recorded, each redone by a new child on the same store and
// history. Right after each kill nothing is lost or doubled on the server; after each redo every
// moved message is once in its target and gone from its source, each copied one has one copy, and
// every marked one is read.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "support/ExchangeOpsCrashRun.h"
#include "support/FakeEwsServer.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

namespace opscrash = testing::exchangeopscrash;

const char* const kDirVariable = "SKYLARK_EXCHANGE_OPS_CRASH_DIR";
const char* const kPortVariable = "SKYLARK_EXCHANGE_OPS_CRASH_PORT";
const char* const kRunVariable = "SKYLARK_EXCHANGE_OPS_CRASH_RUN";

// This suite again, running only the child below; false when it did not start.
bool startChild(QProcess& child, const QString& dir, int port, int run) {
  QDir().mkpath(dir);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kDirVariable), dir);
  environment.insert(QString::fromLatin1(kPortVariable), QString::number(port));
  environment.insert(QString::fromLatin1(kRunVariable), QString::number(run));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                        QStringLiteral("--gtest_filter=ExchangeOpsCrash.DISABLED_ChildCarriesTheOperations")});
  return child.waitForStarted(10000);
}

// Until the child wrote its marker (true) or ended without it.
bool waitForMarker(QProcess& child, const QString& dir) {
  while (!QFile::exists(opscrash::marker(dir)))
    if (child.state() == QProcess::NotRunning || child.waitForFinished(2)) return QFile::exists(opscrash::marker(dir));
  return true;
}

TEST(ExchangeOpsCrash, KilledOperationsAreRedoneWithNothingLostOrDoubled) {
  SKYLARK_REQUIRE_SERVERS();
  testing::FakeEws server;
  ASSERT_TRUE(server.start(false));
  QTemporaryDir root;
  const opscrash::Control control = [&server](const QString& command, const QJsonObject& args) { return server.control(command, args); };
  const auto dirOf = [&](int run) { return root.filePath(QStringLiteral("run%1").arg(run)); };
  const auto figures = opscrash::runAll(
      2, 300, control,
      [&](int run, double* ms) {
        QProcess child;
        if (!startChild(child, dirOf(run), server.port, run)) return -1;
        if (!waitForMarker(child, dirOf(run))) return child.exitCode() ? child.exitCode() : -2;
        QElapsedTimer clock;
        clock.start();
        if (child.state() != QProcess::NotRunning && !child.waitForFinished(240000)) return -1;
        if (child.exitStatus() != QProcess::NormalExit) return -1;
        *ms = double(clock.elapsed());
        return child.exitCode();
      },
      [&](int run, int ms) {
        QProcess child;
        if (!startChild(child, dirOf(run), server.port, run) || !waitForMarker(child, dirOf(run))) return false;
        if (child.state() == QProcess::NotRunning || child.waitForFinished(ms)) return false;
        child.kill();
        child.waitForFinished(30000);
        return true;
      });
  EXPECT_EQ(figures.runs, 2);
  EXPECT_EQ(figures.failures, 0) << figures.faults.join(QLatin1Char('\n')).toStdString();
  EXPECT_GE(figures.killedMidway, 1) << "no child was killed before its end (the uninterrupted run took " << figures.wholeMs << " ms)";
}

// The child of the test above: the operations recorded and carried out, or redone.
TEST(ExchangeOpsCrash, DISABLED_ChildCarriesTheOperations) {
  const QString dir = qEnvironmentVariable(kDirVariable);
  ASSERT_FALSE(dir.isEmpty());
  ASSERT_EQ(opscrash::child(dir, qEnvironmentVariableIntValue(kPortVariable), qEnvironmentVariableIntValue(kRunVariable)), 0);
}

}  // namespace
}  // namespace skylark
