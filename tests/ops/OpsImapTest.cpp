// Moves, copies, marks, undo and redo through the operation history with a real IMAP account on
// the loopback Dovecot (through the fault proxy): the list side changes at once, the server side
// follows on the account's pool, Undo brings the messages back on the server too, and a refused,
// unanswered or cut-off command still leaves every message exactly once, in the right folder.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <QTemporaryDir>

#include "HistoryAccount.h"
#include "accounts/AccountModel.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RecordedFaults.h"
#include "platform/foundation/ThreadFaults.h"
#include "backends/imap/ImapAccountBackend.h"
#include "backends/imap/ImapFolderCheck.h"
#include "platform/mail/MCOIMAPSession.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;
using namespace skylark::testing;

TEST(OpsImap, MovingToArchiveAndUndoingBringsTheMessagesBackOnTheServerAndRedoMovesThemAgain) {
  SKYLARK_REQUIRE_SERVERS();
  HistoryAccount t;
  ASSERT_TRUE(t.start(11, 20, QStringLiteral("conv"))) << t.why;
  const QList<LightModelPtr> messages = t.messagesOf(t.inbox);

  t.ops().MoveMessages(messages, t.inbox, t.archive, false);
  // The local step: at once, before the server heard anything.
  const OpModelPtr move = t.newest();
  ASSERT_TRUE(move);
  EXPECT_EQ(move->opType(), kOpTypeMove);
  EXPECT_EQ(t.list->removed.size(), 20) << "the list lost the rows at once";
  for (const LightModelPtr& m : messages) EXPECT_EQ(m->UidForFolderId(t.inbox->rowid()), 0);
  EXPECT_EQ(t.undo->undoMenuTitle(), QStringLiteral("Undo Move 20 messages Inbox -> Archive"));
  ASSERT_TRUE(t.settles(move));
  EXPECT_EQ(move->status(), kOpStatusCompleted);
  EXPECT_EQ(serverCount(*t.admin, kInbox), 0u);
  EXPECT_EQ(serverSubjects(*t.admin, kArchive), numbered(QStringLiteral("conv"), 20));

  // Undo: the inverse move is recorded and offered as Redo; on the server they are back.
  ASSERT_TRUE(t.undoNow());
  EXPECT_EQ(move->status(), kOpStatusReverted);
  const OpModelPtr back = t.newest();
  ASSERT_NE(back, move);
  EXPECT_EQ(back->folderTo()->rowid(), t.inbox->rowid());
  EXPECT_EQ(t.undo->redoMenuTitle(), QStringLiteral("Redo Move 20 messages Archive -> Inbox"));
  ASSERT_TRUE(t.settles(back));
  EXPECT_EQ(back->status(), kOpStatusCompleted);
  EXPECT_EQ(serverCount(*t.admin, kArchive), 0u);
  EXPECT_EQ(serverSubjects(*t.admin, kInbox), numbered(QStringLiteral("conv"), 20));
  for (const LightModelPtr& m : messages) EXPECT_GT(m->UidForFolderId(t.inbox->rowid()), 0);

  // Redo reverts the inverse: in the Archive once more, each message once.
  ASSERT_TRUE(t.redoNow());
  const OpModelPtr again = t.newest();
  ASSERT_TRUE(t.settles(again));
  EXPECT_EQ(serverCount(*t.admin, kInbox), 0u);
  EXPECT_EQ(serverSubjects(*t.admin, kArchive), numbered(QStringLiteral("conv"), 20));
  EXPECT_TRUE(t.notices.isEmpty()) << t.notices.join(QStringLiteral("; ")).toStdString();
  t.history->store().flush();
  EXPECT_EQ(t.history->store().failures(), 0);
}

TEST(OpsImap, EveryMessageEndsOnceInTheTargetWhateverTheLinkDoes) {
  SKYLARK_REQUIRE_SERVERS();
  struct Case {
    const char* what;
    int user;
    QString rule;
  } cases[] = {
      {"a move refused half-way", 12, QStringLiteral("UID MOVE:2:NO")},
      {"a lost answer", 13, QStringLiteral("UID MOVE:1:DROP_REPLY")},
      {"a dropped link", 104, QStringLiteral("UID MOVE:2:DROP_BEFORE")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryAccount t;
    ASSERT_TRUE(t.start(c.user, 25, QStringLiteral("link"), {c.rule})) << t.why;
    t.ops().MoveMessages(t.messagesOf(t.inbox), t.inbox, t.archive, false);
    const OpModelPtr move = t.newest();
    ASSERT_TRUE(t.settles(move));
    // Left for later (the link went): the account's redo carries the same record again.
    for (int round = 0; round < 3 && move->status() != kOpStatusCompleted; ++round) {
      t.history->RedoOperations(t.live.account);
      ASSERT_TRUE(t.live.waitFor([&] { return move->status() != kOpStatusScheduled && move->status() != kOpStatusFailed; }, 10) ||
                  move->status() == kOpStatusScheduled || move->status() == kOpStatusFailed);
      ASSERT_TRUE(t.settles(move));
    }
    EXPECT_EQ(move->status(), kOpStatusCompleted);
    EXPECT_EQ(t.history->numberOfRows(), 1) << "no new record for a re-run";
    EXPECT_EQ(serverCount(*t.admin, kInbox), 0u);
    EXPECT_EQ(serverSubjects(*t.admin, kArchive), numbered(QStringLiteral("link"), 25));
  }
}

TEST(OpsImap, ACopyUndoneIsRemovedFromTheTargetAndAReadMarkIsNeverAnUndoEntry) {
  SKYLARK_REQUIRE_SERVERS();
  HistoryAccount t;
  ASSERT_TRUE(t.start(15, 6, QStringLiteral("copy"))) << t.why;
  const QList<LightModelPtr> messages = t.messagesOf(t.inbox);
  t.ops().CopyMessages(messages, t.archive);
  const OpModelPtr copy = t.newest();
  ASSERT_TRUE(t.settles(copy));
  EXPECT_EQ(serverCount(*t.admin, kArchive), 6u);

  t.ops().MarkMessagesProxy(messages, 2, t.inbox, false, false, true);
  const OpModelPtr mark = t.newest();
  ASSERT_EQ(mark->opType(), kOpTypeMark);
  ASSERT_TRUE(t.settles(mark));
  for (const LightModelPtr& m : messages) EXPECT_FALSE(m->isUnread(t.inbox));
  EXPECT_EQ(t.undo->undoCount(), 1) << "the read mark is listed, not undoable";

  ASSERT_TRUE(t.undoNow());
  const OpModelPtr removal = t.newest();
  EXPECT_EQ(removal->opType(), kOpTypeRemove);
  ASSERT_TRUE(t.settles(removal));
  EXPECT_TRUE(t.live.waitFor([&] { return serverCount(*t.admin, kArchive) == 0u; }, 20));
  EXPECT_EQ(serverSubjects(*t.admin, kInbox), numbered(QStringLiteral("copy"), 6));
}

// Archive, Trash and a move to a folder given on the main thread (as a key or a menu gives them)
// while the account checks its folders: each command returns without waiting for the account's
// pool (a wait there is fatal in this run), and each message ends where it was sent, once.
TEST(OpsImap, MovesGivenOnTheMainThreadWhileTheAccountIsBusyNeverWaitAndLoseNothing) {
  SKYLARK_REQUIRE_SERVERS();
  constexpr int kBusyUser = 129;  // a mailbox no other test uses
  HistoryAccount t;
  t.moreFolders = {QStringLiteral("Trash"), QStringLiteral("Projects")};
  ASSERT_TRUE(t.start(kBusyUser, 30, QStringLiteral("busy"))) << t.why;
  ASSERT_TRUE(ThreadFaults::fatal()) << "a wait on the main thread ends this run";
  const FolderPtr trash = t.live.folder(QStringLiteral("Trash"));
  const FolderPtr projects = t.live.folder(QStringLiteral("Projects"));
  ASSERT_TRUE(trash && projects);
  const QList<LightModelPtr> messages = t.messagesOf(t.inbox);
  ASSERT_EQ(messages.size(), 30);
  // Their details are not in memory (no row drew them): the commands read none on the main thread.

  // The account busy: checks of every folder queued on its pool.
  for (int round = 0; round < 3; ++round)
    for (const FolderPtr& f : {t.inbox, t.archive, trash, projects})
      (void)t.live.account->backend()->CheckFolder(f, kCheckFull, 0, false, [](const Error&) {});
  const std::pair<FolderPtr, QString> targets[] = {{t.archive, kArchive}, {trash, QStringLiteral("Trash")},
                                                   {projects, QStringLiteral("Projects")}};
  QList<OpModelPtr> moves;
  ASSERT_TRUE(runOnMainQueue([&] {
    for (int i = 0; i < 3; ++i) {
      t.ops().MoveMessages(messages.mid(i * 10, 10), t.inbox, targets[i].first, false);
      moves << t.newest();
    }
  }));
  for (const OpModelPtr& move : moves) {
    ASSERT_TRUE(t.settles(move));
    EXPECT_EQ(move->status(), kOpStatusCompleted);
  }
  const QStringList all = numbered(QStringLiteral("busy"), 30);
  QStringList seen;
  for (const auto& [folder, name] : targets) {
    const QStringList there = serverSubjects(*t.admin, name);
    EXPECT_EQ(there.size(), 10) << name.toStdString();
    seen += there;
  }
  seen.sort();
  EXPECT_EQ(seen, all) << "each message once, in one of the three";
  EXPECT_EQ(serverCount(*t.admin, kInbox), 0u);
}
