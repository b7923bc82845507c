// The manager over real files and real host processes: consent kept with the file's digest, a
// changed file off again, a failed save shown, and the faulty plug-in's failures declining calls
// while the program goes on.
#include "plugins/SLPluginManager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PluginTestSupport.h"
#include "platform/foundation/PropertyList.h"
#include "plugins/PluginApprovals.h"

namespace skylark {
namespace {

using testing::PluginFolder;
using testing::pumpUntil;

const QString kSampleId = QStringLiteral("org.example.skylark.sample");
const QString kFaultyId = QStringLiteral("org.example.skylark.faulty");
const QString kRender = QStringLiteral("slpStackMessageRenderFromHtml:message:");

// Gives each test a new temporary folder with two plug-ins installed and a manager that has
// finished its first refresh. The helpers turn the manager's callbacks into plain return values by
// running the event loop until the answer comes. Calling make() again stands for a restart of the
// program: a new manager reads the same files on disk.
class Manager : public ::testing::Test {
 protected:
  void SetUp() override {
    // A static setting that outlives the fixture, so TearDown sets it again for whatever runs next
    // in this process.
    HostConnection::setBackOffForTesting({0, 0, 0});
    sample = folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("sample/sample.so"));
    folder.install(SKYLARK_TEST_PLUGIN_FAULTY, QStringLiteral("faulty.so"));
    make();
  }
  void TearDown() override { HostConnection::setBackOffForTesting({1000, 5000, 30000}); }
  void make(bool on = true) {
    // The new manager is built before the assignment destroys the old one; refresh() runs when
    // only the new one is left.
    manager = std::make_unique<SLPluginManager>(
        SLPluginManager::Config{folder.plugins, folder.approvals, folder.data, QStringLiteral(SKYLARK_TEST_PLUGIN_HOST), on});
    refresh();
  }
  void refresh() {
    bool done = false;
    manager->refresh([&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
  }
  // Null when no row has the id. The tests ask again after each step rather than keep the pointer,
  // since it points into the manager's rows.
  const PluginRow* row(const QString& id) {
    for (const PluginRow& r : *manager->rows())
      if (r.info.id == id) return &r;
    return nullptr;
  }
  Error enable(const QString& id, bool on = true) {
    // The optional stays empty until the callback runs. After a timeout the fallback error is
    // returned, so a caller that asserts ok() stops there.
    std::optional<Error> result;
    manager->setEnabled(id, on, [&](Error e) { result = e; });
    EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
    return result.value_or(Error(kSkylarkErrorDomain, 99, QStringLiteral("no answer")));
  }
  // `what` travels as the "do" argument, which tells the faulty plug-in how to fail; left empty,
  // no such key is sent and the call is an ordinary render of `html`.
  PluginAnswer render(const QString& id, const QString& what = {}, const QByteArray& html = "<p>hi</p>") {
    std::optional<PluginAnswer> answer;
    QCborMap args;
    if (!what.isEmpty()) args.insert(QStringLiteral("do"), what);
    manager->call(id, kRender, args, html, [&](PluginAnswer a) { answer = std::move(a); });
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    return answer.value_or(PluginAnswer::failure(QStringLiteral("no answer")));
  }
  // The marker sits beside the installed copy, as sample/sample.so.ran. Nothing here removes it,
  // so checks that no code ran must come before the first successful render.
  bool marked() const { return QFile::exists(sample + QStringLiteral(".ran")); }

  // Members are destroyed in reverse order, so the manager goes before the temporary folder it
  // works in is deleted. Keep `folder` first.
  PluginFolder folder;
  QString sample;
  std::unique_ptr<SLPluginManager> manager;
};

TEST_F(Manager, EnablingStoresTheDigestAndTheHostStartsAtTheFirstCall) {
  ASSERT_TRUE(row(kSampleId));
  EXPECT_EQ(row(kSampleId)->status, PluginStatus::Disabled) << "a plug-in seen for the first time starts disabled";
  EXPECT_FALSE(manager->hasPluginsForHook(kRender)) << "disabled plug-ins never count";
  EXPECT_FALSE(render(kSampleId).error.isEmpty()) << "a disabled plug-in declines without running";
  EXPECT_FALSE(marked());

  ASSERT_TRUE(enable(kSampleId).ok());
  EXPECT_EQ(row(kSampleId)->status, PluginStatus::Enabled);
  EXPECT_EQ(manager->countForHook(kRender), 1);
  EXPECT_FALSE(marked()) << "enabling starts nothing by itself";
  EXPECT_EQ(manager->hostPid(kSampleId), 0);
  PluginApprovals::Map stored;
  ASSERT_TRUE(PluginApprovals::load(folder.approvals, &stored).ok());
  Error digestError;
  EXPECT_EQ(stored.value(kSampleId).sha256, PluginApprovals::digestOf(sample, &digestError));
  EXPECT_TRUE(stored.value(kSampleId).enabled);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder.approvals).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const PluginAnswer answer = render(kSampleId);
  EXPECT_FALSE(answer.declined) << answer.error.toStdString();
  EXPECT_EQ(answer.payload, QByteArray("<p>hi</p><p class=\"sample\">Rendered by the sample</p>"));
  EXPECT_TRUE(marked()) << "the plug-in's code ran in its host";
  EXPECT_NE(manager->hostPid(kSampleId), 0);
  EXPECT_NE(manager->hostPid(kSampleId), QCoreApplication::applicationPid());

  // The status file in its data folder says so, for the plug-in; the program never reads it.
  const QString statusFile = QDir(folder.data).filePath(kSampleId + QStringLiteral("/") + kSampleId + QStringLiteral(".plist"));
  EXPECT_EQ(PropertyList::readFile(statusFile).toMap().value(QStringLiteral("status")).toInt(), 1);
  ASSERT_TRUE(enable(kSampleId, false).ok());
  EXPECT_EQ(PropertyList::readFile(statusFile).toMap().value(QStringLiteral("status")).toInt(), 0);
  // Status 1 written there by anything else enables nothing at the next start.
  ASSERT_TRUE(PropertyList::writeFile(statusFile, QVariantMap{{QStringLiteral("status"), 1}}).ok());
  // The last choice made through the manager was to disable, so Disabled here shows the new
  // manager following the approvals file over the 1 in the status file.
  make();
  EXPECT_EQ(row(kSampleId)->status, PluginStatus::Disabled);

  // A new manager (the next start) keeps the choice.
  ASSERT_TRUE(enable(kSampleId).ok());
  make();
  EXPECT_EQ(row(kSampleId)->status, PluginStatus::Enabled);
}

TEST_F(Manager, AReplacedFileComesBackDisabledWithItsReasonAndNothingRuns) {
  ASSERT_TRUE(enable(kSampleId).ok());
  {
    // The inner scope closes the file, so the byte is on disk before make() has the digest
    // compared. One byte at the end changes the digest yet leaves the metadata readable, so the
    // row is still found by its id.
    QFile f(sample);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("x");
  }
  make();
  ASSERT_TRUE(row(kSampleId));
  EXPECT_EQ(row(kSampleId)->status, PluginStatus::Disabled);
  EXPECT_EQ(row(kSampleId)->reason, QStringLiteral("Changed since you enabled it"));
  EXPECT_FALSE(render(kSampleId).error.isEmpty());
  EXPECT_FALSE(marked());
  // Writing "enabled" anywhere the plug-in can write changes nothing: only the program's file counts.
  QDir().mkpath(folder.data + QStringLiteral("/") + kSampleId);
  QFile own(folder.data + QStringLiteral("/") + kSampleId + QStringLiteral("/") + kSampleId + QStringLiteral(".plist"));
  ASSERT_TRUE(own.open(QIODevice::WriteOnly));
  own.write("status 1");
  own.close();
  make();
  EXPECT_EQ(row(kSampleId)->status, PluginStatus::Disabled);
}

TEST_F(Manager, AFailedSaveIsReportedAndTheStateStaysAsTheDiskHasIt) {
  // A file where the General folder should be: the save cannot happen, whoever runs the test.
  const QString general = QFileInfo(folder.approvals).absolutePath();
  QFile blocker(general);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const Error error = enable(kSampleId);
  EXPECT_FALSE(error.ok());
  EXPECT_TRUE(error.description.startsWith(QStringLiteral("Could not save"))) << error.description.toStdString();
  // Checked in the running manager first, then in a new one: the row must not show a choice that
  // was never written.
  EXPECT_EQ(row(kSampleId)->status, PluginStatus::Disabled);
  make();
  EXPECT_EQ(row(kSampleId)->status, PluginStatus::Disabled);
}

TEST_F(Manager, SwitchedOffOrInSafeModeNothingIsRead) {
  // Replaces the manager from SetUp. Both plug-ins are still in the folder, so the empty list
  // comes from the switch alone.
  make(false);
  EXPECT_TRUE(manager->rows()->empty());
}

struct Fault {
  const char* what;
  const char* errorPart;
  bool crash;
};

TEST_F(Manager, EachFailureOfTheFaultyPluginDeclinesTheCallAndThreeCrashesStopIt) {
  ASSERT_TRUE(enable(kFaultyId).ok());
  // The event loop goes on during every failure: a timer set before each call fires meanwhile.
  const std::vector<Fault> table{{"throw", "failed: thrown on purpose", false},
                                 {"crash", "stopped", true},
                                 {"garbage", "garbage", true},
                                 {"hang", "in time", true}};
  int crashes = 0;
  // The running count expected after each pass is 0, 1, 2, 3: a thrown exception is not counted,
  // while a garbled answer and a missed time limit count like a crash. The order matters, as the
  // third counted failure stops the plug-in and no host would start for a later entry.
  for (const Fault& fault : table) {
    SCOPED_TRACE(fault.what);
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    const PluginAnswer answer = render(kFaultyId, QString::fromLatin1(fault.what));
    EXPECT_TRUE(answer.declined);
    EXPECT_TRUE(answer.error.contains(QLatin1String(fault.errorPart))) << answer.error.toStdString();
    EXPECT_TRUE(answer.error.contains(QLatin1String("Faulty Renderer"))) << answer.error.toStdString();
    EXPECT_TRUE(ticked);
    if (fault.crash) ++crashes;
    EXPECT_EQ(row(kFaultyId)->crashes, crashes);
  }
  EXPECT_TRUE(row(kFaultyId)->stopped);
  EXPECT_EQ(row(kFaultyId)->reason, QStringLiteral("Stopped after 3 crashes"));
  EXPECT_EQ(row(kFaultyId)->statusWord(), QStringLiteral("Invalid"));
  EXPECT_EQ(manager->countForHook(kRender), 0);
  const PluginAnswer after = render(kFaultyId);
  EXPECT_TRUE(after.declined);
  // Asked after one more call, so 0 shows that the call did not bring a host up.
  EXPECT_EQ(manager->hostPid(kFaultyId), 0) << "a stopped plug-in is not started again";
  // Enabling it again starts it again, crashes forgotten.
  ASSERT_TRUE(enable(kFaultyId).ok());
  EXPECT_FALSE(render(kFaultyId).declined);
}

TEST_F(Manager, APluginThatHangsHoldsUpNoOtherPlugin) {
  ASSERT_TRUE(enable(kFaultyId).ok());
  ASSERT_TRUE(enable(kSampleId).ok());
  std::optional<PluginAnswer> hung;
  QCborMap args;
  args.insert(QStringLiteral("do"), QStringLiteral("hang"));
  // Called directly because render() would wait for the answer. `hung` is filled by reference, and
  // the wait further down keeps it alive until the callback has run.
  manager->call(kFaultyId, kRender, args, "<p/>", [&](PluginAnswer a) { hung = std::move(a); });
  const PluginAnswer sample = render(kSampleId);
  EXPECT_FALSE(sample.declined);
  EXPECT_FALSE(hung.has_value()) << "the other plug-in answered while this one still hangs";
  ASSERT_TRUE(pumpUntil([&] { return hung.has_value(); }));
  EXPECT_TRUE(hung->declined);
}

TEST_F(Manager, ItsHostSeesNoDescriptorButItsSocketAndIsEndedWithItsGroup) {
  ASSERT_TRUE(enable(kSampleId).ok());
  ASSERT_FALSE(render(kSampleId).declined);
  const qint64 pid = manager->hostPid(kSampleId);
  ASSERT_NE(pid, 0);
  QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
  // The entries are links to pipes, sockets and the like, which QDir leaves out unless System is
  // given.
  QStringList open = fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
  // entryList sorts by name, where "10" comes before "2"; sorting by number puts 0 to 3 first.
  std::sort(open.begin(), open.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
  // 0 to 2 and the socket; a plug-in's own loader may add its library's descriptors after 3.
  ASSERT_GE(open.size(), 4);
  EXPECT_EQ(open.mid(0, 4), (QStringList{"0", "1", "2", "3"}));
  QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
  ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
  const QByteArray env = environ.readAll();
  EXPECT_FALSE(env.contains("SKYLARK_HOME=")) << "the host's environment is a clean one";
  ASSERT_TRUE(enable(kSampleId, false).ok());
  // Signal 0 delivers nothing and only tests whether the process exists. A process that has ended
  // but was not yet waited for still counts as existing, so this holds only once the host has been
  // reaped too.
  EXPECT_TRUE(pumpUntil([&] { return ::kill(pid_t(pid), 0) != 0; })) << "switched off, its host ends";
}

// An enabled plug-in's first call meets a host started ahead: it has loaded its libraries and no
// plug-in, so nothing of the plug-in runs before it is called, and a standby that ends unasked
// leaves the hosts starting at their first call as before.
TEST_F(Manager, AHostStartedAheadRunsNoPluginCodeUntilTheFirstCallNamesIt) {
  EXPECT_FALSE(manager->standbyWarm()) << "nothing enabled: no host waits";
  ASSERT_TRUE(enable(kSampleId).ok());
  make();
  ASSERT_TRUE(pumpUntil([&] { return manager->standbyWarm(); }));
  EXPECT_FALSE(marked()) << "the host that waits has not loaded the plug-in";
  EXPECT_EQ(manager->hostPid(kSampleId), 0);
  const PluginAnswer answer = render(kSampleId);
  EXPECT_FALSE(answer.declined) << answer.error.toStdString();
  EXPECT_EQ(answer.payload, QByteArray("<p>hi</p><p class=\"sample\">Rendered by the sample</p>"));
  EXPECT_TRUE(marked());
  EXPECT_NE(manager->hostPid(kSampleId), 0);
  EXPECT_FALSE(manager->standbyWarm()) << "every enabled plug-in has its host: none is kept waiting";

  // The standby's own end: the next host starts at its call.
  ASSERT_TRUE(enable(kFaultyId).ok());
  ASSERT_TRUE(pumpUntil([&] { return manager->standbyWarm(); }));
  const qint64 standby = manager->standbyPid();
  ASSERT_NE(standby, 0);
  ::kill(pid_t(standby), SIGKILL);
  // Waits until the manager has noticed the death, so the call below cannot be handed the killed
  // process.
  ASSERT_TRUE(pumpUntil([&] { return !manager->standbyWarm(); }));
  EXPECT_TRUE(render(kFaultyId).error.isEmpty()) << "started at its call";
  EXPECT_NE(manager->hostPid(kFaultyId), 0);
}

// A plug-in that asks for the sandbox runs under bubblewrap: it writes its own data folder and
// nothing else (the program's folder is read-only to it, its /tmp its own), and a loopback
// listener the test itself reaches is out of its reach.
TEST_F(Manager, ASandboxedPluginWritesOnlyItsOwnFolderAndReachesNoNetwork) {
  const QString boxed = QStringLiteral("org.example.skylark.boxed");
  folder.install(SKYLARK_TEST_PLUGIN_BOXED, QStringLiteral("boxed.so"));
  // This plug-in was installed after SetUp's refresh, so the manager has no row for it until it
  // looks again.
  refresh();
  ASSERT_TRUE(row(boxed));
  EXPECT_TRUE(row(boxed)->info.sandboxed);
  EXPECT_FALSE(row(boxed)->info.network);
  EXPECT_TRUE(PluginConsent::questionText(*row(boxed)).contains(QStringLiteral("It runs in a sandbox")));
  ASSERT_TRUE(enable(boxed).ok());

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // Zeroed, so the port is 0 and bind picks a free one; getsockname then writes the chosen port
  // back into `at` for the probe and the plug-in.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof at;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The control for the network check: it rules out that the plug-in fails to connect merely
  // because nothing listens. The connection completes from the listen backlog, without an accept.
  EXPECT_EQ(::connect(probe, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << "the listener is reachable from outside";
  ::close(probe);

  // The process id in the name keeps parallel runs apart. This file would lie outside the
  // temporary folder, hence the explicit removal at the end.
  const QString inProgram = QDir::current().filePath(QStringLiteral("boxed-outside-%1.txt").arg(::getpid()));
  const QString inTmp = QDir(folder.root).filePath(QStringLiteral("outside.txt"));
  struct Case {
    const char* what;
    QString path;
  };
  for (const Case& c : {Case{"a folder of the program's", inProgram}, Case{"the real /tmp", inTmp}}) {
    SCOPED_TRACE(c.what);
    std::optional<PluginAnswer> answer;
    QCborMap args;
    args.insert(QStringLiteral("path"), c.path);
    args.insert(QStringLiteral("port"), int(ntohs(at.sin_port)));
    manager->call(boxed, QStringLiteral("slpRuleActionItem:"), args, {}, [&](PluginAnswer a) { answer = std::move(a); });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    // The call itself must succeed, or the files would be missing simply because nothing ran.
    ASSERT_TRUE(answer->error.isEmpty()) << answer->error.toStdString();
    const QCborMap tried = answer->value.toMap();
    EXPECT_TRUE(tried.value(QStringLiteral("data")).toBool());
    EXPECT_TRUE(QFile::exists(QDir(folder.data).filePath(boxed + QStringLiteral("/boxed.txt"))));
    // The default of true makes a missing key fail the check: the plug-in must have reported false
    // itself.
    EXPECT_FALSE(tried.value(QStringLiteral("network")).toBool(true)) << "the sandbox has no network";
    // Looked for from the test's side, since a write to the sandbox's own /tmp can succeed for the
    // plug-in without touching the real one.
    EXPECT_FALSE(QFile::exists(c.path)) << "written outside its folder: " << c.path.toStdString();
  }
  ::close(listener);
  QFile::remove(inProgram);
}

}  // namespace
}  // namespace skylark
