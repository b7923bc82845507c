// A kill -9 between an operation's local step and its server step, then a restart: a child
// process records a move of the inbox to Archive (stored, the messages moved locally) and is
// killed with SIGKILL the moment the back end starts on it, before the server heard of it; the
// restarted program loads the record as scheduled, its account's redo carries the same record
// to the server, and every message ends in Archive exactly once. A move made as a copy (no MOVE,
// no UIDPLUS) killed between its copy and its removal is replayed without a second copy.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include "platform/foundation/SerialQueue.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <unistd.h>

#include "ImapLiveAccount.h"
#include "OpsServerSupport.h"
#include "StoredProgram.h"
#include "accounts/AccountModel.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "platform/mail/MCOIMAPSession.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

constexpr int kUser = 16;
constexpr int kCount = 15;
const char* const kRootVariable = "SKYLARK_OPS_CRASH_ROOT";
const char* const kUserVariable = "SKYLARK_OPS_CRASH_USER";
const char* const kCountVariable = "SKYLARK_OPS_CRASH_COUNT";

// The child below (or `test`), on `root`'s program folder, killed as its move's server step starts.
void runKilledChild(const QString& root, int user, int count,
                    const char* test = "OpsCrash.DISABLED_ChildRecordsAMoveAndIsKilledBeforeTheServerStep") {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kRootVariable), root);
  environment.insert(QString::fromLatin1(kUserVariable), QString::number(user));
  environment.insert(QString::fromLatin1(kCountVariable), QString::number(count));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=%1").arg(QLatin1String(test))});
  ASSERT_TRUE(child.waitForFinished(180000));
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child was to be killed";
}

// The history as the back end's neighbour; in the child, the start of the server step ends it.
class CrashingNeighbours : public RecordingOperations {
 public:
  std::shared_ptr<Operations> history;
  bool dieWhenRunning = false;
  bool dieAfterCopy = false;  // killed once a move made as a copy has its copies, before their removal
  void SaveProgressNow(const OpModelPtr& op) override {
    history->SaveProgressNow(op);
    if (!dieAfterCopy) return;
    history->store().flush();
    ::kill(::getpid(), SIGKILL);
  }
  void UpdateOpStatus(const OpModelPtr& op, qint64 status) override {
    if (dieWhenRunning && status == kOpStatusRunning) {
      history->store().flush();
      ::kill(::getpid(), SIGKILL);
    }
    history->UpdateOpStatus(op, status);
  }
  void UpdatePartiaCount(const OpModelPtr& op, qint64 count) override { history->UpdatePartiaCount(op, count); }
  void Revert(const OpModelPtr& op) override { op->Revert(); }
};

// The account and its history kept under `root`, so a second process finds both again.
struct Program : StoredProgram {
  std::shared_ptr<RecordingNeighbours> sync = std::make_shared<RecordingNeighbours>();
  std::shared_ptr<CrashingNeighbours> ops = std::make_shared<CrashingNeighbours>();

  bool trim = false;  // the Dovecot without MOVE and UIDPLUS

  // `connect` false: the account loads what it stored and reaches no server.
  bool start(const QString& root, bool dieWhenRunning, int user = kUser, bool connect = true) {
    openHistory(root);
    ops->history = history;
    ops->dieWhenRunning = dieWhenRunning;
    if (!openAccount(user, ImapAccountObject::Neighbours{sync, ops}, trim ? accountstest::Instance::Trim : accountstest::Instance::Main))
      return false;
    return !connect || StoredProgram::connect();
  }
};

}  // namespace

// Run only as the child of the test below.
TEST(OpsCrash, DISABLED_ChildRecordsAMoveAndIsKilledBeforeTheServerStep) {
  const QString root = qEnvironmentVariable(kRootVariable);
  ASSERT_FALSE(root.isEmpty());
  const int user = qEnvironmentVariableIsSet(kUserVariable) ? qEnvironmentVariableIntValue(kUserVariable) : kUser;
  const int count = qEnvironmentVariableIsSet(kCountVariable) ? qEnvironmentVariableIntValue(kCountVariable) : kCount;
  Program p;
  ASSERT_TRUE(p.start(root, true, user));
  ASSERT_TRUE(p.waitFor([&] { return p.account->backend()->sync().AllFetched(); }));
  const FolderPtr inbox = p.account->isFolderPresentName(QStringLiteral("INBOX"));
  const FolderPtr archive = p.account->isFolderPresentName(QStringLiteral("Archive"));
  ASSERT_TRUE(inbox && archive && inbox->Countx() == quint64(count));
  p.history->accountOperations(p.account)->MoveMessages(inbox->Messages(), inbox, archive, false);
  p.waitFor([] { return false; }, 30);  // the kill comes first
  FAIL() << "the server step never started";
}

TEST(OpsCrash, AKillBetweenTheLocalAndTheServerStepLeavesEveryMessageOnceAfterTheRestart) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(kUser);
  ASSERT_TRUE(admin->createFolder(QStringLiteral("Archive")).ok());
  appendNumbered(*admin, QStringLiteral("INBOX"), kCount, QStringLiteral("crash"));
  QTemporaryDir root;

  ASSERT_NO_FATAL_FAILURE(runKilledChild(root.path(), kUser, kCount));
  EXPECT_EQ(serverSubjects(*imapSession(kUser), QStringLiteral("Archive")), QStringList{}) << "killed before the server step";

  // The restart: the history first, then the account.
  Program p;
  ASSERT_TRUE(p.start(root.path(), false));
  ASSERT_EQ(p.history->numberOfRows(), 1);
  const OpModelPtr move = p.history->recordAtRow(0);
  EXPECT_EQ(move->status(), kOpStatusScheduled) << "a record killed pending is redone";
  ASSERT_EQ(move->opFolderMessages().size(), 1);
  EXPECT_TRUE(move->folder() && move->folderTo());
  EXPECT_TRUE(move->opFolderMessages().first()->folder());
  EXPECT_EQ(move->uids().size(), kCount) << "every message found again after the restart";
  p.history->RedoOperations(p.account);
  ASSERT_TRUE(p.waitFor([&] { return move->status() == kOpStatusCompleted; }));
  QStringList expected;
  for (int i = 1; i <= kCount; ++i) expected << QStringLiteral("crash %1").arg(i);
  expected.sort();
  // A session of its own: the first one's view of the folders is from before.
  auto fresh = imapSession(kUser);
  EXPECT_EQ(serverSubjects(*fresh, QStringLiteral("Archive")), expected);
  EXPECT_EQ(serverSubjects(*fresh, QStringLiteral("INBOX")), QStringList{});

  EXPECT_EQ(p.history->numberOfRows(), 1) << "the same record, no new one";
}

// A move's local step and its server step are stored in the messages' rows: a restart that
// reaches no server shows them where they went, not where they were.
TEST(OpsCrash, AMoveIsStoredSoARestartWithoutTheServerShowsTheMessagesWhereTheyWent) {
  SKYLARK_REQUIRE_SERVERS();
  constexpr int kStoredUser = 95;  // a mailbox no other test uses: tests run side by side
  auto admin = freshMailbox(kStoredUser);
  ASSERT_TRUE(admin->createFolder(QStringLiteral("Archive")).ok());
  appendNumbered(*admin, QStringLiteral("INBOX"), 5, QStringLiteral("stored"));
  QTemporaryDir root;
  {
    Program p;
    ASSERT_TRUE(p.start(root.path(), false, kStoredUser));
    ASSERT_TRUE(p.waitFor([&] { return p.account->backend()->sync().AllFetched(); }));
    const FolderPtr inbox = p.account->isFolderPresentName(QStringLiteral("INBOX"));
    const FolderPtr archive = p.account->isFolderPresentName(QStringLiteral("Archive"));
    ASSERT_TRUE(inbox && archive && inbox->Countx() == 5u);
    p.history->accountOperations(p.account)->MoveMessages(inbox->Messages(), inbox, archive, false);
    const OpModelPtr move = p.history->recordAtRow(0);
    ASSERT_TRUE(move);
    ASSERT_TRUE(p.waitFor([&] { return move->status() == kOpStatusCompleted; }));
    EXPECT_EQ(serverSubjects(*admin, QStringLiteral("Archive")).size(), 5);
    p.account->queueManageMessages()->sync([] {});  // the rows' writes queued so far
  }
  Program again;
  ASSERT_TRUE(again.start(root.path(), false, kStoredUser, false));
  const FolderPtr inbox = again.account->isFolderPresentName(QStringLiteral("INBOX"));
  const FolderPtr archive = again.account->isFolderPresentName(QStringLiteral("Archive"));
  ASSERT_TRUE(inbox && archive);
  EXPECT_EQ(inbox->Countx(), 0u);
  EXPECT_EQ(archive->Countx(), 5u);
  for (const LightModelPtr& m : archive->Messages()) EXPECT_GT(m->UidForFolderId(archive->rowid()), 0) << "the server's uid, not a placeholder";
}

// After a kill between the local and the server step the next start finds the messages in the
// Inbox again (the server still holds them there) beside the move's placeholders in Archive.
// Taking them out of the Inbox as if Archive held them is refused, nothing deleted; archiving them
// again moves them: each in Archive on the server, once, none lost.
TEST(OpsCrash, AfterAKillTheMessagesAreArchivedAgainNeverJustTakenOutOfTheInbox) {
  SKYLARK_REQUIRE_SERVERS();
  constexpr int kAgainUser = 155;  // a mailbox no other test uses
  constexpr int kAgainCount = 3;
  auto admin = freshMailbox(kAgainUser);
  ASSERT_TRUE(admin->createFolder(QStringLiteral("Archive")).ok());
  appendNumbered(*admin, QStringLiteral("INBOX"), kAgainCount, QStringLiteral("again"));
  QTemporaryDir root;
  ASSERT_NO_FATAL_FAILURE(runKilledChild(root.path(), kAgainUser, kAgainCount));

  Program p;
  ASSERT_TRUE(p.start(root.path(), false, kAgainUser));
  ASSERT_TRUE(p.waitFor([&] { return p.account->backend()->sync().AllFetched(); }));
  const FolderPtr inbox = p.account->isFolderPresentName(QStringLiteral("INBOX"));
  const FolderPtr archive = p.account->isFolderPresentName(QStringLiteral("Archive"));
  ASSERT_TRUE(inbox && archive);
  ASSERT_TRUE(p.waitFor([&] { return inbox->Countx() == quint64(kAgainCount); })) << "found again in the Inbox";
  const QList<LightModelPtr> messages = inbox->Messages();
  const auto ops = p.history->accountOperations(p.account);
  QStringList expected;
  for (int i = 1; i <= kAgainCount; ++i) expected << QStringLiteral("again %1").arg(i);
  expected.sort();

  // What the archive command does with a message Archive holds already.
  const OpModelPtr removal = ops->DeleteMessagesToFolderOp(messages, inbox, false);
  ASSERT_TRUE(removal);
  ASSERT_TRUE(p.waitFor([&] { return removal->status() == kOpStatusFailed || removal->status() == kOpStatusCancelled; }));
  EXPECT_EQ(serverSubjects(*imapSession(kAgainUser), QStringLiteral("INBOX")), expected) << "nothing deleted";
  ASSERT_TRUE(p.waitFor([&] {
    for (const LightModelPtr& m : messages)
      if (m->UidForFolderId(inbox->rowid()) < 1) return false;
    return true;
  })) << "back in the Inbox";

  const OpModelPtr move = ops->MoveMessagesToFolderOp(messages, inbox, archive, false);
  ASSERT_TRUE(move) << "a placeholder in Archive is no copy: the move is made";
  ASSERT_TRUE(p.waitFor([&] { return move->status() == kOpStatusCompleted; }));
  auto fresh = imapSession(kAgainUser);
  EXPECT_EQ(serverSubjects(*fresh, QStringLiteral("Archive")), expected) << "each once";
  EXPECT_EQ(serverSubjects(*fresh, QStringLiteral("INBOX")), QStringList{});
}

// ---- A move made as a copy (a server without MOVE or UIDPLUS) killed between its two steps ----

namespace {

constexpr int kCopyMoveUser = 242;  // a mailbox no other test uses
const QString kTrimArchive = QStringLiteral("INBOX.Archive");

std::unique_ptr<MCOIMAPSession> trimSession(int user) { return imapSession(user, TestServers::get().imapTrim); }

// The trimmed server's mailbox of `user` with its INBOX alone, emptied.
std::unique_ptr<MCOIMAPSession> freshTrimMailbox(int user) {
  auto s = trimSession(user);
  std::vector<MCOIMAPFolder> folders;
  if (s->fetchAllFolders(QString(), &folders).ok()) {
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.path.size() > b.path.size(); });
    for (const auto& f : folders) {
      if (f.path.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) != 0) {
        EXPECT_TRUE(s->deleteFolder(f.path).ok());
      }
    }
  }
  uint32_t count = 0;
  if (s->messageCount(QStringLiteral("INBOX"), &count).ok() && count > 0) {
    EXPECT_TRUE(s->storeFlags(QStringLiteral("INBOX"), MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)),
                              MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted).ok());
    EXPECT_TRUE(s->expunge(QStringLiteral("INBOX")).ok());
  }
  return s;
}

FolderPtr trimFolder(const std::shared_ptr<ImapAccountObject>& account, const QString& path) {
  if (FolderPtr f = account->isFolderPresentName(path)) return f;
  return account->isFolderPresentName(path.mid(path.lastIndexOf(QLatin1Char('.')) + 1));
}

}  // namespace

// Run only as the child of the test below: the move's copies are made, and it is killed before
// they leave the Inbox.
TEST(OpsCrash, DISABLED_ChildMovesAsACopyAndIsKilledBeforeTheRemoval) {
  const QString root = qEnvironmentVariable(kRootVariable);
  ASSERT_FALSE(root.isEmpty());
  Program p;
  p.trim = true;
  p.ops->dieAfterCopy = true;
  ASSERT_TRUE(p.start(root, false, kCopyMoveUser));
  ASSERT_TRUE(p.waitFor([&] { return p.account->backend()->sync().AllFetched(); }));
  const FolderPtr inbox = p.account->isFolderPresentName(QStringLiteral("INBOX"));
  const FolderPtr archive = trimFolder(p.account, kTrimArchive);
  ASSERT_TRUE(inbox && archive);
  QList<LightModelPtr> moving;
  ASSERT_TRUE(p.waitFor([&] {
    moving.clear();
    for (const LightModelPtr& m : inbox->Messages())
      if (m->subjectString().startsWith(QStringLiteral("moved"))) moving << m;
    return moving.size() == 2;
  }));
  p.history->accountOperations(p.account)->MoveMessages(moving, inbox, archive, false);
  p.waitFor([] { return false; }, 30);  // the kill comes first
  FAIL() << "the move's copy was never made";
}

// The restart's replay finds the copies in the target and does not copy again; it takes the
// messages out of the Inbox without expunging another message marked deleted there, which a
// plain EXPUNGE would take too: that one stays, and the moved ones stay marked deleted.
TEST(OpsCrash, AMoveKilledBetweenItsCopyAndItsExpungeCopiesOnceAndKeepsAnotherDeletedMessage) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshTrimMailbox(kCopyMoveUser);
  ASSERT_TRUE(admin->createFolder(kTrimArchive).ok());
  ASSERT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), imapTestMessage(QStringLiteral("kept deleted")),
                                   MCOMessageFlagDeleted, nullptr).ok());
  appendNumbered(*admin, QStringLiteral("INBOX"), 2, QStringLiteral("moved"));
  QTemporaryDir root;
  ASSERT_NO_FATAL_FAILURE(runKilledChild(root.path(), kCopyMoveUser, 2, "OpsCrash.DISABLED_ChildMovesAsACopyAndIsKilledBeforeTheRemoval"));
  EXPECT_EQ(serverSubjects(*trimSession(kCopyMoveUser), kTrimArchive), numbered(QStringLiteral("moved"), 2))
      << "killed after the copy";

  Program p;
  p.trim = true;
  ASSERT_TRUE(p.start(root.path(), false, kCopyMoveUser));
  ASSERT_EQ(p.history->numberOfRows(), 1);
  const OpModelPtr move = p.history->recordAtRow(0);
  EXPECT_EQ(move->status(), kOpStatusScheduled) << "a record killed running is redone";
  p.history->RedoOperations(p.account);
  ASSERT_TRUE(p.waitFor([&] { return move->status() == kOpStatusCompleted; }));
  auto fresh = trimSession(kCopyMoveUser);
  EXPECT_EQ(serverSubjects(*fresh, kTrimArchive), numbered(QStringLiteral("moved"), 2)) << "each copied once";
  const QStringList inbox = serverSubjects(*fresh, QStringLiteral("INBOX"));
  EXPECT_TRUE(inbox.contains(QStringLiteral("kept deleted"))) << "another message marked deleted was expunged";
  MCOIndexSet notDeleted;
  ASSERT_TRUE(fresh->searchNotDeleted(QStringLiteral("INBOX"), 1, UINT32_MAX, &notDeleted).ok());
  EXPECT_EQ(notDeleted.count(), 0u) << "the moved messages are marked deleted in the Inbox";
}
