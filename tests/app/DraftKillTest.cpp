// A draft survives kill -9 while the user types: a child launches the program with the loopback
// account, writes a new message in a composer window until autosave has committed it, types on,
// and is killed with SIGKILL. The next launch (a second child) keeps that draft, once, with the
// autosaved text, uploads it (the autosave had kept it on this computer only), and Drafts lists
// it once; the server's Drafts then holds it once.
#include "AppTestChild.h"
#include "AppTestHome.h"
#include "AppTestWindows.h"
#include "app/life/AppDelegate.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "accounts/AccountsController.h"
#include "app/window/AppLogic.h"
#include "app/outbox/AppOutbox.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/EntryPoints.h"
#include "composer/view/ComposerWindow.h"
#include "composer/view/DocFieldsView.h"
#include "ImapTestSupport.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "platform/ui/KTokenField.h"
#include "send/LocalController.h"
#include "settings/setup/DemoAccount.h"
#include "support/ComposerBody.h"
#include "support/TestServers.h"
#include "ui/list/MessageListController.h"

namespace skylark {
namespace {

constexpr int kUser = 172;
const char* const kChildVariable = "SKYLARK_TEST_DRAFT_KILL_CHILD";
const char* const kSubjectVariable = "SKYLARK_TEST_DRAFT_KILL_SUBJECT";

using testing::launchedChild;
void say(const QByteArray& line) { testing::sayToParent(line); }

// The first child: writes until autosave has committed, says what it committed, types on.
TEST(DraftKillChild, TypesUntilKilled) {
  if (qgetenv(kChildVariable) != "type") GTEST_SKIP() << "run by DraftKill.ADraftAutosavedWhileTypingComesBackOnceAfterTheKill";
  AppDelegate delegate({});
  const auto logic = launchedChild(delegate);
  logic->entryPoints()->composer()->NewWindowMessage();
  ComposerWindow* composer = nullptr;
  if (!testing::pump([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* c = qobject_cast<ComposerWindow*>(w); c && c->isVisible() && c->controller()->initialized()) composer = c;
        return composer != nullptr;
      }, 60))
    std::exit(30);
  QTest::keyClicks(composer->header()->to(), QStringLiteral("kept@example.org"));
  QTest::keyClicks(composer->header()->subject(), qEnvironmentVariable(kSubjectVariable));
  QWidget* body = testing::composerTypingTarget(composer);
  QTest::keyClicks(body, QStringLiteral("Typed before the kill."));
  // The program's own autosave, every few seconds.
  if (!testing::pump([&] { return composer->controller()->draftRowid() > 0 && !composer->controller()->edited(); }, 60))
    std::exit(31);
  say("AUTOSAVED " + testing::composerBodyText(composer).toUtf8().toBase64());
  // Typing on, until the kill.
  QTimer typing;
  QObject::connect(&typing, &QTimer::timeout, composer, [body] { QTest::keyClicks(body, QStringLiteral("x")); });
  typing.start(10);
  QCoreApplication::exec();
  std::exit(32);
}

// The second child: the next launch on the same data folder says what it kept.
TEST(DraftKillChild, Relaunches) {
  if (qgetenv(kChildVariable) != "relaunch") GTEST_SKIP() << "run by DraftKill.ADraftAutosavedWhileTypingComesBackOnceAfterTheKill";
  AppDelegate delegate({});
  const auto logic = launchedChild(delegate);
  const auto store = logic->outbox()->store();
  const QList<qint64> draftStates{0, 1, 2, 3, 4};
  testing::pump([&] { return !store->rowsIn(draftStates).isEmpty(); }, 30);
  const QList<OutboxRow> rows = store->rowsIn(draftStates);
  say("ROWS " + QByteArray::number(rows.size()));
  if (rows.size() == 1) {
    std::optional<std::optional<DraftSnapshot>> loaded;
    logic->outbox()->loadDraft(rows.first().rowid, [&](std::optional<DraftSnapshot> d, Error) { loaded = std::move(d); });
    testing::pump([&] { return loaded.has_value(); }, 30);
    if (loaded && *loaded) say("DRAFT " + (*loaded)->text.toUtf8().toBase64());
  }
  // Drafts, as the Go menu shows it.
  const QString subject = qEnvironmentVariable(kSubjectVariable);
  logic->SelectStandardFolder(kFolderDrafts);
  const auto listedNow = [&] {
    int n = 0;
    if (const auto list = logic->messageList())
      for (const LightModelPtr& m : list->GetArrayMessages()) n += m && m->subjectString() == subject;
    return n;
  };
  testing::pump([&] { return listedNow() > 0; }, 60);
  // Listed once, and still once a moment later.
  testing::pump([] { return false; }, 2);
  say("LISTED " + QByteArray::number(listedNow()));
  const auto registry = logic->accounts();
  const AccountModelPtr account = registry && rows.size() == 1 ? registry->GetModelForIdAllWithDisabled(rows.first().accRowId) : nullptr;
  const FolderPtr drafts = account ? account->GetStandardFolder(kFolderDrafts) : nullptr;
  // The start's redo uploads it: its copy in Drafts recorded, no upload left unfinished.
  if (rows.size() == 1) {
    const qint64 rowid = rows.first().rowid;
    const bool uploaded = testing::pump([&] {
      const auto row = store->row(rowid);
      return row && !row->draftMessageId.isEmpty() && row->pendingDraftMessageId.isEmpty() && !row->draftChanged;
    }, 120);
    say(uploaded ? "UPLOADED 1" : "UPLOADED 0");
    // The sync then brings the uploaded copy into Drafts: the local draft stands in for it, so
    // the list still shows the draft once.
    // (The account's Drafts on the server was empty before: its first message is that copy.)
    const bool arrived = uploaded && drafts && testing::pump([&] { return drafts->Countx() >= 1; }, 120);
    say(arrived ? "ARRIVED 1" : "ARRIVED 0");
    // Everything the list was told of before this is shown.
    bool settled = false;
    if (const auto list = logic->messageList()) list->whenSettled([&settled] { settled = true; });
    testing::pump([&] { return settled; }, 30);
    say("LISTED_AFTER " + QByteArray::number(listedNow()));
  }
  std::fflush(nullptr);
  std::_Exit(0);
}

QProcessEnvironment childEnvironment(const QString& home, const char* role, const QString& subject) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SKYLARK_HOME"), home);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QString::fromLatin1(kChildVariable), QString::fromLatin1(role));
  env.insert(QString::fromLatin1(kSubjectVariable), subject);
  env.insert(QString::fromLatin1(DemoAccount::kVariable), home + QStringLiteral("/servers.env"));
  return env;
}

// The value of the child's line that starts with the word; empty when it wrote none.
QByteArray lineOf(const QByteArray& output, const QByteArray& word) {
  for (const QByteArray& line : output.split('\n'))
    if (line.startsWith(word + ' ')) return line.mid(word.size() + 1).trimmed();
  return {};
}

TEST(DraftKill, ADraftAutosavedWhileTypingComesBackOnceAfterTheKill) {
  SKYLARK_REQUIRE_SERVERS();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ASSERT_TRUE(testing::writeDemoServers(home.filePath(QStringLiteral("servers.env")), kUser));
  const QString subject = QStringLiteral("Typed until killed %1").arg(QDateTime::currentMSecsSinceEpoch());

  QProcess typing;
  typing.setProcessEnvironment(childEnvironment(home.path(), "type", subject));
  typing.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DraftKillChild.TypesUntilKilled")});
  ASSERT_TRUE(typing.waitForStarted(10000));
  QByteArray output;
  QElapsedTimer timer;
  timer.start();
  while (lineOf(output, "AUTOSAVED").isEmpty() && typing.state() == QProcess::Running && timer.elapsed() < 180000) {
    typing.waitForReadyRead(100);
    output += typing.readAllStandardOutput();
  }
  const QByteArray saved = QByteArray::fromBase64(lineOf(output, "AUTOSAVED"));
  ASSERT_FALSE(saved.isEmpty()) << "the child never autosaved: " << (output + typing.readAllStandardError()).toStdString();
  ::kill(static_cast<pid_t>(typing.processId()), SIGKILL);
  ASSERT_TRUE(typing.waitForFinished(30000));
  EXPECT_EQ(typing.exitStatus(), QProcess::CrashExit) << "killed while it typed";

  QProcess relaunch;
  relaunch.setProcessEnvironment(childEnvironment(home.path(), "relaunch", subject));
  relaunch.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DraftKillChild.Relaunches")});
  ASSERT_TRUE(relaunch.waitForStarted(10000));
  ASSERT_TRUE(relaunch.waitForFinished(240000)) << "the relaunch did not end";
  const QByteArray said = relaunch.readAllStandardOutput();
  const std::string all = (said + relaunch.readAllStandardError()).toStdString();
  EXPECT_EQ(lineOf(said, "ROWS"), "1") << all;
  const QString kept = QString::fromUtf8(QByteArray::fromBase64(lineOf(said, "DRAFT")));
  const QString savedText = QString::fromUtf8(saved);
  // The last autosave's text: what the child said it committed, or a later tick's (only more
  // typed letters), never less.
  EXPECT_TRUE(kept.startsWith(savedText)) << kept.toStdString() << " / " << saved.toStdString();
  EXPECT_EQ(kept.mid(savedText.size()).count(u'x'), kept.size() - savedText.size()) << kept.toStdString();
  EXPECT_EQ(lineOf(said, "LISTED"), "1") << all;
  EXPECT_EQ(lineOf(said, "UPLOADED"), "1") << all;
  EXPECT_EQ(lineOf(said, "ARRIVED"), "1") << all;
  EXPECT_EQ(lineOf(said, "LISTED_AFTER"), "1") << all;
  // What the server holds, asked once the program has ended.
  auto session = testing::imapSession(kUser);
  ASSERT_TRUE(session);
  MCOIndexSet uids;
  ASSERT_TRUE(session->searchNotDeleted(QStringLiteral("Drafts"), 1, UINT32_MAX, &uids).ok());
  int copies = 0;
  for (const MCORange& r : uids.allRanges())
    for (uint64_t uid = r.location; uid <= r.lastIndex(); ++uid) {
      QByteArray bytes;
      if (session->fetchMessageByUID(QStringLiteral("Drafts"), uint32_t(uid), &bytes).ok()) copies += bytes.contains(subject.toUtf8());
    }
  EXPECT_EQ(copies, 1) << "the draft the kill left on this computer is in Drafts once";
}

}  // namespace
}  // namespace skylark
