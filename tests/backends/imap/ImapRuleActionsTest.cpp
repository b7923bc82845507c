// Rule actions through the account object's hooks on a rule connection of its own, against the
// loopback Dovecot: one call per set with its first UID, statuses as the calls return, a removal
// only after its move or transfer succeeded, and \Deleted left for the folder's own expunge.
#include "backends/imap/ImapRuleActions.h"

#include "ImapLiveAccount.h"
#include "accounts/CTCoreAccountImap.h"
#include "platform/mail/MCOIMAPSession.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

const QString kInbox = QStringLiteral("INBOX");

OpModelPtr ruleOp(qint64 type, const FolderPtr& folder, qint64 uid, const FolderPtr& target = {}, qint64 mark = 0) {
  return operationFor(type, folder, {uid}, target, mark);
}

TEST(ImapRuleActions, HooksActOnTheServerAndARemovalWaitsForItsMoveOrTransfer) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(65);
  const QString box = QStringLiteral("Filed");
  ASSERT_TRUE(admin->createFolder(box).ok());
  const QList<uint32_t> u = appendNumbered(*admin, kInbox, 4, QStringLiteral("rule"));
  LiveAccount live;
  ASSERT_TRUE(live.start(65));
  ASSERT_TRUE(live.synced());
  const FolderPtr inbox = live.folder(kInbox), filed = live.folder(box);
  ASSERT_TRUE(inbox && filed);
  const ConnectionPtr rules = CTCoreAccountBase::AccountWithAccount(live.account, 999, 30, QStringLiteral("Rules"));
  ASSERT_TRUE(rules);

  // Mark read (the rules' code 2).
  ActionPrepareModel mark{inbox->MessageForUid(u[0]), {ruleOp(kOpTypeMark, inbox, u[0], {}, 2)}, {}, {}, {}, {}};
  EXPECT_FALSE(live.account->RuleGlobalSingle(rules, mark));
  EXPECT_EQ(mark.markOps[0]->status(), kOpStatusCompleted);
  EXPECT_TRUE(flagsOnServer(*admin, kInbox, u[0]) & MCOMessageFlagSeen);

  // A move into a folder the server does not have fails, so its removal does not run: the
  // message stays in the inbox, not flagged deleted.
  auto gone = FolderModel::init();
  gone->setName(QStringLiteral("Nowhere"));
  ActionPrepareModel failedMove{inbox->MessageForUid(u[1]), {}, {}, {ruleOp(kOpTypeMove, inbox, u[1], gone)},
                                {ruleOp(kOpTypeRemove, inbox, u[1])}, {}};
  EXPECT_FALSE(live.account->RuleGlobalSingle(rules, failedMove));
  EXPECT_EQ(failedMove.moveOps[0]->status(), kOpStatusFailed);
  EXPECT_EQ(failedMove.deleteOps[0]->status(), kOpStatusPending);
  EXPECT_FALSE(flagsOnServer(*admin, kInbox, u[1]) & MCOMessageFlagDeleted);

  // A move that succeeds, then its removal.
  ActionPrepareModel move{inbox->MessageForUid(u[2]), {}, {}, {ruleOp(kOpTypeMove, inbox, u[2], filed)},
                          {ruleOp(kOpTypeRemove, inbox, u[2])}, {}};
  live.account->RuleGlobalSingle(rules, move);
  EXPECT_EQ(move.moveOps[0]->status(), kOpStatusCompleted);
  EXPECT_EQ(move.deleteOps[0]->status(), kOpStatusCompleted);
  uint32_t filedCount = 0;
  ASSERT_TRUE(admin->messageCount(box, &filedCount).ok());
  EXPECT_EQ(filedCount, 1u);

  // A transfer to another account: the raw message is handed over, then the removal flags the
  // message deleted and leaves it for the folder's own expunge.
  ActionPrepareModel transfer{inbox->MessageForUid(u[3]), {}, {}, {}, {ruleOp(kOpTypeRemove, inbox, u[3])},
                              {ruleOp(kOpTypeTransfer, inbox, u[3], filed)}};
  EXPECT_TRUE(live.account->RuleGlobalSingle(rules, transfer));
  ASSERT_EQ(live.ops->seen().handedOver.size(), 1);
  EXPECT_TRUE(live.ops->seen().handedOver[0].contains("Subject: rule 4"));
  EXPECT_EQ(transfer.deleteOps[0]->status(), kOpStatusCompleted);
  EXPECT_TRUE(flagsOnServer(*admin, kInbox, u[3]) & MCOMessageFlagDeleted);
  uint32_t inboxCount = 0;
  ASSERT_TRUE(admin->messageCount(kInbox, &inboxCount).ok());
  EXPECT_EQ(inboxCount, 3u) << "nothing expunged by the rule";

  // A failed download: no hand-over, the transfer failed, and no removal.
  live.ops->clearHandedOver();
  ActionPrepareModel missing{inbox->MessageForUid(u[0]), {}, {}, {}, {ruleOp(kOpTypeRemove, inbox, u[0])},
                             {operationFor(kOpTypeTransfer, inbox, {qint64(u[3]) + 1000}, filed)}};
  EXPECT_FALSE(live.account->RuleGlobalSingle(rules, missing));
  EXPECT_EQ(missing.transferOps[0]->status(), kOpStatusFailed);
  EXPECT_TRUE(live.ops->seen().handedOver.isEmpty());
  EXPECT_EQ(missing.deleteOps[0]->status(), kOpStatusPending);
  rules->disconnect();
}

}  // namespace
