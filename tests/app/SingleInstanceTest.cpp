// Two instances on one lock and socket: the second hands over its arguments and leaves, within one
// process (the second on its own thread) and across processes.
#include "app/life/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <thread>

namespace {

using skylark::SingleInstance;

// Plays both sides of a hand-over: one SingleInstance takes the lock and listens, another with the
// same lock path and socket name passes its arguments on. The first is served by the test thread's
// event loop, so the second launch runs on a std::async thread or in a child process while the
// test thread pumps events. The fixture supplies a fresh lock folder and socket name for each
// test. Alerts go to a recorder, so a test can check their wording or that none was shown.
struct RecordingAlert : skylark::InstanceAlert {
  void show(const QString& message, const QString& informative, const QStringList& buttons) override {
    shown.append({message, informative, buttons.join(QLatin1Char('|'))});
  }
  QList<QStringList> shown;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  QString lockPath() const { return dir.filePath(QStringLiteral(".instance.lock")); }
  // Runs a second launch on its own thread while this thread's event loop serves the first.
  SingleInstance::Outcome secondLaunch(const QStringList& arguments, RecordingAlert* alert = nullptr,
                                       int timeoutMs = 3000) {
    // The lambda borrows the arguments, the alert and the fixture by reference. That holds because
    // this function doesn't return before the future is ready.
    auto done = std::async(std::launch::async, [&] {
      SingleInstance second(lockPath(), serverName);
      RecordingAlert none;
      return second.startOrAlert(arguments, alert ? *alert : none, timeoutMs);
    });
    // Blocking on the future alone would starve the first instance and let the launch run into its
    // timeout. Each turn waits 1 ms, then handles events for up to 5 ms.
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done.get();
  }

  QTemporaryDir dir;
  // A random part keeps the name apart from a running program and from parallel test runs, since
  // socket names, unlike the lock in its temporary folder, are shared on the machine.
  const QString serverName = QStringLiteral("skylark-test-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
};

TEST_F(SingleInstanceTest, SecondLaunchForwardsItsArgumentsAndTheFirstReceivesThem) {
  SingleInstance first(lockPath(), serverName);
  QList<QStringList> received;
  // Set before start, so a handler is in place by the time a launch can connect.
  first.setArgumentsHandler([&](const QStringList& a) { received.append(a); });
  ASSERT_EQ(first.start({}), SingleInstance::Outcome::Primary) << first.lastError().description.toStdString();
  EXPECT_TRUE(first.lastError().ok());

  // Escapes, a space inside a path and a bare option must arrive unchanged: %C3%A9 stays escaped,
  // and "/tmp/a file.eml" stays one entry.
  const QStringList links{QStringLiteral("mailto:a@example.org?subject=%C3%A9t%C3%A9"), QStringLiteral("/tmp/a file.eml"),
                          QStringLiteral("--compose")};
  RecordingAlert alert;
  EXPECT_EQ(secondLaunch(links, &alert), SingleInstance::Outcome::Forwarded);
  EXPECT_EQ(secondLaunch({}), SingleInstance::Outcome::Forwarded);  // a plain reopen
  EXPECT_TRUE(alert.shown.isEmpty());
  // Nothing is pumped after the last launch, so both deliveries must be done when secondLaunch
  // returns. An empty list is delivered too, not dropped.
  ASSERT_EQ(received.size(), 2);
  EXPECT_EQ(received[0], links);
  EXPECT_TRUE(received[1].isEmpty());
}

TEST_F(SingleInstanceTest, WhenTheHolderDoesNotAnswerTheAlertHasTheSingleButtonOk) {
  SingleInstance first(lockPath(), serverName);
  ASSERT_EQ(first.start({}), SingleInstance::Outcome::Primary);
  // Another socket name: the lock is held, but nobody listens where the second launch knocks.
  auto done = std::async(std::launch::async, [&] {
    SingleInstance second(lockPath(), serverName + QStringLiteral("-elsewhere"));
    RecordingAlert alert;
    const auto outcome = second.startOrAlert({QStringLiteral("--show")}, alert, 200);
    // The recorded alerts leave by value because the recorder ends with the lambda.
    return std::make_pair(outcome, alert.shown);
  });
  // Blocking without pumping works here: the second launch knocks at another name and needs
  // nothing from this thread.
  const auto [outcome, shown] = done.get();
  EXPECT_EQ(outcome, SingleInstance::Outcome::ForwardFailed);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0], (QStringList{QStringLiteral("Skylark"), QStringLiteral("Another Instance of Skylark already running."),
                                   QStringLiteral("Ok")}));
}

TEST_F(SingleInstanceTest, ALockThatCannotBeMadeIsNoOtherInstance) {
  // The folder "missing" is never created, so the lock file can't be made. This must be told apart
  // from a lock that is held: no alert, and not primary either.
  SingleInstance only(dir.filePath(QStringLiteral("missing/.instance.lock")), serverName);
  RecordingAlert alert;
  EXPECT_EQ(only.startOrAlert({}, alert, 50), SingleInstance::Outcome::Unavailable);
  EXPECT_TRUE(alert.shown.isEmpty());
  EXPECT_TRUE(only.lastError().description.contains(QStringLiteral("lock file")));
  EXPECT_FALSE(only.isPrimary());
}

TEST_F(SingleInstanceTest, TheLockComesFreeWhenTheFirstEndsAndALeftOverSocketIsReplaced) {
  // A socket left by an instance that died must not keep the next one from listening.
  QLocalServer leftOver;
  // The name is already taken when first starts. It must still become Primary without an error,
  // since the lock decides who is first, not the socket.
  ASSERT_TRUE(leftOver.listen(serverName));
  {
    // The inner scope ends first and so frees the lock; next uses the same path.
    SingleInstance first(lockPath(), serverName);
    ASSERT_EQ(first.start({}), SingleInstance::Outcome::Primary);
    EXPECT_TRUE(first.lastError().ok()) << first.lastError().description.toStdString();
  }
  SingleInstance next(lockPath(), serverName);
  EXPECT_EQ(next.start({}), SingleInstance::Outcome::Primary);
  EXPECT_TRUE(next.isPrimary());
}

TEST_F(SingleInstanceTest, AHostileFrameIsDroppedAndTheServerGoesOn) {
  SingleInstance first(lockPath(), serverName);
  QList<QStringList> received;
  first.setArgumentsHandler([&](const QStringList& a) { received.append(a); });
  ASSERT_EQ(first.start({}), SingleInstance::Outcome::Primary);
  auto done = std::async(std::launch::async, [&] {
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(2000)) return false;
    // Four 0xff bytes give 4294967295 in either byte order, and no body follows.
    socket.write(QByteArray("\xff\xff\xff\xff", 4));  // 4 GiB announced
    socket.waitForBytesWritten(2000);
    // The server has to hang up by itself. If it waited for the announced body, the socket would
    // still be connected after 2 s and the lambda would return false.
    socket.waitForDisconnected(2000);
    return socket.state() == QLocalSocket::UnconnectedState;
  });
  while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_TRUE(done.get());
  EXPECT_TRUE(received.isEmpty());
  // A proper launch afterwards shows that the server still accepts connections.
  EXPECT_EQ(secondLaunch({QStringLiteral("--get-new-mail")}), SingleInstance::Outcome::Forwarded);
  EXPECT_EQ(received, (QList<QStringList>{{QStringLiteral("--get-new-mail")}}));
}

// The second launch of the next test, run in a child process of this suite.
TEST(SingleInstanceChild, SecondLaunch) {
  const QString lock = qEnvironmentVariable("SKYLARK_TEST_INSTANCE_LOCK");
  // In an ordinary run of the suite the variable is unset and this test skips itself.
  if (lock.isEmpty()) GTEST_SKIP() << "run by SingleInstanceTest.AcrossProcesses";
  SingleInstance second(lock, qEnvironmentVariable("SKYLARK_TEST_INSTANCE_SERVER"));
  // A failed assertion gives the child a non-zero exit code, which is how the parent learns of it.
  ASSERT_EQ(second.start({QStringLiteral("--compose"), QStringLiteral("mailto:b@example.org")}),
            SingleInstance::Outcome::Forwarded)
      << second.lastError().description.toStdString();
}

TEST_F(SingleInstanceTest, AcrossProcesses) {
  SingleInstance first(lockPath(), serverName);
  QList<QStringList> received;
  first.setArgumentsHandler([&](const QStringList& a) { received.append(a); });
  ASSERT_EQ(first.start({}), SingleInstance::Outcome::Primary);
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SKYLARK_TEST_INSTANCE_LOCK"), lockPath());
  env.insert(QStringLiteral("SKYLARK_TEST_INSTANCE_SERVER"), serverName);
  child.setProcessEnvironment(env);
  // Starts this same test binary again. The filter matters: without it the child would reach
  // AcrossProcesses too and start children of its own.
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SingleInstanceChild.*")});
  ASSERT_TRUE(child.waitForStarted(10000));
  QElapsedTimer timer;
  timer.start();
  // waitForFinished would block the event loop that has to answer the child, so the loop polls
  // instead, for at most 60 s.
  while (child.state() != QProcess::NotRunning && timer.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
  EXPECT_EQ(received, (QList<QStringList>{{QStringLiteral("--compose"), QStringLiteral("mailto:b@example.org")}}));
}

}  // namespace

// A program on a data folder of its own is another instance: its socket name differs by folder.
TEST(SingleInstanceName, OneSocketPerDataFolder) {
  const QByteArray saved = qgetenv("SKYLARK_HOME");
  // Tells an unset variable from one set to an empty value; qgetenv gives an empty array for both.
  const bool had = qEnvironmentVariableIsSet("SKYLARK_HOME");
  qunsetenv("SKYLARK_HOME");
  const QString everyday = SingleInstance::defaultServerName();
  qputenv("SKYLARK_HOME", "/tmp/skylark-a");
  const QString a = SingleInstance::defaultServerName();
  qputenv("SKYLARK_HOME", "/tmp/skylark-b");
  const QString b = SingleInstance::defaultServerName();
  // The environment belongs to the whole process, so it is put back before the checks and for
  // later tests.
  if (had) qputenv("SKYLARK_HOME", saved);
  else qunsetenv("SKYLARK_HOME");
  // For user id 1000 the everyday name is skylark-1000; a data folder of its own adds a dash and a
  // part that differs by folder.
  EXPECT_EQ(everyday, QStringLiteral("skylark-%1").arg(::getuid()));
  EXPECT_TRUE(a.startsWith(everyday + QLatin1Char('-')));
  EXPECT_NE(a, b);
  EXPECT_NE(a, everyday);
}
