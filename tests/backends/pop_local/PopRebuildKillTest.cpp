// A rebuild killed with SIGKILL, again and again, then a start: the account downloads 2,000
// messages from the loopback Dovecot, then children rebuild its store and are killed at random
// moments (at a random pair, or a random time after the rebuild began, which may fall while the
// store is being made anew); the start after them resumes the rebuild before any download and
// ends with the 2,000 messages once each, the set-aside folder and the journal gone, and a check
// that downloads nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <random>
#include <thread>
#include <unistd.h>

#include "backends/pop_local/PopRebuild.h"
#include "backends/pop_local/PopTestSupport.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

constexpr int kUser = 170;  // its maildrop: the 2,000 messages the store also holds
constexpr int kMessages = 2000;
const char* const kRootVariable = "SKYLARK_REBUILD_KILL_ROOT";
const char* const kPairVariable = "SKYLARK_REBUILD_KILL_PAIR";
const char* const kDelayVariable = "SKYLARK_REBUILD_KILL_DELAY_MS";

// The account under `root`, as each start of the program finds it.
struct Started : poptest::PopFixture {
  explicit Started(const QString& root) {
    env.install([&](AccountServices& s) { s.dataRoot = root + QStringLiteral("/data"); });
  }
  bool start() { return open(accountstest::serverAccount(kUser, true)->provider()); }
};

}  // namespace

// Run only as the child of the test below.
TEST(PopRebuildKill, DISABLED_ChildRebuildsAndIsKilled) {
  const QString root = qEnvironmentVariable(kRootVariable);
  ASSERT_FALSE(root.isEmpty());
  Started s(root);
  ASSERT_TRUE(s.start());
  const int pair = qEnvironmentVariableIsSet(kPairVariable) ? qEnvironmentVariableIntValue(kPairVariable) : -1;
  if (pair >= 0) {
    // A child resuming after an earlier one has fewer pairs left than the chosen one: it dies
    // at its last pair then, still inside its rebuild.
    PopRebuild::setBeforePairForTesting([pair, &s](qint64 index) {
      if (index == std::min<qint64>(pair, s.account->rebuildProgress()->total.load() - 1)) ::kill(::getpid(), SIGKILL);
    });
  } else {
    const int delay = qEnvironmentVariableIntValue(kDelayVariable);
    std::thread([delay] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      ::kill(::getpid(), SIGKILL);
    }).detach();
  }
  const PopRebuildReport report = s.account->Rebuild();  // killed in it, or after it
  // An earlier child killed between the removal of the set-aside folder and that of the journal
  // left a rebuild with nothing to add again: a new one starts, to die at its pair.
  if (pair >= 0 && report.total == 0) (void)s.account->Rebuild();
  std::this_thread::sleep_for(std::chrono::seconds(60));
  FAIL() << "the kill never came";
}

TEST(PopRebuildKill, AKilledRebuildResumesAtTheNextStartBeforeAnyDownload) {
  SKYLARK_REQUIRE_SERVERS();
  ASSERT_TRUE(poptest::fillMaildrop(kUser, kMessages, "kill"));
  QTemporaryDir root;
  QSet<QString> subjects;
  {
    Started s(root.path());
    ASSERT_TRUE(s.start());
    const PopPassReport first = s.account->UpdatePop();
    ASSERT_TRUE(first.error.ok()) << first.error.description.toStdString();
    ASSERT_EQ(first.downloaded, kMessages);
    for (const LightModelPtr& m : s.inbox()->Messages()) subjects.insert(m->subjectString());
    ASSERT_EQ(subjects.size(), kMessages);
  }
  std::mt19937 random(std::random_device{}());
  // The last child dies at a pair, so the start always finds a rebuild to resume.
  const QList<QPair<const char*, int>> kills{{kDelayVariable, int(random() % 900)},
                                             {kPairVariable, int(random() % kMessages)},
                                             {kDelayVariable, int(random() % 900)},
                                             {kPairVariable, int(random() % kMessages)}};
  QList<QPair<const char*, int>> chosen = kills;
  // SKYLARK_REBUILD_KILLS="P1861,D3000,P1424" replays a run's moments (P: at a pair, D: after ms).
  if (const QString replay = qEnvironmentVariable("SKYLARK_REBUILD_KILLS"); !replay.isEmpty()) {
    chosen.clear();
    for (const QString& k : replay.split(QLatin1Char(',')))
      chosen.append({k.startsWith(QLatin1Char('P')) ? kPairVariable : kDelayVariable, k.mid(1).toInt()});
  }
  for (const auto& [variable, value] : chosen) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRootVariable), root.path());
    environment.insert(QString::fromLatin1(variable), QString::number(value));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=PopRebuildKill.DISABLED_ChildRebuildsAndIsKilled")});
    ASSERT_TRUE(child.waitForFinished(300000));
    std::printf("killed at %s %d\n", variable, value);
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child was to be killed";
  }

  Started s(root.path());
  ASSERT_TRUE(s.start());
  const bool journal = PopRebuild::journalStands(s.account->accountPath());
  EXPECT_TRUE(journal) << "the last child was killed inside its rebuild";
  // The start's first check resumes the rebuild (when one was cut short) and downloads nothing.
  const PopPassReport atStart = s.account->UpdatePop();
  EXPECT_EQ(atStart.downloaded, 0);
  ASSERT_TRUE(testing::waitFor([&] { return !s.account->rebuilding() && !PopRebuild::journalStands(s.account->accountPath()); },
                               std::chrono::minutes(5)));
  const QStringList left = QDir(s.account->accountPath()).entryList({QStringLiteral("RFC_Rebuild*")}, QDir::AllEntries);
  EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();

  ASSERT_TRUE(s.reopen());
  const QList<LightModelPtr> stored = s.inbox()->Messages();
  EXPECT_EQ(stored.size(), kMessages);
  QSet<QString> after, ids;
  for (const LightModelPtr& m : stored) {
    after.insert(m->subjectString());
    ids.insert(m->messageId());
    EXPECT_TRUE(s.account->files()->hasFile(m->rowid()));
  }
  EXPECT_EQ(after, subjects) << "each message once";
  EXPECT_EQ(ids.size(), kMessages);
  // Every message names its server id in the ledger, under its new row.
  const auto ledger = s.ledger();
  for (const LightModelPtr& m : stored) {
    ASSERT_TRUE(ledger.contains(m->messageId()))
        << m->messageId().toStdString() << " (row " << m->rowid() << ") of " << ledger.size() << " rows";
    EXPECT_EQ(ledger.value(m->messageId()).rowid, m->rowid());
  }
  const PopPassReport check = s.account->UpdatePop();
  EXPECT_TRUE(check.error.ok()) << check.error.description.toStdString();
  EXPECT_EQ(check.downloaded, 0) << "the ledger knows every message the server still holds";
  EXPECT_EQ(check.known, kMessages);
  EXPECT_EQ(s.inbox()->Messages().size(), kMessages);
}

}  // namespace skylark
