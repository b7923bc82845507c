// The compose companion against the program, both as processes of their own: the program runs
// without a window over the loopback Dovecot and SMTP servers, the companion (this test binary
// again, running the real form) is given a file, and Ctrl+Return sends it; the SMTP server
// receives the message with the file whole, and the form closed only on the program's "ok". Two
// companions open at once each send their own file.
#include "ComposeForm.h"
#include "ComposeStart.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include "platform/foundation/MainQueue.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/MCOMessageParser.h"
#include "shared/extension_data/ExtensionClient.h"
#include "shared/extension_data/ExtensionReaders.h"
#include "shared/extension_data/ExtensionUtilities.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;
using testing::TestServers;

// While this variable is unset or empty the child test skips itself, so an ordinary run of the
// whole binary opens no form. startCompanion sets it to "1" in the environment of the copy it
// starts.
const char* const kChild = "SKYLARK_TEST_COMPOSE_CHILD";
// Both sides check this address: Program::start waits until it is the first account in the
// exchange folder, and the child expects it in the form's From box.
const QString kDemoAddress = QStringLiteral("alice@demo.skylark.invalid");

// Serves this thread's events while the process runs; false when it outlived the bound.
bool waitForEnd(QProcess& process, int seconds) {
  QElapsedTimer timer;
  // The wait runs in slices of 50 ms, so a process that ends early is noticed within one slice and
  // not at the end of the bound.
  timer.start();
  while (process.state() != QProcess::NotRunning && timer.elapsed() < seconds * 1000) process.waitForFinished(50);
  // The answer comes from the process's state, not from the timer, so a process that ends in the
  // very last slice still counts as ended.
  return process.state() == QProcess::NotRunning;
}

// The child: the real form over the program's exchange folder, driven from the keyboard. With
// SKYLARK_TEST_COMPOSE_READY and _GO it says when its form is filled and sends only once told.
TEST(ComposeSendChild, TypesARecipientAndSendsWithControlReturn) {
  if (qEnvironmentVariableIsEmpty(kChild)) GTEST_SKIP() << "run by the ComposeSend tests";
  // The child inherits SKYLARK_HOME from Program::env_, so this is the folder the program under
  // test writes its accounts to.
  const QString folder = ExtensionUtilities::GroupDataPath();
  ComposeForm::Setup setup = ComposeStart::read(
      folder, ComposeStart::attached({ComposeStart::kAttach, qEnvironmentVariable("SKYLARK_TEST_COMPOSE_FILE")}, QDir::currentPath()),
      "Sent from the compose companion.\n");
  // Checked before the setup is moved into the form, while its attachments and problems can still
  // be read.
  ASSERT_EQ(setup.attachments.size(), 1) << setup.problems.join(u'|').toStdString();
  ComposeForm::Ports ports;
  ports.send = [folder](const QString& url) { return ExtensionClient::sendStarting(folder, url); };
  ComposeForm form(std::move(setup), ports);
  // Three states are needed: empty while the form is still open, then true or false from the
  // signal. A plain bool could not tell "not yet" from "closed without sending".
  std::optional<bool> finished;
  QObject::connect(&form, &ComposeForm::finished, [&](bool sent) { finished = sent; });
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_EQ(form.from()->currentText(), kDemoAddress);
  form.to()->lineEdit()->setFocus();
  // No separator or Return follows the address, so the send has to accept a recipient that was
  // merely typed.
  QTest::keyClicks(form.to()->lineEdit(), qEnvironmentVariable("SKYLARK_TEST_COMPOSE_TO"));
  QTest::keyClicks(form.subject(), qEnvironmentVariable("SKYLARK_TEST_COMPOSE_SUBJECT"));
  // The handshake is made of two files whose existence is the whole message. Creating the first
  // tells the parent that the form is filled; the child then keeps its events running until the
  // second appears, for at most 120 s.
  if (const QString ready = qEnvironmentVariable("SKYLARK_TEST_COMPOSE_READY"); !ready.isEmpty()) {
    QFile f(ready);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QString go = qEnvironmentVariable("SKYLARK_TEST_COMPOSE_GO");
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return QFile::exists(go); }, 120s)) << "never told to send";
    ASSERT_TRUE(form.isVisible());
  }
  QTest::keyClick(form.body(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return finished.has_value(); }, 60s)) << form.status()->text().toStdString();
  // An empty optional differs from one holding true, so this fails both when the form never
  // finished and when it finished unsent.
  EXPECT_EQ(finished, std::optional<bool>(true)) << form.status()->text().toStdString();
  EXPECT_FALSE(form.isVisible());
}

// The program without a window over the loopback servers, as the demo account of `user`; ended
// with SIGTERM when the test is over.
class Program {
 public:
  // Each test passes a number of its own (192 and 193), so the two programs log in as different
  // demo users.
  explicit Program(int user) : user_(TestServers::userAt(user)) {}
  ~Program() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    // SIGTERM gives the program up to 60 s to shut down in order; the hard kill is for one that
    // does not end by then.
    if (!waitForEnd(process_, 60)) process_.kill();
  }

  // Up once its accounts are in the exchange folder and the channel listens.
  ::testing::AssertionResult start() {
    const TestServers& servers = TestServers::get();
    if (!home_.isValid()) return ::testing::AssertionFailure() << "no home folder";
    const QString description = home_.filePath(QStringLiteral("servers.env"));
    QFile f(description);
    if (!f.open(QIODevice::WriteOnly)) return ::testing::AssertionFailure() << "cannot write " << description.toStdString();
    // The call with three strings fills %1 to %3 at once. %4 is then the lowest place left, so the
    // IMAP port goes there and the SMTP port into %5; swapping the last two calls would swap the
    // ports.
    f.write(QStringLiteral("SKYLARK_TEST_CA=%1\nSKYLARK_DEMO_USER=%2\nSKYLARK_DEMO_PASSWORD=%3\n"
                           "SKYLARK_TEST_IMAPS_PORT=%4\nSKYLARK_TEST_SMTPS_PORT=%5\n")
                .arg(servers.caFile, user_, TestServers::passwordFor(user_))
                .arg(servers.imaps)
                .arg(servers.smtps)
                .toUtf8());
    // Closing flushes the buffered text, so the description is whole on disk before the program
    // starts and reads it.
    f.close();
    // Kept as a member because startCompanion builds on it: that is how a companion comes to share
    // the program's home folder.
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("SKYLARK_HOME"), home_.path());
    env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env_.insert(QStringLiteral("SKYLARK_DEMO_SERVERS"), description);
    process_.setProcessEnvironment(env_);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral(SKYLARK_PROGRAM), {QStringLiteral("--background")});
    if (!process_.waitForStarted(10000)) return ::testing::AssertionFailure() << "the program did not start";
    // The two calls below take no folder, so this process borrows the program's SKYLARK_HOME for
    // them and then puts its own value back. The results are kept in locals, as the wait further
    // down runs after the value was restored.
    const QByteArray saved = qgetenv("SKYLARK_HOME");
    qputenv("SKYLARK_HOME", home_.path().toUtf8());
    const QString exchange = ExtensionUtilities::GroupDataPath();
    const QString channel = ExtensionClient::serverName();
    qputenv("SKYLARK_HOME", saved);
    const bool up = MainQueue::shared()->pumpUntil([&] {
      // A program that has already ended stops the wait at once and does not use up the 90 s. The
      // state is therefore looked at again after the wait, where this case becomes a failure with
      // the program's output.
      if (process_.state() != QProcess::Running) return true;
      const QList<ExtensionAccount> accounts = ExtensionReaders::Accounts(exchange);
      // The channel is tried last, once the demo account is in the folder, so a connection is not
      // attempted on every early round.
      return !accounts.isEmpty() && accounts.first().mail == kDemoAddress && ExtensionClient::reachable(channel, 200);
    }, 90s);
    if (!up || process_.state() != QProcess::Running) return ::testing::AssertionFailure() << process_.readAll().toStdString();
    return ::testing::AssertionSuccess();
  }

  // A companion: this test binary again, running the child test above over the program's folder.
  void startCompanion(QProcess& child, const QString& file, const QString& to, const QString& subject, const QString& ready = {},
                      const QString& go = {}) {
    // A copy, so one companion's variables do not reach the next. start() must have run before,
    // since it fills env_.
    QProcessEnvironment env = env_;
    env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
    env.insert(QStringLiteral("SKYLARK_TEST_COMPOSE_FILE"), file);
    env.insert(QStringLiteral("SKYLARK_TEST_COMPOSE_TO"), to);
    env.insert(QStringLiteral("SKYLARK_TEST_COMPOSE_SUBJECT"), subject);
    // Without a ready file the child sends as soon as its form is filled; `go` is passed on
    // together with `ready` or not at all.
    if (!ready.isEmpty()) {
      env.insert(QStringLiteral("SKYLARK_TEST_COMPOSE_READY"), ready);
      env.insert(QStringLiteral("SKYLARK_TEST_COMPOSE_GO"), go);
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter keeps the copy to the child test. Its exit code is then that test's result, which
    // the callers compare with 0.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ComposeSendChild.*")});
  }

  // Reading drains the buffer, so a second call returns just what the program wrote since the
  // first.
  std::string output() { return process_.readAll().toStdString(); }

 private:
  QString user_;
  QTemporaryDir home_;
  QProcessEnvironment env_;
  // Declared last and so destroyed first: the home folder is removed after the process object is
  // gone, not under a running program.
  QProcess process_;
};

QByteArray randomBytes(qsizetype size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  // Whole 32-bit words are filled, so `size` has to be a multiple of four or the last bytes stay
  // uninitialised. 1024 * 1024 + 4 bytes, for example, are 262,145 words. The same seed gives the
  // same bytes on each run.
  QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  return bytes;
}

QString writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // A file that cannot be opened or is written short gives an empty path, which the tests check
  // before they start the program.
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? path : QString();
}

// The message the SMTP server received for `to` holds the subject, the companion's text and
// exactly `bytes` as "report.pdf".
::testing::AssertionResult arrivedWith(const QString& to, const QString& subject, const QByteArray& bytes) {
  const QDir spool(TestServers::get().smtpSpool);
  QByteArray arrived;
  const bool received = MainQueue::shared()->pumpUntil([&] {
    // The .json beside a message is written last: its message is whole then.
    const QStringList names = spool.entryList({to + QStringLiteral("--*.json")}, QDir::Files);
    // Exactly one message must be there. None yet means keep waiting, and a message delivered
    // twice also ends in the 60 s timeout and so fails the test.
    if (names.size() != 1) return false;
    // The five characters cut off are ".json", so "x--1.json" leads to "x--1.eml".
    QFile f(spool.filePath(names.first().chopped(5) + QStringLiteral(".eml")));
    arrived = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    return arrived.contains(subject.toUtf8());
  }, 60s);
  if (!received) return ::testing::AssertionFailure() << "the SMTP server received nothing for " << to.toStdString();
  const auto parsed = MCOMessageParser::messageParserWithData(arrived);
  if (!parsed || parsed->attachments().size() != 1) return ::testing::AssertionFailure() << "not one attachment";
  // The cast gives null for a part of another kind, which the next line turns into a failure
  // before the part is used.
  const auto part = std::dynamic_pointer_cast<MCOAttachment>(parsed->attachments().first());
  if (!part || part->filename() != QStringLiteral("report.pdf")) return ::testing::AssertionFailure() << "not report.pdf";
  // Hashes are compared and the failure prints sizes, so a mismatch does not put megabytes of
  // random bytes into the log.
  if (QCryptographicHash::hash(part->data(), QCryptographicHash::Sha256) != QCryptographicHash::hash(bytes, QCryptographicHash::Sha256))
    return ::testing::AssertionFailure() << "another file's bytes: " << part->data().size() << " of " << bytes.size();
  if (!arrived.contains("Sent from the compose companion.")) return ::testing::AssertionFailure() << "without the text";
  return ::testing::AssertionSuccess();
}

// The time in milliseconds makes the subject differ from run to run, so arrivedWith does not take
// an earlier run's message for this one.
QString uniqueSubject(const char* what) { return QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(QDateTime::currentMSecsSinceEpoch()); }

TEST(ComposeSend, AFiveMegabyteFileArrivesWhole) {
  SKYLARK_REQUIRE_SERVERS();
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  const QByteArray bytes = randomBytes(5 * 1024 * 1024, 194);
  const QString file = writeFile(files.filePath(QStringLiteral("report.pdf")), bytes);
  ASSERT_FALSE(file.isEmpty());
  Program program(192);
  ASSERT_TRUE(program.start());

  // The process id keeps the recipient, and with it the spool file pattern, apart from those of
  // other test processes running at the same time.
  const QString to = QStringLiteral("compose-%1@example.org").arg(QCoreApplication::applicationPid());
  const QString subject = uniqueSubject("Companion report");
  QProcess child;
  program.startCompanion(child, file, to, subject);
  ASSERT_TRUE(child.waitForStarted(10000));
  ASSERT_TRUE(waitForEnd(child, 120)) << "the companion did not end";
  // A failed check inside the child shows here as its exit code, so the child's own output is
  // printed along with the program's.
  ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString() << "\nprogram:\n" << program.output();
  EXPECT_TRUE(arrivedWith(to, subject, bytes)) << program.output();
}

// Two shares of files with the same name, the first form still open while the second starts and
// sends: each message carries its own file.
TEST(ComposeSend, TwoSharesWithTheFirstFormStillOpenEachSendTheirOwnFile) {
  SKYLARK_REQUIRE_SERVERS();
  QTemporaryDir files;
  // Both files must be called report.pdf, as arrivedWith expects, so each gets a folder of its
  // own.
  ASSERT_TRUE(files.isValid() && QDir(files.path()).mkdir(QStringLiteral("first")) && QDir(files.path()).mkdir(QStringLiteral("second")));
  // The contents differ in seed and in length (1,048,576 and 1,048,580 bytes), so a mix-up shows
  // in the hash and in the sizes printed.
  const QByteArray firstBytes = randomBytes(1024 * 1024, 1), secondBytes = randomBytes(1024 * 1024 + 4, 2);
  const QString firstFile = writeFile(files.filePath(QStringLiteral("first/report.pdf")), firstBytes);
  const QString secondFile = writeFile(files.filePath(QStringLiteral("second/report.pdf")), secondBytes);
  ASSERT_FALSE(firstFile.isEmpty() || secondFile.isEmpty());
  Program program(193);
  ASSERT_TRUE(program.start());

  const qint64 pid = QCoreApplication::applicationPid();
  const QString firstTo = QStringLiteral("compose-first-%1@example.org").arg(pid), secondTo = QStringLiteral("compose-second-%1@example.org").arg(pid);
  const QString firstSubject = uniqueSubject("First share"), secondSubject = uniqueSubject("Second share");
  const QString ready = files.filePath(QStringLiteral("first-ready")), go = files.filePath(QStringLiteral("first-go"));
  // Declared after the program, so when an ASSERT leaves the test early the companions are killed
  // by their destructors before the program is asked to end.
  QProcess first, second;
  program.startCompanion(first, firstFile, firstTo, firstSubject, ready, go);
  ASSERT_TRUE(first.waitForStarted(10000));
  // A companion that ends early also stops this wait; the next line then tells the two outcomes
  // apart by the ready file.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return QFile::exists(ready) || first.state() == QProcess::NotRunning; }, 60s));
  ASSERT_TRUE(QFile::exists(ready)) << first.readAll().toStdString();

  program.startCompanion(second, secondFile, secondTo, secondSubject);
  ASSERT_TRUE(second.waitForStarted(10000));
  ASSERT_TRUE(waitForEnd(second, 120)) << "the second companion did not end";
  ASSERT_EQ(second.exitCode(), 0) << second.readAll().toStdString() << "\nprogram:\n" << program.output();
  EXPECT_TRUE(arrivedWith(secondTo, secondSubject, secondBytes)) << program.output();
  // An EXPECT, so the first companion is still told to send and its message is still checked when
  // this fails.
  EXPECT_EQ(first.state(), QProcess::Running) << "the first form closed before it was sent";

  {
    // The empty file is the signal the first companion polls for; nothing is written into it.
    QFile told(go);
    ASSERT_TRUE(told.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(waitForEnd(first, 120)) << "the first companion did not end";
  ASSERT_EQ(first.exitCode(), 0) << first.readAll().toStdString() << "\nprogram:\n" << program.output();
  EXPECT_TRUE(arrivedWith(firstTo, firstSubject, firstBytes)) << program.output();
}

}  // namespace
}  // namespace skylark
