// The preview's apply with a real IMAP account on the loopback Dovecot: a move rule over 300
// INBOX messages, undone in one step, leaves the server's INBOX as it was; a cancel during the
// third batch of 500 leaves whole batches moved on the server and the rest where they were.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <QTemporaryDir>

#include "ImapLiveAccount.h"
#include "OpsServerSupport.h"
#include "RulesTestSupport.h"
#include "accounts/AccountModel.h"
#include "model/FolderServices.h"
#include "ops/Operations.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/MCOIMAPSession.h"
#include "rules/engine/RulesEngine.h"
#include "rules/preview/ProcessRuleController.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

const QString kInbox = QStringLiteral("INBOX");
const QString kNewsletters = QStringLiteral("Newsletters");

QByteArray mailFrom(const QString& from, const QString& subject) {
  return "From: " + from.toUtf8() + "\r\nTo: Someone <someone@example.org>\r\nDate: Mon, 3 Jun 2024 10:00:00 +0200\r\nSubject: " +
         subject.toUtf8() + "\r\nMessage-ID: <" + subject.toUtf8().toHex() + "@preview.example.org>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n";
}

struct PreviewAccount {
  std::unique_ptr<MCOIMAPSession> admin;
  LiveAccount live;
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> local;
  std::shared_ptr<UndoStack> undo;
  std::shared_ptr<Operations> history;
  std::shared_ptr<HistoryNeighbours> neighbours = std::make_shared<HistoryNeighbours>();
  std::shared_ptr<RulesEngine> engine;
  FolderPtr inbox, newsletters;
  std::shared_ptr<AccountFolders> folders = std::make_shared<AccountFolders>();
  std::string why;

  // `news` newsletters and `others` other messages in the server's INBOX, all seen by the
  // account's first look.
  bool start(int user, int news, int others) {
    admin = freshMailbox(user);
    if (!admin->createFolder(kNewsletters).ok()) return (why = "Newsletters was not made", false);
    for (int i = 1; i <= news + others; ++i) {
      const bool isNews = i <= news;
      uint32_t uid = 0;
      if (!admin->appendMessage(kInbox,
                                mailFrom(isNews ? QStringLiteral("Digest <digest@news.example.com>") : QStringLiteral("P <p%1@example.org>").arg(i),
                                         QStringLiteral("%1 %2").arg(isNews ? "issue" : "note").arg(i)),
                                0, &uid)
               .ok())
        return (why = "the Inbox took no message", false);
    }
    local = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*local);
    undo = UndoStack::create(live.clock);
    history = Operations::create(local, undo, nullptr, live.clock);
    history->Initialize();
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
    neighbours->history = history;
    live.ops = neighbours;
    RulesEngine::Ports p;
    p.history = history;
    p.clock = live.clock;
    engine = RulesEngine::create(std::move(p));
    if (!live.start(user)) return (why = "the account did not open", false);
    if (!live.synced()) return (why = "the first sync did not end", false);
    OpModel::setAccountResolver([this](qint64) { return AccountModelPtr(live.account); });
    folders->account = live.account;
    FolderServices::setShared(skylark::testing::installKeyForTesting(), folders);
    inbox = live.folder(kInbox);
    newsletters = live.folder(kNewsletters);
    if (!inbox || !newsletters) return (why = "the Inbox or Newsletters is not listed", false);
    if (!live.waitForCount(inbox, quint64(news + others))) return (why = "the Inbox did not load", false);
    return true;
  }
  ~PreviewAccount() {
    FolderServices::setShared(skylark::testing::installKeyForTesting(), nullptr);
    OpModel::setAccountResolver({});
    if (engine) engine->flush();
    if (history) history->store().flush();
  }
  ProcessRuleController::Ports ports() {
    ProcessRuleController::Ports p;
    p.engine = engine;
    p.history = history;
    p.accounts = [this] { return QList<AccountModelPtr>{live.account}; };
    return p;
  }
  RulePtr rule() {
    return skylark::testing::moveRule(1, QStringLiteral("Newsletters"), 1, QStringLiteral("@news.example.com"), *live.account, newsletters);
  }
  // The apply's one undo entry taken back, and the server's INBOX holding `inboxAfter` again.
  bool undoOnce(qsizetype inboxAfter) {
    const bool filed = live.waitFor([&] {
      MainQueue::shared()->pump();
      return undo->canUndo();
    });
    if (!filed || undo->undoCount() != 1) return false;
    live.clock->advance(std::chrono::seconds(1));
    return undo->undo() && live.waitFor([&] { return serverSubjects(*admin, kInbox).size() == inboxAfter; }, 240);
  }
  // Waits on the main queue (the sheet's side) while the account's pool works.
  bool settled(const ProcessRuleController& c, qint64 state) {
    return live.waitFor([&] {
      MainQueue::shared()->pump();
      return c.testStatus() == state && !c.running();
    }, 240);
  }
};

}  // namespace

TEST(PreviewImap, ApplyingAMoveRuleTo300InboxMessagesAndUndoingItLeavesTheServersInboxWhole) {
  PreviewAccount t;
  ASSERT_TRUE(t.start(216, 300, 20)) << t.why;  // a mailbox of its own: the rules' large run empties 180
  const RulePtr copy = t.rule();
  auto c = ProcessRuleController::create(copy, t.ports());
  ASSERT_TRUE(c->StartTestRule());
  ASSERT_TRUE(t.settled(*c, ProcessRuleController::kTested));
  ASSERT_EQ(c->rowsShown(), 300);
  ASSERT_TRUE(c->StartApplyRule());
  ASSERT_TRUE(t.settled(*c, ProcessRuleController::kApplied));
  EXPECT_EQ(c->good(), 300);
  EXPECT_EQ(c->failed(), 0);
  EXPECT_EQ(serverSubjects(*t.admin, kNewsletters), numbered(QStringLiteral("issue"), 300));
  EXPECT_EQ(serverSubjects(*t.admin, kInbox).size(), 20);

  ASSERT_TRUE(t.undoOnce(320)) << serverSubjects(*t.admin, kInbox).size();
  EXPECT_TRUE(serverSubjects(*t.admin, kNewsletters).isEmpty());
  const QStringList inbox = serverSubjects(*t.admin, kInbox);
  for (const QString& s : numbered(QStringLiteral("issue"), 300)) EXPECT_TRUE(inbox.contains(s)) << s.toStdString();
}

TEST(PreviewImap, ACancelDuringTheThirdBatchLeavesWholeBatchesMovedOnTheServerAndTheRestInTheInbox) {
  PreviewAccount t;
  ASSERT_TRUE(t.start(228, 500, 0)) << t.why;
  const RulePtr copy = t.rule();
  ProcessRuleController::Ports p = t.ports();
  std::weak_ptr<ProcessRuleController> weak;
  p.batchBegins = [&weak](qsizetype batch) {
    if (batch == 2)
      if (const auto c = weak.lock()) c->CancelApplyRule();
  };
  auto c = ProcessRuleController::create(copy, p);
  weak = c;
  ASSERT_TRUE(c->StartTestRule());
  ASSERT_TRUE(t.settled(*c, ProcessRuleController::kTested));
  ASSERT_EQ(c->rowsShown(), 500);
  ASSERT_TRUE(c->StartApplyRule());
  ASSERT_TRUE(t.settled(*c, ProcessRuleController::kApplied));
  EXPECT_EQ(c->good(), 150);
  EXPECT_EQ(serverSubjects(*t.admin, kNewsletters).size(), 150);
  EXPECT_EQ(serverSubjects(*t.admin, kInbox).size(), 350);
  ASSERT_TRUE(t.undoOnce(500)) << serverSubjects(*t.admin, kInbox).size();
}
