// The account operations without a server (an account whose back-end hooks do nothing): the
// router's choices, permanent deletion keeping what another folder holds, and the undo of what
// can't be undone saying so.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <QTemporaryDir>

#include "accounts/AccountModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/UidFlags.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "OfflineFolders.h"
#include "platform/foundation/FakeClock.h"
#include "platform/foundation/MainQueue.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;

namespace {

// Checks the account operations against folders and messages built in memory, with the history
// kept in a temporary Local store. Each test places messages with message(), calls an operation
// through ops(), then reads the result in three places: the recorded operations, the uid a message
// holds for a folder, and the folder's own uid map. A uid above zero is a settled copy, zero means
// the message is not in that folder, and a negative one marks a copy still waiting for its uid.
// SetUp must install the history as the operations port before a test records anything.
struct Offline : ::testing::Test {
  // Declared first so that it is destroyed last, after the history that writes to a store inside
  // it.
  QTemporaryDir dir;
  // Shared by the undo stack and the history, so one advance() moves time for both.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<UndoStack> undo = UndoStack::create(clock);
  std::shared_ptr<Operations> history;
  AccountModelPtr account = AccountModel::create(AccountKind::Base);
  FolderPtr inbox, archive, trash, label;
  // Uids run on across folders and never repeat within a test, so a uid looked up in the wrong
  // folder can't match by chance. A first message in two folders gets row 1 with uids 1 and 2; the
  // next message starts at row 2, uid 3.
  qint64 nextRow = 1, nextUid = 1;
  QStringList notices;

  void SetUp() override {
    auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
    history = Operations::create(db, undo, nullptr, clock);
    history->Initialize();
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
    undo->setNotice([this](const QString& t) { notices << t; });
    account->setRowid(1);
    inbox = folder(10, kFolderInbox, "INBOX");
    archive = folder(11, kFolderArchive, "Archive");
    trash = folder(12, kFolderTrash, "Trash");
    label = folder(13, 0, "Projects");
  }
  // Flushes the history's store while the temporary directory still exists.
  void TearDown() override { history->store().flush(); }
  FolderPtr folder(qint64 rowid, qint64 code, const char* name) { return addOfflineFolder(account, rowid, code, name); }
  // A message in each of the folders, with a uid of its own there.
  LightModelPtr message(const QList<FolderPtr>& in) {
    LightModelPtr m = LightModel::initWithAccount(account);
    m->setRowid(nextRow++);
    for (const FolderPtr& f : in) {
      const qint64 uid = nextUid++;
      // Membership is kept on both sides, here in the message and next in the folder. Filling only
      // one would leave the two maps disagreeing before the operation under test runs.
      m->InsertFolderEntry({f->rowid(), uid, kFlagSeen});
      f->AddMessagesWithUids({{uid, m}});
    }
    return m;
  }
  AccountOperations& ops() { return *history->accountOperations(account); }
  QList<qint64> typesNewestFirst() const {
    QList<qint64> out;
    for (const OpModelPtr& op : history->data()) out << op->opType();
    return out;
  }
};

}  // namespace

TEST_F(Offline, ARemoveSendsWhatWouldBeLostToTrashAndTakesOnlyTheOneCopyOfTheRest) {
  const LightModelPtr alone = message({inbox}), filed = message({inbox, label});
  // Here alone has uid 1 in the Inbox, while filed has uid 2 there and uid 3 under the label. Only
  // alone would vanish with its Inbox copy, so it is the one moved.
  ops().DeleteMessages({alone, filed}, inbox);
  // One move to Trash for the message held only here, one removal for the other.
  EXPECT_EQ(typesNewestFirst(), (QList<qint64>{kOpTypeRemove, kOpTypeMove}));
  EXPECT_LT(alone->UidForFolderId(trash->rowid()), 0) << "in Trash, waiting for its uid there";
  EXPECT_EQ(alone->UidForFolderId(inbox->rowid()), 0);
  EXPECT_EQ(filed->UidForFolderId(inbox->rowid()), 0);
  EXPECT_GT(filed->UidForFolderId(label->rowid()), 0) << "still filed under the label";
  // Removing from Trash itself is the permanent deletion's, never a recorded removal.
  ops().DeleteMessages({alone}, trash);
  // Still the move and the removal from the first call; a recorded removal from Trash would make
  // three.
  EXPECT_EQ(history->numberOfRows(), 2);
}

TEST_F(Offline, MovingOnlyMessagesAlreadyInTheTargetRecordsNothing) {
  // Held by the target alone: the dry run takes nothing, so nothing is recorded.
  const LightModelPtr there = message({archive});
  ops().MoveMessages({there}, inbox, archive, false);
  EXPECT_EQ(history->numberOfRows(), 0);
  EXPECT_GT(there->UidForFolderId(archive->rowid()), 0) << "nothing changed";
  // The undo stack must stay empty too, or the user could undo a move that never happened.
  EXPECT_FALSE(undo->canUndo());
}

TEST_F(Offline, EmptyingTrashDropsOnlyTheTrashEntryAndSkipsWhatTrashDoesNotHold) {
  const LightModelPtr binned = message({trash}), filedToo = message({trash, label}), elsewhere = message({inbox});
  ops().CompletelyDeleteMessagesNew({binned, filedToo, elsewhere}, trash);
  EXPECT_EQ(history->numberOfRows(), 0) << "not recorded, not undoable";
  // The entries may be dropped only after the call returns, so the main queue is pumped for up to
  // ten seconds. The checks below depend on this having happened.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return filedToo->UidForFolderId(trash->rowid()) == 0; }, std::chrono::seconds(10)));
  EXPECT_GT(filedToo->UidForFolderId(label->rowid()), 0) << "the label keeps its copy";
  EXPECT_EQ(binned->FolderUidsCount(), 0u);
  EXPECT_GT(elsewhere->UidForFolderId(inbox->rowid()), 0) << "not in Trash: left alone";
  EXPECT_FALSE(trash->isPresentUid(binned->UidForFolderId(trash->rowid())));
}

TEST_F(Offline, UndoingWhatCantBeUndoneSaysSoAndAMoveWithNothingDoneIsRevertedWithNoInverse) {
  const LightModelPtr m = message({inbox});
  // Built by hand as a kind that has no undo. The uid list holds 1 because m is the first message
  // of the test.
  const OpModelPtr transfer = history->AddOperation(
      kOpTypeTransfer, {std::make_shared<OpFoldersMessages>(inbox, QList<LightModelPtr>{m}, QList<qint64>{1})}, 0, inbox, archive, false);
  // With no back end to report progress, the test itself takes the record through running to
  // completed.
  history->UpdateOpStatus(transfer, kOpStatusRunning);
  history->UpdateOpStatus(transfer, kOpStatusCompleted);
  EXPECT_FALSE(undo->undo());
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices.first().startsWith(QStringLiteral("This operation cannot be undone"))) << notices.first().toStdString();
  EXPECT_EQ(transfer->status(), kOpStatusCompleted);
  // Were the refused entry kept, it would stand in the way of older ones at each later undo.
  EXPECT_FALSE(undo->canUndo()) << "the failed entry is gone";

  const OpModelPtr move = ops().MoveMessagesToFolderOp({message({inbox})}, inbox, archive, false);
  ASSERT_TRUE(move);
  history->UpdateOpStatus(move, kOpStatusRunning);
  history->UpdateOpStatus(move, kOpStatusCompleted);  // no message reported done
  // Steps past the undo stack's held-key window, which would otherwise tie this undo to the one
  // just made at the same fake time.
  clock->advance(std::chrono::seconds(1));
  EXPECT_TRUE(undo->undo());
  EXPECT_EQ(move->status(), kOpStatusReverted);
  // The two are the transfer and the move; an inverse would be a third.
  EXPECT_EQ(history->numberOfRows(), 2) << "nothing to invert, no inverse recorded";
  EXPECT_FALSE(undo->canRedo());
}

TEST_F(Offline, AMoveGroupsItsMessagesBySourceAndChangesEveryMapItTouches) {
  // In order: from the Inbox, held only under a label (taken from there), nothing, already in the
  // target (left alone), from the Inbox again.
  const LightModelPtr first = message({inbox}), labelled = message({label}), there = message({archive}), last = message({inbox});
  // Read before the move, which replaces these entries. Rows and uids both run 1 to 4 here, in the
  // order the messages were made.
  const qint64 firstUid = first->UidForFolderId(inbox->rowid()), labelledUid = labelled->UidForFolderId(label->rowid()),
               lastUid = last->UidForFolderId(inbox->rowid()), thereUid = there->UidForFolderId(archive->rowid());
  // A list of folders made before the move is made again by its next reader.
  ASSERT_EQ(first->FoldersFastt(), QList<FolderPtr>{inbox});
  const OpModelPtr move = ops().MoveMessagesToFolderOp({first, labelled, nullptr, there, last}, inbox, archive, false);
  ASSERT_TRUE(move);
  const QList<OpFoldersMessagesPtr> sets = move->opFolderMessages();
  // One set for each source folder, in the order the sources first appear: the Inbox with uids 1
  // and 4, then the label with uid 2. Uids stay parallel to messages, and the null leaves no gap.
  ASSERT_EQ(sets.size(), 2);
  EXPECT_TRUE(sets[0]->folder() == inbox);
  EXPECT_EQ(sets[0]->messages(), (QList<LightModelPtr>{first, last}));
  EXPECT_EQ(sets[0]->uids(), (QList<qint64>{firstUid, lastUid}));
  EXPECT_TRUE(sets[1]->folder() == label);
  EXPECT_EQ(sets[1]->messages(), QList<LightModelPtr>{labelled});
  EXPECT_EQ(sets[1]->uids(), QList<qint64>{labelledUid});
  for (const LightModelPtr& m : {first, labelled, last}) {
    // The negated row id is distinct for each message and can't clash with a real uid: -1, -2 and
    // -4 here.
    EXPECT_EQ(m->UidForFolderId(archive->rowid()), -m->rowid()) << "in the target, waiting for its uid there";
    EXPECT_TRUE(archive->MessageForUid(-m->rowid()) == m);
    // One entry means the target replaced the source instead of being added beside it.
    EXPECT_EQ(m->FolderUidsCount(), 1u);
  }
  for (qint64 uid : {firstUid, lastUid}) EXPECT_FALSE(inbox->isPresentUid(uid));
  EXPECT_FALSE(label->isPresentUid(labelledUid));
  EXPECT_TRUE(archive->MessageForUid(thereUid) == there) << "already there: untouched";
  EXPECT_EQ(there->FolderUidsCount(), 1u);
  EXPECT_EQ(first->FoldersFastt(), QList<FolderPtr>{archive});
}

TEST_F(Offline, ACopyAndARemovalOfAWholeRequestRecordEveryMessage) {
  QList<LightModelPtr> request;
  for (int i = 0; i < 40; ++i) request << message({inbox});
  // The copy leaves the Inbox entries in place, and the removal below needs them to find its
  // messages.
  const OpModelPtr copy = ops().CopyMessagesToFolderOp(request, inbox, label, false);
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->opFolderMessages().size(), 1);
  EXPECT_EQ(copy->opFolderMessages().first()->messages(), request);
  // Asks for the removal directly, without the choice between Trash and removal that
  // DeleteMessages makes for each message.
  const OpModelPtr removal = ops().DeleteMessagesToFolderOp(request, inbox, false);
  ASSERT_TRUE(removal);
  ASSERT_EQ(removal->opFolderMessages().size(), 1);
  EXPECT_EQ(removal->opFolderMessages().first()->messages(), request);
  for (const LightModelPtr& m : request) {
    EXPECT_EQ(m->UidForFolderId(inbox->rowid()), 0);
    // Removing the Inbox copies must not disturb the label's waiting entries, -1 to -40.
    EXPECT_EQ(m->UidForFolderId(label->rowid()), -m->rowid());
    EXPECT_TRUE(label->MessageForUid(-m->rowid()) == m);
  }
  EXPECT_TRUE(inbox->Uids().isEmpty());
}
