// The program's object graph built as main builds it (the delegate's launch, offscreen, on a data
// folder of its own), with an IMAP account on the loopback Dovecot: new unread mail reaches the
// desktop's notification service (a fake on a private bus), its body is fetched ahead, and every
// neighbour of the accounts is either connected or a named stand-in; and a conversation archived
// and undone through the operation history.
#include "AppTestHome.h"
#include "AppTestMailbox.h"
#include "AppTestWindows.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/ConnectionQueue.h"
#include "accounts/ConnectionTestSupport.h"
#include "accounts/DesktopNotifications.h"
#include "accounts/NewMailNotifier.h"
#include "send/OutboxRedoSink.h"
#include "app/life/AppDelegate.h"
#include "app/window/AppLogic.h"
#include "app/outbox/AppOutbox.h"
#include "app/window/ListAccountNeighbour.h"
#include "app/window/SidebarWiring.h"
#include "app/services/AppPluginHooks.h"
#include "app/services/SenderPictures.h"
#include "app/logic/UrlCommands.h"
#include "send/LocalController.h"
#include "platform/ui/KWindow.h"
#include "app/logic/AccountWiring.h"
#include "app/logic/RulesNeighbour.h"
#include "app/logic/OperationsWiring.h"
#include "app/logic/RecordServices.h"
#include "model/LightMiniModel.h"
#include "ops/Operations.h"
#include "app/logic/MessageOpsCommands.h"
#include "app/window/ListAccountNeighbour.h"
#include "backends/imap/ImapAccountBackend.h"
#include "backends/imap/ImapAccountObject.h"
#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "ui/list/MessageListController.h"
#include "contacts/store/AddressStore.h"
#include "model/AddressModel.h"
#include "model/FolderModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RecordedFaults.h"
#include "platform/mail/ImapTestSupport.h"
#include "support/FakeNotificationServer.h"
#include "support/PrivateBus.h"
#include "support/TestServers.h"
#include "ui/sidebar/SidebarLogic.h"
#include "ops/HistorySpamMover.h"
#include "scripting/BogofilterSpam.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::imapSession;
using testing::imapTestMessage;

constexpr int kUser = 51;  // a mailbox no other test uses: suites run side by side
constexpr int kUndoUser = 17;
constexpr int kLookupUser = 134;

// Runs the main thread's work until `done` holds; false after the limit.
// The account added as the set-up adds one and started as the start-up starts it; its inbox once
// the first round ended with `count` messages there, else none.
FolderPtr startAccount(AppLogic& logic, const AccountModelPtr& account, quint64 count) {
  if (!logic.accounts()->AddModel(account) || !account->CreateAccount() || !account->OpenStore().ok()) return nullptr;
  AccountServices::shared()->connections->LoadConnection(account);
  FolderPtr inbox;
  const bool started = testing::pump([&] {
    inbox = account->GetStandardFolder(kFolderInbox);
    return inbox && inbox->Countx() == count && !account->settings().firstRound;
  });
  return started ? inbox : nullptr;
}

// The user's INBOX emptied, with `count` messages.
std::unique_ptr<MCOIMAPSession> mailbox(int count) {
  auto admin = imapSession(kUser);
  uint32_t n = 0;
  if (admin->messageCount(QStringLiteral("INBOX"), &n).ok() && n > 0) {
    EXPECT_TRUE(admin->storeFlags(QStringLiteral("INBOX"), MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)),
                                  MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted).ok());
    EXPECT_TRUE(admin->expunge(QStringLiteral("INBOX")).ok());
  }
  for (int i = 0; i < count; ++i) {
    uint32_t uid = 0;
    EXPECT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), imapTestMessage(QStringLiteral("Before %1").arg(i)), 0, &uid).ok());
  }
  return admin;
}

TEST(AppWiring, NewMailReachesTheNotifierItsBodyIsFetchedAndNoNeighbourIsASilentDefault) {
  SKYLARK_REQUIRE_SERVERS();
  // The notification server is a fake on the session the suite runs under (scripts/with-keyring's
  // private one, with its Secret Service), where the program's desktop connections go.
  testing::PrivateNotificationBus bus;
  QString why;
  if (!bus.start(&why, qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"))) {
    if (qEnvironmentVariableIsSet("CI")) FAIL() << why.toStdString();
    GTEST_SKIP() << why.toStdString();
  }
  testing::FakeNotificationServer& fake = bus.server();
  testing::Home home;
  auto admin = mailbox(2);

  AppDelegate delegate({});
  int code = 0;
  ASSERT_TRUE(delegate.launch(&code)) << code;
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  ASSERT_TRUE(logic);

  // ---- What is connected, and what is a named stand-in ----
  const std::shared_ptr<AccountWiring> wiring = logic->accountWiring();
  ASSERT_TRUE(wiring);
  EXPECT_EQ(wiring->unbuilt(), QStringList{});
  // The spam filter is bogofilter, the one the preferences switch; its moves are the history's.
  EXPECT_TRUE(std::dynamic_pointer_cast<BogofilterSpam>(wiring->parts().spamBridge)) << "the spam filter";
  EXPECT_EQ(logic->sharedSpam(), wiring->parts().spamBridge);
  EXPECT_TRUE(std::dynamic_pointer_cast<HistorySpamMover>(wiring->parts().spamMover)) << "the spam mover";
  EXPECT_TRUE(std::dynamic_pointer_cast<SenderPictures>(wiring->parts().pictures)) << "the sender pictures";
  // The new-mail hooks are the plug-ins' notify bridge.
  EXPECT_TRUE(std::dynamic_pointer_cast<PluginNewMailHooks>(wiring->parts().newMailHooks)) << "the new-mail hooks";
  EXPECT_TRUE(std::dynamic_pointer_cast<ListAccountNeighbour>(wiring->parts().list)) << "the message list";
  const auto rules = std::dynamic_pointer_cast<RulesNeighbour>(wiring->parts().rules);
  ASSERT_TRUE(rules) << "the rules engine";
  EXPECT_EQ(rules->engine(), logic->rulesEngine());
  const auto history = std::dynamic_pointer_cast<HistoryPart>(wiring->parts().history);
  ASSERT_TRUE(history) << "the operation history";
  EXPECT_EQ(history->history(), Operations::sharedOperations());
  EXPECT_TRUE(history->history()->ready()) << "loaded before the accounts start";
  EXPECT_TRUE(std::dynamic_pointer_cast<OutboxRedoSink>(AccountServices::shared()->redo)) << "the redo timer reaches the outbox, then the history";
  EXPECT_EQ(logic->messageLayoutControllerx(), std::static_pointer_cast<MessageLayoutController>(logic->messageList()));
  // A theme chosen reaches the list's row heights (the list is made before the preferences).
  logic->prefs()->ChangeTheme(5);
  EXPECT_EQ(logic->messageList()->HForRowM(0), 29) << "the one-line theme's rows";
  logic->prefs()->ChangeTheme(6);
  EXPECT_EQ(logic->messageList()->HForRowM(0), 86);
  EXPECT_TRUE(ConnectionQueue::sharedConnectionQueue()) << "the body prefetch runs";
  const auto services = NewMailServices::shared();
  EXPECT_TRUE(std::dynamic_pointer_cast<DesktopNotifications>(services->center)) << "the desktop's notifications";
  EXPECT_EQ(services->hooks, wiring->parts().newMailHooks);
  EXPECT_EQ(services->spam, wiring->parts().spamBridge);
  EXPECT_EQ(services->mover, wiring->parts().spamMover);
  EXPECT_EQ(typeid(*services->preferences), typeid(NewMailPreferences));

  // ---- An IMAP account, added as the set-up adds one ----
  const AccountModelPtr account = accountstest::serverAccount(kUser);
  const auto imap = std::dynamic_pointer_cast<ImapAccountObject>(account);
  ASSERT_TRUE(imap) << "IMAP accounts are made with their back end";
  const FolderPtr inbox = startAccount(*logic, account, 2);
  ASSERT_TRUE(inbox && imap->backend()) << "the first round never ended";

  // ---- New unread mail ----
  uint32_t uid = 0;
  ASSERT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), imapTestMessage(QStringLiteral("Wired news")), 0, &uid).ok());
  logic->RefreshMails(inbox);
  auto notified = [&] {
    std::lock_guard lock(fake.mutex);
    for (const auto& call : fake.calls) {
      if (call.summary.contains(QStringLiteral("Wired news")) || call.body.contains(QStringLiteral("Wired news"))) return true;
    }
    return false;
  };
  EXPECT_TRUE(testing::pump(notified)) << "the desktop was never told of the new message";
  LightModelPtr fresh;
  EXPECT_TRUE(testing::pump([&] {
    fresh = inbox->MessageForUid(uid);
    return fresh && fresh->excerptLoaded() != 0;
  })) << "the new message's body was not fetched ahead";

  // ---- The records' neighbours: the controller's selection, registry and colours ----
  const auto recordServices = std::dynamic_pointer_cast<LogicRecordServices>(ModelServices::get().application);
  ASSERT_TRUE(recordServices) << "the records' application side";
  EXPECT_EQ(std::static_pointer_cast<FolderServices>(recordServices), FolderServices::shared());
  const auto addresses = std::dynamic_pointer_cast<AddressStore>(ModelServices::get().contacts);
  ASSERT_TRUE(addresses) << "the address store";
  EXPECT_EQ(AccountServices::shared()->senders, std::static_pointer_cast<StoreSenders>(addresses)) << "the intake's sender ids";
  // The records' outbox port is the outbox's from the start, and reaches its store once open.
  ASSERT_TRUE(logic->outbox());
  EXPECT_EQ(ModelServices::get().outbox, logic->outbox()->records()) << "the outbox's port";
  EXPECT_TRUE(std::dynamic_pointer_cast<LocalController>(logic->outbox()->store())) << "the outbox's store";
  ASSERT_TRUE(fresh);
  // The synced message carries its sender's id, the one the address store gives that sender.
  EXPECT_GT(fresh->senderMailInt(), 0);
  if (const AddressPtr from = fresh->addr()) {
    EXPECT_EQ(addresses->knownSenderId(from->mail().value_or(QString())), fresh->senderMailInt());
  }
  logic->SelectFolder(inbox);  // false when it already is the selected folder
  ASSERT_TRUE(logic->selectedFolderx() && logic->selectedFolderx()->isEqualToFolderModel(inbox));
  const QList<FolderPtr> chips = fresh->FoldersFastWithoutSelected();
  EXPECT_FALSE(std::any_of(chips.begin(), chips.end(), [&](const FolderPtr& f) { return f->isEqualToFolderModel(inbox); }))
      << "a row shows no chip of the folder it is listed in";
  const LightModelPtr kept = LightMiniModel::initWithLightModel(*fresh)->LightModel();
  EXPECT_TRUE(kept && kept->rowid() == fresh->rowid()) << "a kept reference finds its message again";
  EXPECT_EQ(recordServices->GetModelForIdAll(account->rowid()), std::static_pointer_cast<ModelAccount>(account));

  delegate.applicationWillTerminate();
}

// Archiving a conversation from the inbox takes it out of the list at once and into Archive on
// the server; Edit ▸ Undo brings it back into the inbox, on the server too.
TEST(AppUndo, ArchivingAConversationAndUndoingItBringsItBackOnTheServer) {
  SKYLARK_REQUIRE_SERVERS();
  testing::Home home;
  auto admin = testing::freshInbox(kUndoUser, {QStringLiteral("INBOX"), QStringLiteral("Archive")}, 3, QStringLiteral("Plans"));

  AppDelegate delegate({});
  int code = 0;
  ASSERT_TRUE(delegate.launch(&code)) << code;
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  ASSERT_TRUE(logic);
  const auto history = Operations::sharedOperations();
  ASSERT_TRUE(history && history->ready()) << "the history loads before any account starts";

  const AccountModelPtr account = accountstest::serverAccount(kUndoUser);
  const FolderPtr inbox = startAccount(*logic, account, 3);
  ASSERT_TRUE(inbox) << "the first round never ended";
  logic->SelectFolder(inbox);  // the sidebar may have picked it already
  ASSERT_TRUE(logic->selectedFolderx() && logic->selectedFolderx()->isEqualToFolderModel(inbox));
  const QList<LightModelPtr> conversation = inbox->Messages();

  MessageOpsCommands& ops = logic->messageOps();
  // As the key gives it: in a main-queue block, where any wait for a queue ends this run.
  ASSERT_TRUE(skylark::testing::runOnMainQueue([&] { ops.ArchiveMessages(conversation); }));
  EXPECT_EQ(inbox->Countx(), 0u) << "out of the inbox at once";
  EXPECT_EQ(ops.undoMenuTitle(), QStringLiteral("Undo Move 3 messages Inbox -> Archive"));
  // The archive's own record: another (a mark as the message is read) may come above it in the
  // history, and an undo while the archive still runs cancels it rather than reverting it.
  OpModelPtr archive;
  for (const OpModelPtr& record : history->data())
    if (record->opType() == kOpTypeMove) { archive = record; break; }
  ASSERT_TRUE(archive) << "no move was recorded";
  ASSERT_TRUE(testing::pump([&] { return testing::messageCountOn(*admin, QStringLiteral("Archive")) == 3u && testing::messageCountOn(*admin, QStringLiteral("INBOX")) == 0u; }))
      << "the server never got the archive";
  ASSERT_TRUE(testing::pump([&] { return archive->status() == kOpStatusCompleted; }));

  bool undone = false;
  ASSERT_TRUE(skylark::testing::runOnMainQueue([&] { undone = ops.Undo(); }));
  ASSERT_TRUE(undone);
  EXPECT_EQ(inbox->Countx(), 3u) << "back in the inbox at once";
  EXPECT_TRUE(ops.canRedo());
  ASSERT_TRUE(testing::pump([&] { return testing::messageCountOn(*admin, QStringLiteral("INBOX")) == 3u && testing::messageCountOn(*admin, QStringLiteral("Archive")) == 0u; }))
      << "the server never got the undo";
  ASSERT_TRUE(testing::pump([&] { return history->recordAtRow(0)->status() == kOpStatusCompleted; }));
  delegate.applicationWillTerminate();
}


// Rows dropped on a sidebar folder and a "message" link find their messages by row and by
// Message-ID, which waits for the account's index and database. Given as the event loop gives
// them (a main-queue block, where a wait for a queue ends this run), they are found on a worker
// and handled on the main thread; each message ends where it was sent, on the server too.
TEST(AppMainThread, DroppedRowsAndMessageLinksAreFoundOffTheMainThread) {
  SKYLARK_REQUIRE_SERVERS();
  testing::Home home;
  auto admin = testing::freshInbox(kLookupUser, {QStringLiteral("INBOX"), QStringLiteral("Archive"), QStringLiteral("Trash")}, 3,
                                   QStringLiteral("Drop"));

  AppDelegate delegate({});
  int code = 0;
  ASSERT_TRUE(delegate.launch(&code)) << code;
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  ASSERT_TRUE(logic);
  const AccountModelPtr account = accountstest::serverAccount(kLookupUser);
  const FolderPtr inbox = startAccount(*logic, account, 3);
  ASSERT_TRUE(inbox) << "the first round never ended";
  QList<LightModelPtr> messages = inbox->Messages();
  ASSERT_EQ(messages.size(), 3);
  const QString link = messages[2]->urlformessage();
  const qint64 linked = messages[2]->rowid();

  const std::shared_ptr<SidebarLogic> sidebar = makeSidebarLogic(logic);
  FolderKey trash;
  for (const SidebarAccount& a : sidebar->accounts())
    if (a.id == account->rowid()) trash = a.standard.value(kFolderTrash).key;
  ASSERT_FALSE(trash.isNull()) << "the sidebar lists no Trash";
  const auto dragged = [&](const LightModelPtr& m) { return QList<DraggedMessage>{{m->rowid(), account->rowid(), false}}; };
  bool taken = false, takenByFolder = false;
  ASSERT_TRUE(skylark::testing::runOnMainQueue([&] {
    taken = sidebar->moveMessages(dragged(messages[0]), kFolderArchive, false);
    takenByFolder = sidebar->moveMessagesToFolder(dragged(messages[1]), trash, false);
  }));
  EXPECT_TRUE(taken && takenByFolder);

  // The link's commands as the entry points wire them, the selection recorded.
  LightModelPtr selected;
  bool selectedOnMain = false;
  UrlCommands::Hooks hooks;
  hooks.findMessage = [&](const QString& mail, const QString& messageId) {
    return UrlCommands::findInRegistry(*logic->accounts(), mail, messageId);
  };
  hooks.selectMessage = [&](const LightModelPtr& m) {
    selectedOnMain = MainQueue::isMainThread();
    selected = m;
  };
  hooks.background = ConcurrentQueue::global(QueuePriority::Background);
  UrlCommands links(hooks);
  links.accountsLoaded();
  ASSERT_TRUE(skylark::testing::runOnMainQueue([&] { links.getUrl(link, CommandOrigin::Public); }));
  ASSERT_TRUE(testing::pump([&] { return selected != nullptr; })) << "the link's message was never selected";
  EXPECT_TRUE(selectedOnMain);
  EXPECT_EQ(selected->rowid(), linked);

  ASSERT_TRUE(testing::pump([&] {
    return testing::messageCountOn(*admin, QStringLiteral("Archive")) == 1u && testing::messageCountOn(*admin, QStringLiteral("Trash")) == 1u &&
           testing::messageCountOn(*admin, QStringLiteral("INBOX")) == 1u;
  })) << "the dropped messages never reached their folders on the server";
  delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace skylark
