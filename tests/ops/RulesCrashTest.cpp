// A kill -9 while a rule files new mail, then a restart: a child process syncs an Inbox, is given
// 2,000 new messages a move rule takes, and is killed with SIGKILL once half of them have reached
// the server in the rule's UID sets, with runs still recorded, running and to come. The restarted
// program, with the same rule, redoes what the history holds and files the mail it had not yet
// taken in: every message ends where its record says, each exactly once on the server.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

#include "ImapLiveAccount.h"
#include "RulesTestSupport.h"
#include "StoredProgram.h"
#include "OpsServerSupport.h"
#include "accounts/AccountModel.h"
#include "accounts/AccountReferences.h"
#include "backends/imap/ImapAccountBackend.h"
#include "backends/imap/ImapFolderCheck.h"
#include "model/FolderMiniModel.h"
#include "model/FolderServices.h"
#include "ops/Operations.h"
#include "platform/mail/MCOIMAPSession.h"
#include "rules/engine/RulesEngine.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ConditionModel.h"
#include "rules/model/RulesModel.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

constexpr int kUser = 166;
constexpr int kCount = 2000;
const char* const kRootVariable = "SKYLARK_RULES_CRASH_ROOT";
const QString kInbox = QStringLiteral("INBOX");
const QString kNewsletters = QStringLiteral("Newsletters");

// The history as the back end's neighbour; in the child, the set that brings the rule's moves on
// the server to half the new mail ends it.
class KilledNeighbours : public RecordingOperations {
 public:
  std::shared_ptr<Operations> history;
  bool dieHalfWay = false;
  void UpdateOpStatus(const OpModelPtr& op, qint64 status) override { history->UpdateOpStatus(op, status); }
  void UpdatePartiaCount(const OpModelPtr& op, qint64 count) override {
    const qint64 before = op->partialCount();
    history->UpdatePartiaCount(op, count);
    if (!dieHalfWay || op->ruleIdx() == 0) return;
    moved_ += count - before;
    if (moved_ < kCount / 2) return;
    history->store().flush();
    ::kill(::getpid(), SIGKILL);
  }
  void Revert(const OpModelPtr& op) override { op->Revert(); }

 private:
  qint64 moved_ = 0;  // the back end's queue alone calls
};

struct Program : StoredProgram {
  std::shared_ptr<RulesSync> sync = std::make_shared<RulesSync>();
  std::shared_ptr<KilledNeighbours> ops = std::make_shared<KilledNeighbours>();
  std::shared_ptr<AccountFolders> folders = std::make_shared<AccountFolders>();
  QList<RulePtr> rules;

  // `withRule`: the rule is there before the account looks at the server (a restart).
  bool start(const QString& root, bool dieHalfWay, bool withRule) {
    openHistory(root);
    ops->history = history;
    ops->dieHalfWay = dieHalfWay;
    RulesEngine::Ports p;
    p.rules = [this] { return rules; };
    p.history = history;
    p.clock = clock;
    sync->engine = RulesEngine::create(std::move(p));
    // As the program opens it: the ledger, the recent runs and the mail not yet tested.
    sync->engine->Open(local);
    if (!openAccount(kUser, ImapAccountObject::Neighbours{sync, ops})) return false;
    folders->account = account;
    FolderServices::setShared(skylark::testing::installKeyForTesting(), folders);
    if (withRule && !addRule()) return false;
    return connect();
  }
  bool addRule() {
    const FolderPtr to = account->isFolderPresentName(kNewsletters);
    if (!to) return false;
    rules << moveRule(1, QStringLiteral("Senders"), 1, QStringLiteral("sender@"), *account, to);
    return true;
  }
  ~Program() { FolderServices::setShared(skylark::testing::installKeyForTesting(), nullptr); }
};

}  // namespace

// Run only as the child of the test below.
TEST(RulesCrash, DISABLED_ChildFilesNewMailByARuleAndIsKilledHalfWay) {
  const QString root = qEnvironmentVariable(kRootVariable);
  ASSERT_FALSE(root.isEmpty());
  Program p;
  ASSERT_TRUE(p.start(root, true, false));
  ASSERT_TRUE(p.waitFor([&] { return p.account->backend()->sync().AllFetched(); }));
  const FolderPtr inbox = p.account->isFolderPresentName(kInbox);
  ASSERT_TRUE(inbox && p.account->isFolderPresentName(kNewsletters));
  ASSERT_TRUE(p.addRule());
  appendNumbered(*imapSession(kUser), kInbox, kCount, QStringLiteral("filed"));
  std::atomic<bool> checked{false};
  (void)p.account->backend()->CheckFolder(inbox, kCheckNormal, 0, false, [&checked](const Error&) { checked = true; });
  p.waitFor([] { return false; }, 170);  // the kill comes first
  FAIL() << "the rule's move never reached the server";
}

TEST(RulesCrash, AKillDuringARulesMovesLeavesEachMessageWhereTheHistorySaysAndNoneMovedTwice) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(kUser);
  ASSERT_TRUE(admin->createFolder(kNewsletters).ok());
  uint32_t uid = 0;
  ASSERT_TRUE(admin->appendMessage(kInbox,
                                   "From: Old <old@example.org>\r\nSubject: old 0\r\nMessage-ID: <old0@example.org>\r\n"
                                   "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nOld.\r\n",
                                   0, &uid)
                  .ok());
  QTemporaryDir root;
  {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRootVariable), root.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=RulesCrash.DISABLED_ChildFilesNewMailByARuleAndIsKilledHalfWay")});
    ASSERT_TRUE(child.waitForFinished(240000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child was to be killed";
  }
  const int filedBefore = int(serverSubjects(*imapSession(kUser), kNewsletters).size());
  EXPECT_GE(filedBefore, kCount / 2) << "killed once half had reached the server";
  EXPECT_LT(filedBefore, kCount) << "killed before the rule had filed everything";

  Program p;
  ASSERT_TRUE(p.start(root.path(), false, true));
  const auto moves = [&] {
    QList<OpModelPtr> out;
    for (qsizetype i = 0; i < p.history->numberOfRows(); ++i) {
      const OpModelPtr op = p.history->recordAtRow(i);
      if (op && op->opType() == kOpTypeMove) out << op;
    }
    return out;
  };
  ASSERT_FALSE(moves().isEmpty()) << "the killed run's records are found again";
  p.history->RedoOperations(p.account);
  // The restart files what the child had not taken in yet: in the end the history holds a record
  // for every message, all carried out.
  const auto settled = [&] {
    qsizetype recorded = 0;
    for (const OpModelPtr& op : moves()) {
      if (op->status() != kOpStatusCompleted) return false;
      recorded += op->uids().size();
    }
    return recorded >= kCount;
  };
  ASSERT_TRUE(p.waitFor(settled, 180)) << "not every message was filed by a completed record";
  // Where the history says: each recorded message in Newsletters once; the old one in the Inbox.
  // (A message the child had taken in may be taken in again by the restart's first look: while
  // the child's record still moves it no second record is made; once that record has ended, a
  // second UID MOVE finds nothing left to move.)
  for (const OpModelPtr& op : moves()) EXPECT_EQ(op->ruleIdx(), 1) << "the rule's record, still the rule's after the restart";
  auto fresh = imapSession(kUser);
  const QStringList filed = serverSubjects(*fresh, kNewsletters), left = serverSubjects(*fresh, kInbox);
  EXPECT_EQ(filed.size(), kCount);
  EXPECT_EQ(QSet<QString>(filed.cbegin(), filed.cend()).size(), filed.size()) << "a message moved twice";
  EXPECT_EQ(left, QStringList{QStringLiteral("old 0")});
  for (const QString& s : filed) EXPECT_TRUE(s.startsWith(QStringLiteral("filed "))) << s.toStdString();
}
