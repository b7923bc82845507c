// A prepared rule action run on an account without a server connection (a POP or local
// account's way): which hooks run in which order, the record's result from its operations'
// statuses, and the moving marks the preparation left, cleared whatever the hooks did.
#include <gtest/gtest.h>

#include "OfflineFolders.h"
#include "accounts/AccountModel.h"
#include "accounts/CTCoreAccountBase.h"
#include "model/LightModel.h"
#include "model/UidFlags.h"

using namespace skylark;

namespace {

// Records the hooks it is asked for; each completes or fails its operations as told.
class RecordingAccount final : public AccountModel {
 public:
  RecordingAccount() : AccountModel(AccountKind::Base) {}
  QStringList calls;
  // Both switches are set anew for each case. Marks, copies and moves have none: their hooks
  // complete whatever they are given.
  bool transferStores = true, removalFails = false;
  bool MarkRule(const ConnectionPtr&, const ActionPrepareModel& p) override { return run("mark", p.markOps, true); }
  bool CopyRule(const ConnectionPtr&, const ActionPrepareModel& p) override { return run("copy", p.copyOps, true); }
  bool MoveRule(const ConnectionPtr&, const ActionPrepareModel& p) override { return run("move", p.moveOps, true); }
  bool DeleteRule(const ConnectionPtr&, const ActionPrepareModel& p) override { return run("delete", p.deleteOps, !removalFails); }
  bool TransfersRule(const ConnectionPtr&, const ActionPrepareModel& p) override {
    return run("transfer", p.transferOps, transferStores);
  }

 private:
  // The name is logged before anything else, so a hook that fails or gets an empty list still
  // shows up in `calls`. The statuses written and the value returned come from the same `ok` and
  // cannot disagree.
  bool run(const char* name, const QList<OpModelPtr>& ops, bool ok) {
    calls << QString::fromLatin1(name);
    // The list is const but holds shared pointers, so the status lands on the very operations the
    // test keeps in `prepared`.
    for (const OpModelPtr& op : ops) op->setStatus(ok ? kOpStatusCompleted : kOpStatusFailed);
    return ok;
  }
};

}  // namespace

TEST(RuleActions, TheHooksRunByTheRecordsKindsAndTheResultFollowsTheirStatuses) {
  auto account = std::make_shared<RecordingAccount>();
  account->setRowid(1);
  const FolderPtr inbox = addOfflineFolder(account, 10, kFolderInbox, "INBOX");
  const FolderPtr other = addOfflineFolder(account, 11, 0, "Other");
  // `kinds` says which operations the record holds, `calls` which hooks may run for them. In the
  // fourth case the transfer completes and the removal fails, giving 2; with both completed, as in
  // the second, it is 1. A removal alone gives 0 even though it completes.
  struct Case {
    const char* what;
    QStringList kinds;
    bool transferStores, removalFails;
    QStringList calls;
    qint64 result;
  } cases[] = {
      {"marks only", {"mark"}, true, false, {"mark"}, 1},
      {"a move, then its removal", {"move", "delete"}, true, false, {"move", "delete"}, 1},
      {"a transfer that stored nothing: no removal", {"transfer", "delete"}, false, false, {"transfer"}, 0},
      {"a transfer, then a failing removal", {"transfer", "delete"}, true, true, {"transfer", "delete"}, 2},
      {"copies and marks: only the copy", {"copy", "mark"}, true, false, {"copy"}, 1},
      {"removals only", {"delete"}, true, false, {"delete"}, 0},
      {"nothing", {}, true, false, {}, 0},
  };
  qint64 row = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The account and both folders serve all the cases, so the names logged by the case before
    // must go first.
    account->calls.clear();
    account->transferStores = c.transferStores;
    account->removalFails = c.removalFails;
    LightModelPtr m = LightModel::initWithAccount(account);
    m->setRowid(row);
    m->InsertFolderEntry({inbox->rowid(), row, kFlagSeen});
    m->InsertFolderEntry({other->rowid(), row, kFlagSeen});
    ++row;
    ActionPrepareModel prepared;
    prepared.message = m;
    for (const QString& kind : c.kinds) {
      // A removal takes the message out of Other and has no destination; the other kinds go from
      // the Inbox to Other. A case with both kinds therefore marks the message in both folders.
      const FolderPtr from = kind == QStringLiteral("delete") ? other : inbox;
      // The last branch takes whatever is not named, here and in the choice of list below, so a
      // new kind must be added to both or it is recorded as a removal.
      const auto op = std::make_shared<OpModel>(kind == QStringLiteral("mark")       ? kOpTypeMark
                                                : kind == QStringLiteral("copy")     ? kOpTypeCopy
                                                : kind == QStringLiteral("move")     ? kOpTypeMove
                                                : kind == QStringLiteral("transfer") ? kOpTypeTransfer
                                                                                     : kOpTypeRemove,
                                                from, kind == QStringLiteral("delete") ? nullptr : other, 2);
      (kind == QStringLiteral("mark")       ? prepared.markOps
       : kind == QStringLiteral("copy")     ? prepared.copyOps
       : kind == QStringLiteral("move")     ? prepared.moveOps
       : kind == QStringLiteral("transfer") ? prepared.transferOps
                                            : prepared.deleteOps) << op;
      // One mark per operation: with a copy and a mark the Inbox is given the same message twice,
      // and it must still end up unmarked although the mark hook never runs.
      from->AddMovingMessage(m);
    }
    account->RuleGlobal(prepared, nullptr);
    EXPECT_EQ(account->calls, c.calls);
    EXPECT_TRUE(prepared.executed);
    EXPECT_EQ(prepared.result, c.result);
    EXPECT_FALSE(inbox->IsMovingMessage(m->messageId()));
    EXPECT_FALSE(other->IsMovingMessage(m->messageId())) << "cleared also when a hook failed";
    // Only the failed transfer gets to the inner check: its removal is in the record but its hook
    // is not called.
    for (const OpModelPtr& op : prepared.deleteOps) {
      if (!c.calls.contains(QStringLiteral("delete"))) {
        EXPECT_EQ(op->status(), kOpStatusPending) << "left as recorded";
      }
    }
  }
}
