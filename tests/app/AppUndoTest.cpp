// The program as main builds it, with an IMAP account on the loopback Dovecot: archiving a
// conversation from the inbox takes it out of the list at once and into Archive on the server,
// and Edit ▸ Undo brings it back into the inbox, on the server too; the history that recorded both
// was loaded before the account started.
#include "AppTestHome.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/ConnectionTestSupport.h"
#include "app/AppDelegate.h"
#include "app/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/logic/MessageOpsCommands.h"
#include "backends/imap/ImapAccountObject.h"
#include "core/Logic.h"
#include "model/FolderModel.h"
#include "ops/Operations.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/ImapTestSupport.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::imapSession;
using testing::imapTestMessage;

// The admin session and the program's account both use this index, so the counts read from the
// server are those of the mailbox the program changes.
constexpr int kUser = 37;

// Waiting runs the main queue, so work posted to it goes on meanwhile; false means the condition
// did not hold within the given seconds.
bool pumpUntil(const std::function<bool()>& done, int seconds = 60) {
  return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(seconds));
}

// A failed query gives 9999, which equals neither 0 nor 3, so a wait on these counts goes on
// instead of passing by mistake.
uint32_t countOn(MCOIMAPSession& s, const QString& folder) {
  uint32_t n = 0;
  return s.messageCount(folder, &n).ok() ? n : 9999;
}

TEST(AppUndo, ArchivingAConversationAndUndoingItBringsItBackOnTheServer) {
  SKYLARK_REQUIRE_SERVERS();
  testing::Home home;
  auto admin = imapSession(kUser);
  // The checks below compare absolute counts, so messages left in either box by an earlier run
  // would break them.
  for (const QString& box : {QStringLiteral("INBOX"), QStringLiteral("Archive")}) {
    uint32_t n = 0;
    if (admin->messageCount(box, &n).ok() && n > 0) {
      // Expunge removes only messages flagged deleted, so the flag has to be stored first.
      admin->storeFlags(box, MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)), MCOIMAPStoreFlagsRequestKind::Add,
                        MCOMessageFlagDeleted);
      admin->expunge(box);
    }
  }
  for (int i = 1; i <= 3; ++i) {
    uint32_t uid = 0;
    ASSERT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), imapTestMessage(QStringLiteral("Plans %1").arg(i)), 0, &uid).ok());
  }

  // Declared after home, so SKYLARK_HOME already points at the temporary folder at launch, and the
  // delegate is destroyed before that folder goes.
  AppDelegate delegate({});
  int code = 0;
  ASSERT_TRUE(delegate.launch(&code)) << code;
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  ASSERT_TRUE(logic);
  const auto history = Operations::sharedOperations();
  ASSERT_TRUE(history && history->ready()) << "the history loads before any account starts";

  const AccountModelPtr account = accountstest::serverAccount(kUser);
  ASSERT_TRUE(logic->accounts()->AddModel(account)) << logic->accounts()->lastError().description.toStdString();
  ASSERT_TRUE(account->CreateAccount());
  ASSERT_TRUE(account->OpenStore().ok());
  AccountServices::shared()->connections->LoadConnection(account);
  FolderPtr inbox;
  // The folder may not exist yet, so it is looked up again on each pass and tested for null before
  // its count is read.
  ASSERT_TRUE(pumpUntil([&] {
    inbox = account->GetStandardFolder(kFolderInbox);
    return inbox && inbox->Countx() == 3u && !account->settings().firstRound;
  }));
  ASSERT_TRUE(logic->SelectFolder(inbox));
  const QList<LightModelPtr> conversation = inbox->Messages();

  MessageOpsCommands& ops = logic->messageOps();
  ops.ArchiveMessages(conversation);
  // Nothing pumps the queue since the call, so the local list must have changed within
  // ArchiveMessages itself, ahead of the server.
  EXPECT_EQ(inbox->Countx(), 0u) << "out of the inbox at once";
  EXPECT_EQ(ops.undoMenuTitle(), QStringLiteral("Undo Move 3 messages Inbox -> Archive"));
  // Both counts are needed: messages copied but not yet removed would give 3 in Archive and still
  // 3 in INBOX.
  ASSERT_TRUE(pumpUntil([&] { return countOn(*admin, QStringLiteral("Archive")) == 3u && countOn(*admin, QStringLiteral("INBOX")) == 0u; }))
      << "the server never got the archive";
  // The server's counts don't show that the history has marked the move completed, so this is
  // awaited before undoing it.
  ASSERT_TRUE(pumpUntil([&] { return history->recordAtRow(0)->status() == kOpStatusCompleted; }));

  ASSERT_TRUE(ops.Undo());
  EXPECT_EQ(inbox->Countx(), 3u) << "back in the inbox at once";
  EXPECT_TRUE(ops.canRedo());
  ASSERT_TRUE(pumpUntil([&] { return countOn(*admin, QStringLiteral("INBOX")) == 3u && countOn(*admin, QStringLiteral("Archive")) == 0u; }))
      << "the server never got the undo";
  // The undo's own record must complete too before the program is shut down.
  ASSERT_TRUE(pumpUntil([&] { return history->recordAtRow(0)->status() == kOpStatusCompleted; }));
  delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace skylark
