// The program ends with status 0 however it is quit: the launched program asked by the session
// (SIGTERM) with the first-run window up, with an .eml file open and with an account connected,
// and the first-run window's Cancel. A quit that crashes in the teardown shows as a signal here.
#include "AppTestHome.h"
#include "AppTestWindows.h"
#include "app/life/AppDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "app/window/AppLogic.h"
#include "app/window/MainWindow.h"
#include "app/life/SingleInstance.h"
#include "app/logic/CleanExit.h"
#include "settings/setup/AddAccountController.h"
#include "settings/setup/DemoAccount.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

const char* const kChildVariable = "SKYLARK_TEST_QUIT_CHILD";

QString markerPath(const QString& home) {
  return home + QStringLiteral("/General/") + CleanExit::kMarkerName;
}

// Runs the process to its end, serving this thread's events meanwhile; false when it outlived the bound.
bool waitForEnd(QProcess& process, int seconds) {
  QElapsedTimer timer;
  timer.start();
  while (process.state() != QProcess::NotRunning && timer.elapsed() < seconds * 1000)
    process.waitForFinished(50);
  return process.state() == QProcess::NotRunning;
}

QProcessEnvironment programEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SKYLARK_HOME"), home);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

// The launched program is up once it answers a later launch from its event loop.
bool answersLaterLaunches(const QString& home, QProcess& program) {
  const QByteArray saved = qgetenv("SKYLARK_HOME");
  qputenv("SKYLARK_HOME", home.toUtf8());
  const QString lock = SingleInstance::defaultLockPath();
  const QString server = SingleInstance::defaultServerName();
  qputenv("SKYLARK_HOME", saved);
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 60000 && program.state() == QProcess::Running) {
    if (QFile::exists(lock)) {
      SingleInstance probe(lock, server);
      if (probe.start({}, 3000) == SingleInstance::Outcome::Forwarded) return true;
    }
    program.waitForFinished(20);
  }
  return false;
}

struct SessionCase {
  const char* name;
  bool eml;      // an .eml file opened with the launch
  bool account;  // the loopback account registered and connecting
};

void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

class QuitExit : public ::testing::TestWithParam<SessionCase> {};

TEST_P(QuitExit, TheSessionsEndQuitsWithStatusZeroAndAMarker) {
  const SessionCase& c = GetParam();
  if (c.account) SKYLARK_REQUIRE_SERVERS();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = programEnvironment(home.path());
  QStringList arguments;
  if (c.eml) arguments << QStringLiteral(SKYLARK_TEST_DATA_DIR "/platform/mail/alternative-related.eml");
  if (c.account) {
    const QString description = home.filePath(QStringLiteral("servers.env"));
    ASSERT_TRUE(testing::writeDemoServers(description, 46));
    env.insert(QString::fromLatin1(DemoAccount::kVariable), description);
  }
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(QStringLiteral(SKYLARK_PROGRAM), arguments);
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(answersLaterLaunches(home.path(), program)) << program.readAll().toStdString();
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(waitForEnd(program, 60)) << "the program did not end";
  const std::string output = program.readAll().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(program.exitCode(), 0) << output;
  EXPECT_TRUE(QFile::exists(markerPath(home.path()))) << output;
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitExit,
                         ::testing::Values(SessionCase{"FirstRunWindow", false, false},
                                           SessionCase{"EmlOpen", true, false},
                                           SessionCase{"AccountConnecting", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The private folders of the data folder's Tmp (an opened file's parts, decrypted parts).
QStringList privateFoldersIn(const QString& home) {
  return QDir(home + QStringLiteral("/Tmp")).entryList({QStringLiteral("skylark-*")}, QDir::Dirs | QDir::Hidden);
}

// Runs the program until it answers a later launch, then ends it with SIGTERM, as the session does.
void runAndTerminate(const QString& home, const QStringList& arguments) {
  QProcess program;
  program.setProcessEnvironment(programEnvironment(home));
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(QStringLiteral(SKYLARK_PROGRAM), arguments);
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(answersLaterLaunches(home, program))
      << (program.state() == QProcess::NotRunning
              ? "it ended first, " + std::string(program.exitStatus() == QProcess::CrashExit ? "crashed" : "exit code ") +
                    std::to_string(program.exitCode()) + ": "
              : std::string("it never answered: "))
      << program.readAll().toStdString();
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(waitForEnd(program, 60)) << "the program did not end";
  EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

// An opened file's parts lie in a private folder of the data folder's Tmp. What a SIGTERM (or a
// crash) leaves there is gone once the program is up again, before any file is opened.
TEST(QuitExit, TheNextStartRemovesTheFoldersOfOpenedFiles) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  runAndTerminate(home.path(), {QStringLiteral(SKYLARK_TEST_DATA_DIR "/platform/mail/alternative-related.eml")});
  // One the ended program could not remove, with a part in it, as a crash leaves it.
  const QString left = home.filePath(QStringLiteral("Tmp/skylark-Left01"));
  ASSERT_TRUE(QDir().mkpath(left));
  QFile part(left + QStringLiteral("/logo.png"));
  ASSERT_TRUE(part.open(QIODevice::WriteOnly) && part.write("png") == 3);
  part.close();
  QFile::setPermissions(left, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ASSERT_FALSE(privateFoldersIn(home.path()).isEmpty());

  runAndTerminate(home.path(), {});
  EXPECT_EQ(privateFoldersIn(home.path()), QStringList());
}

// The child: the delegate launched on an empty data folder, its first-run window cancelled, the
// event loop run to the quit, the delegate let go, and the process ended through exit(), so
// every static destructor runs after the teardown as at the program's own end.
TEST(QuitExitChild, CancelInTheFirstRunWindow) {
  if (qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP() << "run by QuitExit.CancelInTheFirstRunWindowQuitsWithStatusZero";
  int code = 1;
  {
    AppDelegate delegate({});
    int exitCode = 0;
    if (!delegate.launch(&exitCode)) std::exit(10 + exitCode);
    const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
    const auto setup = logic ? logic->addAccountControllerx() : nullptr;
    if (!setup || !setup->firstLaunch()) std::exit(20);
    if (!testing::pump([] { return testing::visibleWindowTitled(QStringLiteral("Add Account")) != nullptr; }, 30))
      std::exit(21);
    QTimer::singleShot(0, [setup] { setup->CancelLogin(); });
    code = QCoreApplication::exec();
    if (!delegate.terminated()) std::exit(22);
  }
  std::fflush(nullptr);
  std::exit(code);
}

TEST(QuitExit, CancelInTheFirstRunWindowQuitsWithStatusZero) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = programEnvironment(home.path());
  env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
  QProcess child;
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=QuitExitChild.*")});
  ASSERT_TRUE(child.waitForStarted(10000));
  ASSERT_TRUE(waitForEnd(child, 120)) << "the child did not end";
  const std::string output = child.readAll().toStdString();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_TRUE(QFile::exists(markerPath(home.path()))) << output;
}

}  // namespace
}  // namespace skylark
