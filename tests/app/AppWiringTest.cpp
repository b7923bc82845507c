// The program's object graph built as main builds it (the delegate's launch, offscreen, on a data
// folder of its own), with an IMAP account on the loopback Dovecot: new unread mail reaches the
// desktop's notification service (a fake on a private bus), its body is fetched ahead, and every
// neighbour of the accounts is either connected or a named stand-in.
#include "AppTestHome.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/ConnectionQueue.h"
#include "accounts/ConnectionTestSupport.h"
#include "accounts/DesktopNotifications.h"
#include "accounts/NewMailNotifier.h"
#include "app/AppDelegate.h"
#include "app/AppLogic.h"
#include "ui/list/ListAccountNeighbour.h"
#include "platform/ui/KWindow.h"
#include "app/logic/AccountWiring.h"
#include "app/logic/OperationsWiring.h"
#include "ui/list/ListAccountNeighbour.h"
#include "backends/imap/ImapAccountBackend.h"
#include "backends/imap/ImapAccountObject.h"
#include "core/Logic.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/ImapTestSupport.h"
#include "support/FakeNotificationServer.h"
#include "support/PrivateBus.h"
#include "support/TestServers.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::imapSession;
using testing::imapTestMessage;

constexpr int kUser = 76;

// Runs the main thread's work until `done` holds; false after the limit.
bool pumpUntil(const std::function<bool()>& done, int seconds = 60) {
  return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(seconds));
}

// The user's INBOX emptied, with `count` messages.
std::unique_ptr<MCOIMAPSession> mailbox(int count) {
  auto admin = imapSession(kUser);
  uint32_t n = 0;
  if (admin->messageCount(QStringLiteral("INBOX"), &n).ok() && n > 0) {
    admin->storeFlags(QStringLiteral("INBOX"), MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)),
                      MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted);
    admin->expunge(QStringLiteral("INBOX"));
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
  EXPECT_EQ(wiring->unbuilt(), (QStringList{QStringLiteral("rules"), QStringLiteral("sender pictures"),
                                            QStringLiteral("spam filter"), QStringLiteral("spam mover"),
                                            QStringLiteral("new-mail hooks")}));
  EXPECT_TRUE(std::dynamic_pointer_cast<ListAccountNeighbour>(wiring->parts().list)) << "the message list";
  const auto history = std::dynamic_pointer_cast<HistoryPart>(wiring->parts().history);
  ASSERT_TRUE(history) << "the operation history";
  EXPECT_EQ(history->history(), Operations::sharedOperations());
  EXPECT_TRUE(history->history()->ready()) << "loaded before the accounts start";
  EXPECT_TRUE(std::dynamic_pointer_cast<HistoryRedoSink>(AccountServices::shared()->redo)) << "the redo timer reaches it";
  EXPECT_EQ(logic->messageLayoutControllerx(), std::static_pointer_cast<MessageLayoutController>(logic->messageList()));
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
  ASSERT_TRUE(logic->accounts()->AddModel(account)) << logic->accounts()->lastError().description.toStdString();
  ASSERT_TRUE(account->CreateAccount());
  ASSERT_TRUE(account->OpenStore().ok());
  // As the start-up does for every account once it has loaded.
  AccountServices::shared()->connections->LoadConnection(account);
  FolderPtr inbox;
  ASSERT_TRUE(pumpUntil([&] {
    inbox = account->GetStandardFolder(kFolderInbox);
    return imap->backend() && inbox && inbox->Countx() == 2u && !account->settings().firstRound;
  })) << "the first round never ended";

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
  EXPECT_TRUE(pumpUntil(notified)) << "the desktop was never told of the new message";
  LightModelPtr fresh;
  EXPECT_TRUE(pumpUntil([&] {
    fresh = inbox->MessageForUid(uid);
    return fresh && fresh->excerptLoaded() != 0;
  })) << "the new message's body was not fetched ahead";

  delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace skylark
