// Drafts' count is that of the rows its list shows, in the program as main builds it (the
// delegate's launch, offscreen, on a data folder of its own) with an IMAP account on the loopback
// Dovecot: a draft kept on this computer only is one more row and counts one more; once its copy is
// on the server the draft stands in for it, one row, counted once. The account's first round ends
// as it does without drafts: a count never waits on what it counts.
#include "AppTestHome.h"
#include "AppTestWindows.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/ConnectionQueue.h"
#include "accounts/ConnectionTestSupport.h"
#include "app/life/AppDelegate.h"
#include "app/outbox/AppOutbox.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "core/Logic.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/ImapTestSupport.h"
#include "send/DraftSnapshot.h"
#include "support/TestServers.h"
#include "ui/list/MessageListController.h"

#include <gtest/gtest.h>

#include <optional>

namespace skylark {
namespace {

using testing::imapSession;
using testing::imapTestMessage;

constexpr int kUser = 178;  // a mailbox no other test uses: suites run side by side

// The mailbox emptied, then `count` messages in it.
void fill(MCOIMAPSession& admin, const QString& mailbox, int count, const QString& subject) {
  uint32_t n = 0;
  if (admin.messageCount(mailbox, &n).ok() && n > 0) {
    EXPECT_TRUE(admin.storeFlags(mailbox, MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)),
                                 MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted).ok());
    EXPECT_TRUE(admin.expunge(mailbox).ok());
  }
  for (int i = 0; i < count; ++i) {
    uint32_t uid = 0;
    EXPECT_TRUE(admin.appendMessage(mailbox, imapTestMessage(QStringLiteral("%1 %2").arg(subject).arg(i)), 0, &uid).ok());
  }
}

TEST(AppDrafts, TheDraftsCountIsTheRowsItsListShowsBeforeAndAfterTheDraftsUpload) {
  SKYLARK_REQUIRE_SERVERS();
  testing::Home home;
  auto admin = imapSession(kUser);
  ASSERT_TRUE(admin);
  fill(*admin, QStringLiteral("INBOX"), 1, QStringLiteral("Inbox"));
  fill(*admin, QStringLiteral("Drafts"), 2, QStringLiteral("On the server"));

  AppDelegate delegate({});
  int code = 0;
  ASSERT_TRUE(delegate.launch(&code)) << code;
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  ASSERT_TRUE(logic && logic->outbox());

  const AccountModelPtr account = accountstest::serverAccount(kUser);
  ASSERT_TRUE(logic->accounts()->AddModel(account) && account->CreateAccount() && account->OpenStore().ok());
  // Loaded as the start-up loads it: the list shows an account's folders once it is.
  account->LoadAccount(true, {});
  AccountServices::shared()->connections->LoadConnection(account);
  FolderPtr drafts;
  ASSERT_TRUE(testing::pump([&] {
    drafts = account->GetStandardFolder(kFolderDrafts);
    const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
    return drafts && inbox && inbox->Countx() == 1 && drafts->Countx() == 2 && !account->settings().firstRound && account->loaded();
  })) << "the first round never ended";

  logic->SelectStandardFolder(kFolderDrafts);
  const auto list = logic->messageList();
  ASSERT_TRUE(list);
  const auto rows = [&] { return qint64(list->GetArrayMessages().size()); };
  // The count drawn beside Drafts and the rows, and still the same once everything the list was
  // told of is shown.
  const auto countIsRows = [&](qint64 expected) {
    const QString text = QString::number(expected);
    if (!testing::pump([&] { return drafts->countName() == text && rows() == expected; })) return false;
    bool settled = false;
    list->whenSettled([&settled] { settled = true; });
    return testing::pump([&] { return settled; }) && drafts->countName() == text && rows() == expected;
  };
  EXPECT_TRUE(countIsRows(2)) << "count " << drafts->countName().toStdString() << ", rows " << rows();

  // Saved on this computer only, as the composer's autosave keeps it.
  DraftSnapshot s;
  s.generation = 1;
  s.accRowId = account->rowid();
  s.identityAddress = account->mail();
  s.identityName = QStringLiteral("Tester");
  s.to = {MCOAddress::addressWithMailbox(QStringLiteral("friend@example.org"))};
  s.subject = QStringLiteral("Kept here first");
  s.text = QStringLiteral("A draft on this computer only.");
  std::optional<DraftSaved> saved;
  MainQueue::shared()->async([&] { logic->outbox()->saveDraft(s, [&](DraftSaved d) { saved = d; }); });
  ASSERT_TRUE(testing::pump([&] { return saved.has_value(); }));
  ASSERT_TRUE(saved->error.ok()) << saved->error.description.toStdString();
  EXPECT_TRUE(countIsRows(3)) << "a local draft: count " << drafts->countName().toStdString() << ", rows " << rows()
                              << " selected " << (logic->selectedFolderx() ? logic->selectedFolderx()->standardFolderid() : -1)
                              << " ready " << list->isReady();

  // Saved to the server too: its copy comes into Drafts, and the draft is its one row.
  s.rowid = saved->rowid;
  s.generation = 2;
  s.text = QStringLiteral("Now on the server too.");
  saved.reset();
  MainQueue::shared()->async([&] { logic->outbox()->uploadDraft(s, [&](DraftSaved d) { saved = d; }); });
  ASSERT_TRUE(testing::pump([&] { return saved.has_value(); }));
  ASSERT_TRUE(saved->error.ok()) << saved->error.description.toStdString();
  logic->RefreshMails(drafts);
  ASSERT_TRUE(testing::pump([&] { return drafts->Countx() == 3; })) << "the copy never came into Drafts";
  EXPECT_TRUE(countIsRows(3)) << "the draft and its copy: count " << drafts->countName().toStdString() << ", rows "
                              << rows();

  delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace skylark
