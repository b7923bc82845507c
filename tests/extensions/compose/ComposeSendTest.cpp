// The compose companion against the program, both as processes of their own: the program runs
// without a window over the loopback Dovecot and SMTP servers, the companion (this test binary
// again, running the real form) is given a 5-MB file, and Ctrl+Return sends it; the SMTP server
// receives the message with the file whole, and the form closed only on the program's "ok".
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

const char* const kChild = "SKYLARK_TEST_COMPOSE_CHILD";
const QString kDemoAddress = QStringLiteral("alice@demo.skylark.invalid");

// Serves this thread's events while the process runs; false when it outlived the bound.
bool waitForEnd(QProcess& process, int seconds) {
  QElapsedTimer timer;
  timer.start();
  while (process.state() != QProcess::NotRunning && timer.elapsed() < seconds * 1000) process.waitForFinished(50);
  return process.state() == QProcess::NotRunning;
}

// The child: the real form over the program's exchange folder, driven from the keyboard.
TEST(ComposeSendChild, TypesARecipientAndSendsWithControlReturn) {
  if (qEnvironmentVariableIsEmpty(kChild)) GTEST_SKIP() << "run by ComposeSend.AFiveMegabyteFileArrivesWhole";
  const QString folder = ExtensionUtilities::GroupDataPath();
  ComposeForm::Setup setup = ComposeStart::read(
      folder, ComposeStart::attached({ComposeStart::kAttach, qEnvironmentVariable("SKYLARK_TEST_COMPOSE_FILE")}, QDir::currentPath()),
      "Sent from the compose companion.\n");
  ASSERT_EQ(setup.attachments.size(), 1) << setup.problems.join(u'|').toStdString();
  ComposeForm::Ports ports;
  ports.send = [folder](const QString& url) { return ExtensionClient::sendStarting(folder, url); };
  ComposeForm form(std::move(setup), ports);
  std::optional<bool> finished;
  QObject::connect(&form, &ComposeForm::finished, [&](bool sent) { finished = sent; });
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_EQ(form.from()->currentText(), kDemoAddress);
  form.to()->lineEdit()->setFocus();
  QTest::keyClicks(form.to()->lineEdit(), qEnvironmentVariable("SKYLARK_TEST_COMPOSE_TO"));
  QTest::keyClicks(form.subject(), qEnvironmentVariable("SKYLARK_TEST_COMPOSE_SUBJECT"));
  QTest::keyClick(form.body(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return finished.has_value(); }, 60s)) << form.status()->text().toStdString();
  EXPECT_EQ(finished, std::optional<bool>(true)) << form.status()->text().toStdString();
  EXPECT_FALSE(form.isVisible());
}

TEST(ComposeSend, AFiveMegabyteFileArrivesWhole) {
  SKYLARK_REQUIRE_SERVERS();
  const TestServers& servers = TestServers::get();
  QTemporaryDir home, files;
  ASSERT_TRUE(home.isValid() && files.isValid());
  const QString user = TestServers::userAt(192);
  const QString description = home.filePath(QStringLiteral("servers.env"));
  {
    QFile f(description);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("SKYLARK_TEST_CA=%1\nSKYLARK_DEMO_USER=%2\nSKYLARK_DEMO_PASSWORD=%3\n"
                           "SKYLARK_TEST_IMAPS_PORT=%4\nSKYLARK_TEST_SMTPS_PORT=%5\n")
                .arg(servers.caFile, user, TestServers::passwordFor(user))
                .arg(servers.imaps)
                .arg(servers.smtps)
                .toUtf8());
  }
  QByteArray bytes(5 * 1024 * 1024, Qt::Uninitialized);
  QRandomGenerator(194).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  const QString file = files.filePath(QStringLiteral("report.pdf"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
  }

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SKYLARK_HOME"), home.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("SKYLARK_DEMO_SERVERS"), description);
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(QStringLiteral(SKYLARK_PROGRAM), {QStringLiteral("--background")});
  ASSERT_TRUE(program.waitForStarted(10000));
  const struct Ender {
    QProcess& p;
    ~Ender() {
      if (p.state() == QProcess::NotRunning) return;
      ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
      if (!waitForEnd(p, 60)) p.kill();
    }
  } ender{program};

  // Up once its accounts are in the exchange folder and the channel listens.
  const QByteArray saved = qgetenv("SKYLARK_HOME");
  qputenv("SKYLARK_HOME", home.path().toUtf8());
  const QString exchange = ExtensionUtilities::GroupDataPath();
  const QString channel = ExtensionClient::serverName();
  qputenv("SKYLARK_HOME", saved);
  const bool up = MainQueue::shared()->pumpUntil([&] {
    if (program.state() != QProcess::Running) return true;
    const QList<ExtensionAccount> accounts = ExtensionReaders::Accounts(exchange);
    return !accounts.isEmpty() && accounts.first().mail == kDemoAddress && ExtensionClient::reachable(channel, 200);
  }, 90s);
  ASSERT_TRUE(up && program.state() == QProcess::Running) << program.readAll().toStdString();

  const QString to = QStringLiteral("compose-%1@example.org").arg(QCoreApplication::applicationPid());
  const QString subject = QStringLiteral("Companion report %1").arg(QDateTime::currentMSecsSinceEpoch());
  QProcessEnvironment childEnv = env;
  childEnv.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
  childEnv.insert(QStringLiteral("SKYLARK_TEST_COMPOSE_FILE"), file);
  childEnv.insert(QStringLiteral("SKYLARK_TEST_COMPOSE_TO"), to);
  childEnv.insert(QStringLiteral("SKYLARK_TEST_COMPOSE_SUBJECT"), subject);
  QProcess child;
  child.setProcessEnvironment(childEnv);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ComposeSendChild.*")});
  ASSERT_TRUE(child.waitForStarted(10000));
  ASSERT_TRUE(waitForEnd(child, 120)) << "the companion did not end";
  ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString() << "\nprogram:\n" << program.readAll().toStdString();

  const QDir spool(servers.smtpSpool);
  QByteArray arrived;
  const bool received = MainQueue::shared()->pumpUntil([&] {
    // The .json beside a message is written last: its message is whole then.
    const QStringList names = spool.entryList({to + QStringLiteral("--*.json")}, QDir::Files);
    if (names.size() != 1) return false;
    QFile f(spool.filePath(names.first().chopped(5) + QStringLiteral(".eml")));
    arrived = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    return arrived.contains(subject.toUtf8());
  }, 60s);
  ASSERT_TRUE(received) << "the SMTP server received nothing for " << to.toStdString() << "\n" << program.readAll().toStdString();
  const auto parsed = MCOMessageParser::messageParserWithData(arrived);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->attachments().size(), 1);
  const auto part = std::dynamic_pointer_cast<MCOAttachment>(parsed->attachments().first());
  ASSERT_TRUE(part);
  EXPECT_EQ(part->filename(), QStringLiteral("report.pdf"));
  EXPECT_EQ(part->data().size(), bytes.size());
  EXPECT_EQ(QCryptographicHash::hash(part->data(), QCryptographicHash::Sha256),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
  EXPECT_TRUE(arrived.contains("Sent from the compose companion."));
}

}  // namespace
}  // namespace skylark
