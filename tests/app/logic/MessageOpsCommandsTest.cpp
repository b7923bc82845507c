// The controller's commands that need no server: muting and unmuting a conversation, taking
// messages' notifications off the screen, hiding a folder, discarding local messages, the
// remove-label command by folder kind and Trash in the Sending folder. Then a full
// synchronisation of a folder against Dovecot, the program's way.
#include "support/InstallKeyForTesting.h"
#include "app/logic/MessageOpsCommands.h"

#include <QTemporaryDir>

#include "LogicImapAccount.h"
#include "LogicTestSupport.h"
#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/SLQueue.h"
#include "backends/imap/ImapContentFixture.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "platform/foundation/MainQueue.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "ops/OfflineFolders.h"

namespace skylark {
namespace {

constexpr int kFullSyncUser = 12;

class RecordingList final : public OpsListPort {
 public:
  FolderPtr shown;
  QList<LightModelPtr> removed;
  int reloads = 0;
  FolderPtr GetRealSelectedFolderForAccount(const std::shared_ptr<AccountModel>&) override { return shown; }
  void RemoveLayoutMessages(const QList<LightModelPtr>& records) override { removed += records; }
  void ReloadMessages(const QList<LightModelPtr>&) override { ++reloads; }
};

class FakeCenter final : public UserNotificationCenter {
 public:
  QList<DeliveredNotification> shown;
  QList<uint> withdrawn;
  QList<DeliveredNotification> delivered() const override { return shown; }
  void withdraw(uint id) override { withdrawn << id; }
};

class FakeOutbox final : public OutboxStore {
 public:
  QList<std::pair<QList<LightModelPtr>, qint64>> sendings;
  bool AddLocal(const LightModelPtr&) override { return false; }
  bool UpdateLocal(const LightModelPtr&) override { return false; }
  std::optional<QVariantMap> ExtendLocal(const LightModel&) override { return std::nullopt; }
  bool UpdateLocalSending(const QList<LightModelPtr>& list, qint64 sending) override {
    sendings.append({list, sending});
    return true;
  }
};

class FakeSending final : public SendingQueuePart {
 public:
  QList<LightModelPtr> stopped;
  Error refusal;  // answered for every message
  Error EmptySend(const QList<LightModelPtr>& messages) override {
    stopped += messages;
    return refusal;
  }
};

// One offline account with an Inbox, an Archive, Starred, Trash, a label and the local Muted
// folder; the commands over its operations, with recording ports.
struct Commands : ::testing::Test {
  logictest::Bench bench;
  QTemporaryDir dir;
  std::shared_ptr<RecordingList> list = std::make_shared<RecordingList>();
  std::shared_ptr<Operations> history;
  AccountModelPtr account = accountstest::newAccount(QStringLiteral("commands@example.org"));
  FolderPtr inbox, archive, starred, trash, label, muted, sending, shown;
  std::shared_ptr<FakeCenter> center = std::make_shared<FakeCenter>();
  std::shared_ptr<FakeOutbox> outbox = std::make_shared<FakeOutbox>();
  std::shared_ptr<FakeSending> sendingQueue = std::make_shared<FakeSending>();
  QList<LightModelPtr> selection;
  int selectionAsked = 0, layouts = 0;
  qint64 nextRow = 1, nextUid = 1;
  std::unique_ptr<MessageOpsCommands> commands;

  void SetUp() override {
    auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
    history = Operations::create(db, UndoStack::create(), list);
    history->Initialize();
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
    bench.start();
    ASSERT_TRUE(bench.logic->accounts()->AddModel(account));
    inbox = addOfflineFolder(account, 10, kFolderInbox, "INBOX");
    archive = addOfflineFolder(account, 11, kFolderArchive, "Archive");
    starred = addOfflineFolder(account, 12, kFolderStarred, "Starred");
    trash = addOfflineFolder(account, 13, kFolderTrash, "Trash");
    label = addOfflineFolder(account, 14, 0, "Projects");
    muted = addOfflineFolder(account, 15, kFolderMute, "Muted");
    muted->setLocalTag(true);  // as the account makes it: it lives in the local store only
    sending = addOfflineFolder(account, 16, kFolderSending, "Sending");
    shown = inbox;

    MessageOpsCommands::Ports p;
    p.history = [this] { return history; };
    p.registry = [this] { return bench.logic->accounts(); };
    p.selectedFolder = [this] { return shown; };
    p.selection = [this](bool) {
      ++selectionAsked;
      return selection;
    };
    p.notifications = [this] { return center; };
    p.outbox = [this] { return outbox; };
    p.themeLayoutChanged = [this] { ++layouts; };
    p.sending = sendingQueue;
    commands = std::make_unique<MessageOpsCommands>(std::move(p));
  }
  void TearDown() override { history->store().flush(); }

  LightModelPtr message(const QList<FolderPtr>& in, qint64 thread = 7) {
    LightModelPtr m = LightModel::initWithAccount(account);
    m->setRowid(nextRow++);
    m->setThreadid(thread);
    for (const FolderPtr& f : in) {
      const qint64 uid = nextUid++;
      m->InsertFolderEntry({f->rowid(), uid, kFlagSeen});
      f->AddMessagesWithUids({{uid, m}});
    }
    return m;
  }
};

TEST_F(Commands, MuteSwitchMutesAConversationOfTheInboxAndArchivesItThenUnmutesIt) {
  const QList<LightModelPtr> conversation{message({inbox}), message({inbox})};
  selection = conversation;
  EXPECT_EQ(MessageOpsCommands::canMute(conversation), 0);

  commands->MuteSwitch(conversation);
  for (const LightModelPtr& m : conversation) EXPECT_TRUE(m->isMute()) << "filed under Muted";
  EXPECT_GT(muted->Countx(), 0u);
  EXPECT_GT(selectionAsked, 0) << "the selection is archived as Archive does";
  for (const LightModelPtr& m : conversation) {
    EXPECT_FALSE(m->ExistForFolder(inbox));
    EXPECT_TRUE(m->ExistForFolder(archive));
  }
  EXPECT_EQ(MessageOpsCommands::canMute(conversation), 1);

  // Unmuting while Muted is on screen takes the messages out of the list too.
  shown = muted;
  commands->MuteSwitch(conversation);
  for (const LightModelPtr& m : conversation) EXPECT_FALSE(m->isMute());
  EXPECT_EQ(list->removed, conversation);
}

// Archive on a message Archive already holds only takes it out of the Inbox; one whose Archive
// entry is a placeholder (a move cut short before the server answered) is moved again: taken
// out of the Inbox alone, the server would keep it nowhere.
TEST_F(Commands, ArchiveTakesOutOfTheInboxOnlyWhatTheServerConfirmedInArchive) {
  const struct {
    const char* what;
    qint64 archiveUid;
    qint64 recorded;
  } cases[] = {{"confirmed in Archive", 500, kOpTypeRemove}, {"a placeholder in Archive", -1, kOpTypeMove}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LightModelPtr m = message({inbox});
    m->InsertFolderEntry({archive->rowid(), c.archiveUid == -1 ? -m->rowid() : c.archiveUid, kFlagSeen});
    const int before = history->numberOfRows();
    commands->ArchiveMessages({m}, true);
    ASSERT_EQ(history->numberOfRows(), before + 1);
    EXPECT_EQ(history->recordAtRow(0)->opType(), c.recorded);
  }
}

// A companion's archive names the folder the message was listed in; what the window shows does
// not matter, and a message that is not there stays where it is.
TEST_F(Commands, ArchiveFromAStandardFolderIgnoresTheFolderOnScreen) {
  shown = trash;
  const LightModelPtr listed = message({inbox});
  const LightModelPtr elsewhere = message({label});
  EXPECT_EQ(commands->ArchiveMessagesFromStandardFolder({listed, elsewhere}, 0), 1);
  EXPECT_FALSE(listed->ExistForFolder(inbox));
  EXPECT_TRUE(listed->ExistForFolder(archive));
  EXPECT_TRUE(elsewhere->ExistForFolder(label));
  EXPECT_FALSE(elsewhere->ExistForFolder(archive));
  EXPECT_EQ(commands->ArchiveMessagesFromStandardFolder({elsewhere}, kFolderInbox), 0);
}

TEST_F(Commands, NothingIsMutedOutsideOneConversationOfTheInbox) {
  struct Case {
    const char* what;
    QList<LightModelPtr> messages;
  };
  const Case cases[] = {
      {"two conversations", {message({inbox}, 7), message({inbox}, 8)}},
      {"no conversation", {message({inbox}, 0)}},
      {"not in the Inbox", {message({label})}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MessageOpsCommands::canMute(c.messages), 2);
    commands->MuteSwitch(c.messages);
    commands->Mute(c.messages, true);
    for (const LightModelPtr& m : c.messages) EXPECT_FALSE(m->isMute());
  }
  EXPECT_EQ(selectionAsked, 0) << "nothing archived";
}

TEST_F(Commands, OnlyTheNotificationsOfTheGivenMessagesAreWithdrawn) {
  const LightModelPtr a = message({inbox}), b = message({inbox});
  auto info = [](qint64 idx, qint64 accid) { return QVariantMap{{"idx", idx}, {"accid", accid}}; };
  const qint64 own = account->rowid();
  center->shown = {{1, info(a->rowid(), own)},
                   {2, info(b->rowid(), own)},
                   {3, info(a->rowid(), own + 1)},             // the same row id in another account
                   {4, QVariantMap{{"idx", a->rowid()}}},  // without its account
                   {5, {}}};
  commands->RemoveNotificationsForMessages({a});
  EXPECT_EQ(center->withdrawn, QList<uint>{1});

  // Marking read withdraws them; marking unread leaves them.
  center->withdrawn.clear();
  commands->MarkMessagesProxy({b}, 1);
  EXPECT_TRUE(center->withdrawn.isEmpty());
  commands->MarkMessagesProxy({b}, 2);
  EXPECT_EQ(center->withdrawn, QList<uint>{2});
}

// A sent reply marks its answered message replied in every server folder it lies in, as one
// recorded operation; a second report of the same sending marks nothing again.
TEST_F(Commands, TheAnsweredMessageIsMarkedRepliedOnce) {
  const LightModelPtr answered = message({inbox, label});
  const auto answeredIn = [&](const FolderPtr& f) { return (answered->flagsforFolder(f) & kFlagAnswered) != 0; };
  EXPECT_FALSE(answeredIn(inbox));
  commands->MarkAnswered(answered);
  history->accountOperations(account)->flushMarks();
  EXPECT_TRUE(answeredIn(inbox));
  EXPECT_TRUE(answeredIn(label));
  EXPECT_TRUE(answered->flagsforFolder(inbox) & kFlagSeen) << "the other flags stay";
  EXPECT_EQ(list->reloads, 1) << "one operation";
  commands->MarkAnswered(answered);
  history->accountOperations(account)->flushMarks();
  EXPECT_EQ(list->reloads, 1) << "marked already: no second operation";
  commands->MarkAnswered(nullptr);
}

// Mark as Read and Mark as Unread go on the undo stack under their names; Undo marks the same
// messages back and leaves the redo under the same name. Reading a message marks it read with
// nothing to undo, and so do the other marks.
TEST_F(Commands, ReadAndUnreadMarksAreUndoneAndReadingIsNot) {
  const LightModelPtr read = message({inbox, label});
  const LightModelPtr alsoRead = message({inbox});
  const auto unread = [&](const LightModelPtr& m) { return m->isUnread(inbox); };
  const auto stack = history->undoStack();
  commands->MarkMessagesProxy({read, alsoRead}, 1);
  history->accountOperations(account)->flushMarks();
  ASSERT_TRUE(unread(read) && unread(alsoRead));
  ASSERT_TRUE(commands->canUndo());
  EXPECT_EQ(commands->undoMenuTitle(), QStringLiteral("Undo Mark as Unread"));
  ASSERT_TRUE(commands->Undo());
  history->accountOperations(account)->flushMarks();
  EXPECT_FALSE(unread(read));
  EXPECT_FALSE(unread(alsoRead));
  EXPECT_FALSE(commands->canUndo());
  ASSERT_TRUE(commands->canRedo());
  EXPECT_EQ(commands->redoMenuTitle(), QStringLiteral("Redo Mark as Unread"));

  // Only the messages the mark changed are taken back.
  commands->MarkMessagesProxy({alsoRead}, 1);
  history->accountOperations(account)->flushMarks();
  commands->MarkMessagesProxy({read, alsoRead}, 2);
  history->accountOperations(account)->flushMarks();
  EXPECT_EQ(commands->undoMenuTitle(), QStringLiteral("Undo Mark as Read"));
  EXPECT_EQ(stack->undoCount(), 2);
  EXPECT_EQ(stack->undoRecords().last()->messages(), QList<LightModelPtr>{alsoRead});

  // Reading, starring: nothing more to undo.
  commands->MarkMessagesProxy({alsoRead}, 1);
  history->accountOperations(account)->flushMarks();
  const qsizetype before = stack->undoCount();
  commands->MarkAsReadMessagesOneWay({alsoRead});
  commands->MarkMessagesProxy({read}, 3);
  history->accountOperations(account)->flushMarks();
  EXPECT_FALSE(unread(alsoRead));
  EXPECT_EQ(stack->undoCount(), before);
}

// The replied mark says when it is recorded, so that the reply's row may go then: by then the
// history's table on disk holds the mark's record (read over a connection of its own, from the
// callback), and the answered message's row holds the flag. A mark already set is told at once,
// with no second record; so is a message that is gone.
TEST_F(Commands, TheRepliedMarkTellsOnceItsRecordIsOnDisk) {
  const LightModelPtr answered = message({inbox});
  std::atomic<int> told{0};
  std::atomic<qsizetype> onDisk{-1};
  const QString folder = dir.path();
  auto peek = [folder] {
    auto other = DbQuill::initWithName(QStringLiteral("Local"), folder, false);
    const qsizetype n = other->Select(QStringLiteral("select idx from %1 where opType = ?").arg(StoreSchema::kOperation), {kOpTypeMark}).size();
    (void)other->CloseDb();
    return n;
  };
  commands->MarkAnswered(answered, [&] {
    onDisk = peek();
    ++told;
  });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return told.load() == 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(onDisk.load(), 1) << "the mark's record committed before it is told";
  EXPECT_TRUE(answered->flagsforFolder(inbox) & kFlagAnswered);

  commands->MarkAnswered(answered, [&] { ++told; });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return told.load() == 2; }, std::chrono::seconds(10)));
  commands->MarkAnswered(nullptr, [&] { ++told; });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return told.load() == 3; }, std::chrono::seconds(10)));
  history->store().flush();
  EXPECT_EQ(peek(), 1) << "marked once";
  EXPECT_EQ(told.load(), 3) << "each told once";
}

TEST_F(Commands, HidingAFolderMarksItAndLaysTheThemeOutAgain) {
  commands->HideFolder(label, true);
  EXPECT_TRUE(label->hided());
  EXPECT_EQ(layouts, 1);
  commands->HideFolder(label, false);
  EXPECT_FALSE(label->hided());
  EXPECT_EQ(layouts, 2);
}

TEST_F(Commands, OnlyLocallyComposedMessagesAreDiscarded) {
  const LightModelPtr server = message({inbox});
  const LightModelPtr draft = LightModel::initWithAccount(account);
  draft->setRowid(900);
  draft->setIsLocal(true);
  commands->DeleteLocalMessages({server});
  EXPECT_TRUE(outbox->sendings.isEmpty()) << "nothing local: the store is not called";
  commands->DeleteLocalMessages({server, draft});
  ASSERT_EQ(outbox->sendings.size(), 1);
  EXPECT_EQ(outbox->sendings[0].first, QList<LightModelPtr>{draft});
  EXPECT_EQ(outbox->sendings[0].second, 6);
}

TEST_F(Commands, TrashInTheSendingFolderStopsTheSendingAndMovesNothing) {
  const LightModelPtr m = message({sending});
  shown = sending;
  commands->TrashMessages({m});
  EXPECT_EQ(sendingQueue->stopped, QList<LightModelPtr>{m});
  EXPECT_FALSE(m->ExistForFolder(trash));
}

TEST_F(Commands, WhatTheSendingQueueCannotTakeOutOfSendingIsToldToTheUser) {
  const std::shared_ptr<const AccountServices> before = AccountServices::shared();
  QStringList told;
  AccountServices services = *before;
  services.postError = [&](const QString& text) { told << text; };
  AccountServices::install(skylark::testing::installKeyForTesting(), services);
  const LightModelPtr m = message({sending});
  shown = sending;
  sendingQueue->refusal = Error(kSkylarkErrorDomain, 1, QStringLiteral("Too late: the message was handed to the server"));
  commands->TrashMessages({m});
  EXPECT_EQ(told, QStringList{QStringLiteral("Too late: the message was handed to the server")});
  // Without a queue at all the messages stay too, and the user reads why.
  EXPECT_FALSE(NoSendingQueue().EmptySend({m}).ok());
  EXPECT_TRUE(NoSendingQueue().EmptySend({}).ok());
  AccountServices::install(skylark::testing::installKeyForTesting(), *before);
  EXPECT_FALSE(m->ExistForFolder(trash));
}

TEST_F(Commands, RemoveLabelActsByTheFolderShown) {
  struct Case {
    const char* what;
    FolderPtr folder;
    std::function<bool(const LightModelPtr&)> done;
  };
  const Case cases[] = {
      {"Inbox: archived", inbox, [&](const LightModelPtr& m) { return !m->ExistForFolder(inbox) && m->ExistForFolder(archive); }},
      {"Trash: back to the Inbox", trash, [&](const LightModelPtr& m) { return !m->ExistForFolder(trash) && m->ExistForFolder(inbox); }},
      {"a label: out of it", label, [&](const LightModelPtr& m) { return !m->ExistForFolder(label) && m->ExistForFolder(inbox); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LightModelPtr m = c.folder == inbox ? message({inbox}) : message({c.folder, inbox});
    selection = {m};
    shown = list->shown = c.folder;
    commands->YFucntionFuzzy();
    EXPECT_TRUE(c.done(m));
  }
}

// The full synchronisation of a folder goes to the account's pool at low priority, with the
// pool's mark set until it ends; the folder then holds what the server holds.
TEST(FullSynch, AFolderIsCheckedInFullWithThePoolMarkedUntilItEnds) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = testing::freshMailbox(kFullSyncUser);
  ASSERT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), testing::richMessage("first", "full-1@example.org"), 0, nullptr).ok());

  logictest::Bench bench;
  logictest::LiveImapAccount live(bench, kFullSyncUser);
  ASSERT_TRUE(live.started);
  const AccountModelPtr account = live.account;
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_TRUE(inbox);
  ASSERT_TRUE(account->connQueue());
  ASSERT_EQ(inbox->Countx(), 1u);
  // A message the account has not seen yet.
  ASSERT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), testing::richMessage("second", "full-2@example.org"), 0, nullptr).ok());

  bench.logic->messageOps().FullSynchFolder(inbox);
  EXPECT_TRUE(account->connQueue()->fullSynching()) << "marked from the request on";
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !account->connQueue()->fullSynching(); }, std::chrono::seconds(60)))
      << "the mark never came off";
  EXPECT_EQ(inbox->Countx(), 2u) << "the folder holds what the server holds";
}

}  // namespace
}  // namespace skylark
