// A preference change on the main thread returns before the archive is written: the write runs
// on the store's queue, takes the newest values however many changes came first, and a kill at
// any moment leaves one whole archive.
#include "PreferenceTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

#include "platform/foundation/SerialQueue.h"

namespace skylark {
namespace {

using testing::FakeLogic;
using testing::PreferenceTest;

class PreferenceSaveTest : public PreferenceTest {};

TEST_F(PreferenceSaveTest, ASetterReturnsBeforeTheWriteAndTheWriteTakesTheNewestValues) {
  auto prefs = load();
  ASSERT_TRUE(prefs->flushSaves().ok());
  QFile::remove(prefsPath());
  ASSERT_TRUE(prefs->queue());
  // The store's queue is held: a setter that waited for its write would never return.
  std::promise<void> gate;
  prefs->queue()->async([opened = gate.get_future().share()] { opened.wait(); });
  for (int delay = 1; delay <= 100; ++delay) prefs->SaveSendDelay(delay);
  EXPECT_FALSE(QFileInfo::exists(prefsPath())) << "written on the main thread";
  gate.set_value();
  ASSERT_TRUE(prefs->flushSaves().ok());
  EXPECT_EQ(onDisk()->value(PrefKey::sendDelay).toInt64(), 100);
}

TEST_F(PreferenceSaveTest, AWaitingSaveAfterSetterSavesWritesOnce) {
  auto prefs = load();
  prefs->SaveSendDelay(7);
  // The synchronous save carries the newest values; the setter's queued write has nothing left.
  ASSERT_TRUE(prefs->SavePrefs().ok());
  EXPECT_EQ(onDisk()->value(PrefKey::sendDelay).toInt64(), 7);
}

// The child: changes a preference as fast as it can until it is killed.
TEST(PreferenceSaveChild, ChangesUntilKilled) {
  const QString general = qEnvironmentVariable("SKYLARK_TEST_PREFS_GENERAL");
  if (general.isEmpty()) GTEST_SKIP() << "run by PreferenceSaveTest.AKillAtAnyMomentLeavesOneWholeArchive";
  auto logic = std::make_shared<FakeLogic>(general);
  auto prefs = PreferenceModel::LoadPrefs(logic);
  for (qint64 i = 1;; ++i) {
    prefs->SaveSendDelay(i);
    if (i % 64 == 0) (void)prefs->flushSaves();  // each round reaches the disk; errors are the parent's to find
  }
}

TEST_F(PreferenceSaveTest, AKillAtAnyMomentLeavesOneWholeArchive) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SKYLARK_TEST_PREFS_GENERAL"), general);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=PreferenceSaveChild.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Killed while it writes: once the archive has been replaced a few times.
    QElapsedTimer timer;
    timer.start();
    QDateTime first;
    while (timer.elapsed() < 20000) {
      const QFileInfo info(prefsPath());
      if (info.exists() && first.isNull()) first = info.lastModified();
      if (info.exists() && info.lastModified() > first.addMSecs(20 * (round + 1))) break;
      child.waitForFinished(1);
    }
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    QFile f(prefsPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const PreferenceModel::Decoded decoded = PreferenceModel::DecodeArchive(f.readAll());
    ASSERT_TRUE(decoded.prefs) << decoded.error.description.toStdString();
    EXPECT_GT(decoded.prefs->value(PrefKey::sendDelay).toInt64(), 0);
  }
}

// The child: ticks "Group by Subject", waits until the archive holds it, says so and waits to be
// killed; it never quits, so nothing but the tick itself can have saved the choice.
TEST(PreferenceSubjectChild, TicksAndWaitsToBeKilled) {
  const QString general = qEnvironmentVariable("SKYLARK_TEST_PREFS_SUBJECT");
  if (general.isEmpty()) GTEST_SKIP() << "run by PreferenceSaveTest.SubjectGroupingSurvivesAKill";
  auto logic = std::make_shared<FakeLogic>(general);
  auto prefs = PreferenceModel::LoadPrefs(logic);
  prefs->SaveUseSubjThreadingPreValue(1);
  ASSERT_TRUE(prefs->flushSaves().ok());
  std::fputs("ticked\n", stdout);
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

TEST_F(PreferenceSaveTest, SubjectGroupingSurvivesAKill) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SKYLARK_TEST_PREFS_SUBJECT"), general);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=PreferenceSubjectChild.*")});
  ASSERT_TRUE(child.waitForStarted(10000));
  QByteArray out;
  while (!out.contains("ticked") && child.state() != QProcess::NotRunning) {
    child.waitForReadyRead(1000);
    out += child.readAllStandardOutput();
  }
  ASSERT_TRUE(out.contains("ticked")) << out.toStdString();
  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  ASSERT_TRUE(child.waitForFinished(10000));
  auto next = load();
  EXPECT_EQ(next->PrefUseSubjThreading(), 1);
  EXPECT_EQ(next->PrefUseSubjThreadingPreValue(), 1);
}

}  // namespace
}  // namespace skylark
