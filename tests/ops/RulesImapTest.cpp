// The rules on new mail with a real IMAP account on the loopback Dovecot (through the fault
// proxy, which logs the commands): what a move rule takes leaves the intake's news at once and
// reaches the server as one UID set per run, never one message (or ten) at a time.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <QTemporaryDir>

#include <functional>

#include "ImapLiveAccount.h"
#include "RulesTestSupport.h"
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

constexpr int kUser = 150;
constexpr int kManyUser = 180;  // the large run's mailbox
constexpr int kLoopUser = 181;  // the loop's mailbox
const QString kInbox = QStringLiteral("INBOX");
const QString kNewsletters = QStringLiteral("Newsletters");

QByteArray mailFrom(const QString& from, const QString& subject) {
  return "From: " + from.toUtf8() + "\r\nTo: Someone <someone@example.org>\r\nDate: Mon, 3 Jun 2024 10:00:00 +0200\r\nSubject: " +
         subject.toUtf8() + "\r\nMessage-ID: <" + subject.toUtf8().toHex() + "@rules.example.org>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n";
}

struct RulesAccount {
  std::unique_ptr<MCOIMAPSession> admin;
  FaultProxy proxy;
  LiveAccount live;
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> local;
  std::shared_ptr<UndoStack> undo;
  std::shared_ptr<Operations> history;
  std::shared_ptr<HistoryNeighbours> neighbours = std::make_shared<HistoryNeighbours>();
  std::shared_ptr<RulesSync> sync = std::make_shared<RulesSync>();
  QList<RulePtr> rules;
  FolderPtr inbox, newsletters;
  std::shared_ptr<AccountFolders> folders = std::make_shared<AccountFolders>();
  std::string why;
  int user = kUser;

  bool start() {
    admin = freshMailbox(user);
    if (!admin->createFolder(kNewsletters).ok()) return (why = "Newsletters was not made", false);
    // A message already there: what comes after it is new mail, not the first look at the Inbox.
    uint32_t uid = 0;
    if (!admin->appendMessage(kInbox, mailFrom(QStringLiteral("Old <old@example.org>"), QStringLiteral("old 0")), 0, &uid).ok())
      return (why = "the Inbox took no message", false);
    local = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*local);
    undo = UndoStack::create(live.clock);
    history = Operations::create(local, undo, nullptr, live.clock);
    history->Initialize();
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
    neighbours->history = history;
    live.ops = neighbours;
    RulesEngine::Ports p;
    p.rules = [this] { return rules; };
    p.history = history;
    p.clock = live.clock;
    sync->engine = RulesEngine::create(std::move(p));
    live.sync = sync;
    if (!proxy.start({})) return (why = "the fault proxy did not start", false);
    if (!live.start(user, proxy.port)) return (why = "the account did not open", false);
    if (!live.synced()) return (why = "the first sync did not end", false);
    OpModel::setAccountResolver([this](qint64) { return AccountModelPtr(live.account); });
    folders->account = live.account;
    FolderServices::setShared(skylark::testing::installKeyForTesting(), folders);
    inbox = live.folder(kInbox);
    newsletters = live.folder(kNewsletters);
    if (!inbox || !newsletters) return (why = "the Inbox or Newsletters is not listed", false);
    return true;
  }
  ~RulesAccount() {
    FolderServices::setShared(skylark::testing::installKeyForTesting(), nullptr);
    OpModel::setAccountResolver({});
    if (history) history->store().flush();
  }
  RulePtr moveRule(const QString& name, qint64 clause, const QString& text, const FolderPtr& to) {
    rules << skylark::testing::moveRule(rules.size() + 1, name, clause, text, *live.account, to);
    return rules.last();
  }
  // `count` new messages in the Inbox; those `news` picks come from the newsletter.
  void appendNew(int count, const std::function<bool(int)>& news) {
    for (int i = 1; i <= count; ++i) {
      const bool n = news(i);
      uint32_t uid = 0;
      ASSERT_TRUE(admin->appendMessage(kInbox,
                                       mailFrom(n ? QStringLiteral("The List <newsletter@list.example.org>")
                                                  : QStringLiteral("Person <person%1@example.org>").arg(i),
                                                QStringLiteral("%1 %2").arg(n ? "issue" : "note").arg(i)),
                                       0, &uid)
                      .ok());
    }
  }
  bool checkInbox() { return check(inbox); }
  bool check(const FolderPtr& folder) {
    std::atomic<bool> done{false};
    (void)live.account->backend()->CheckFolder(folder, kCheckNormal, 0, false, [&done](const Error&) { done = true; });
    return live.waitFor([&] { return done.load(); });
  }
};

}  // namespace

TEST(RulesImap, AMoveRuleOverACheckOfNewMailTakesItsMatchesInOneUidMoveAndTheListGetsTheRest) {
  RulesAccount t;
  ASSERT_TRUE(t.start()) << t.why;
  t.moveRule(QStringLiteral("Newsletters"), 1, QStringLiteral("newsletter"), t.newsletters);
  t.appendNew(200, [](int i) { return i % 4 == 0; });
  ASSERT_TRUE(t.checkInbox());
  ASSERT_TRUE(t.live.waitFor([&] { return serverSubjects(*t.admin, kNewsletters).size() == 50; }))
      << serverSubjects(*t.admin, kNewsletters).size();
  EXPECT_EQ(serverSubjects(*t.admin, kInbox).size(), 151);
  // The check's new mail came in batches, each a run of the rule with its own record; on the
  // server the check's moves are one UID set, one UID MOVE.
  EXPECT_GE(t.sync->engine->recentRuns().size(), 2) << "the new mail is to come in more than one batch";
  EXPECT_EQ(t.proxy.commands("UID MOVE").size(), 1) << "the check's moves went in pieces";
  // What the list was given is the news the rule left in the Inbox.
  QSet<QString> listed;
  {
    std::lock_guard l(t.sync->mutex);
    for (const LightModelPtr& m : t.sync->added) listed.insert(m->subjectString());
  }
  listed.remove(QStringLiteral("old 0"));
  EXPECT_EQ(listed.size(), 150);
  for (const QString& s : listed) EXPECT_TRUE(s.startsWith(QStringLiteral("note"))) << s.toStdString();
  EXPECT_FALSE(t.undo->canUndo()) << "the user did not make these moves";
  qsizetype moved = 0;
  for (const RulesEngine::RecentRun& r : t.sync->engine->recentRuns()) moved += r.messages;
  EXPECT_EQ(moved, 50) << "each message in one run";
}

// A rule's run over a large check: 1,200 new messages, every other one a newsletter. The 600 moves
// are sent in sets of 500 scattered UIDs, two UID MOVEs whose answers (a COPYUID naming every UID
// of the set) are taken, and every message reaches Newsletters with its record completed.
TEST(RulesImap, ALargeRunsMovesGoInSetsOf500WhoseLongAnswersAreTaken) {
  RulesAccount t;
  t.user = kManyUser;
  ASSERT_TRUE(t.start()) << t.why;
  t.moveRule(QStringLiteral("Newsletters"), 1, QStringLiteral("newsletter"), t.newsletters);
  // Spread out, so that the sets cannot be written as ranges.
  t.appendNew(1200, [](int i) { return i % 2 == 0; });
  ASSERT_TRUE(t.checkInbox());
  ASSERT_TRUE(t.live.waitFor([&] { return serverSubjects(*t.admin, kNewsletters).size() == 600; }, 120))
      << serverSubjects(*t.admin, kNewsletters).size();
  EXPECT_EQ(serverSubjects(*t.admin, kInbox).size(), 601);
  EXPECT_EQ(t.proxy.commands("UID MOVE").size(), 2);
  for (const RulesEngine::RecentRun& r : t.sync->engine->recentRuns())
    for (const OpModelPtr& op : r.operations)
      EXPECT_TRUE(t.live.waitFor([&] { return op->status() == kOpStatusCompleted; })) << op->status();
}

// Rule A files the Inbox's newsletter in Newsletters, and rule B would send what comes from the
// newsletter back to the Inbox: the message is moved once. The move's answer gives it its UID in
// Newsletters, so the check there knows it and no rule meets it as new mail again (where a server
// leaves it new, the loop ledger stops the move back, as the engine's own tests show).
TEST(RulesImap, TwoRulesHandingMailBackAndForthMoveItOnce) {
  RulesAccount t;
  t.user = kLoopUser;
  ASSERT_TRUE(t.start()) << t.why;
  const RulePtr a = t.moveRule(QStringLiteral("A to Newsletters"), 1, QStringLiteral("newsletter"), t.newsletters);
  t.appendNew(1, [](int) { return true; });
  ASSERT_TRUE(t.checkInbox());
  ASSERT_TRUE(t.live.waitFor([&] { return serverSubjects(*t.admin, kNewsletters) == QStringList{QStringLiteral("issue 1")}; }));
  ASSERT_EQ(t.proxy.commands("UID MOVE").size(), 1);
  t.rules << skylark::testing::moveRule(a->idx() + 1, QStringLiteral("B to the Inbox"), 1, QStringLiteral("newsletter"),
                                        *t.live.account, t.inbox);
  ASSERT_TRUE(t.check(t.newsletters));
  ASSERT_TRUE(t.checkInbox());
  EXPECT_EQ(serverSubjects(*t.admin, kNewsletters), QStringList{QStringLiteral("issue 1")});
  EXPECT_EQ(serverSubjects(*t.admin, kInbox), QStringList{QStringLiteral("old 0")});
  EXPECT_EQ(t.proxy.commands("UID MOVE").size(), 1) << "no move back";
  EXPECT_EQ(t.sync->engine->recentRuns().size(), 1);
}
