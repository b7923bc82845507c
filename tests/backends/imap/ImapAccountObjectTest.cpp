// The IMAP account object installed as the class of IMAP accounts: an account made the ordinary
// way syncs through its own back end once its connections start, and IDLE brings new mail; its
// older-mail fetch runs again only for a folder that needs it.
#include "support/InstallKeyForTesting.h"
#include "backends/imap/ImapAccountObject.h"

#include <future>

#include "accounts/AccountsController.h"
#include "accounts/SharedData.h"
#include "shared/extension_data/ExtensionRecords.h"
#include "platform/foundation/PropertyList.h"

#include "ImapLiveAccount.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// The IMAP class installed, accounts' clocks a fake one the waits move on.
struct InstalledImap {
  accountstest::AccountEnv env;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();

  InstalledImap() {
    env.install([&](AccountServices& s) { s.clock = clock; });
    ImapAccountObject::Install(skylark::testing::installKeyForTesting(),
                               {std::make_shared<RecordingNeighbours>(), std::make_shared<ImapOperationNeighbours>()});
  }
  ~InstalledImap() { ImapAccountObject::Uninstall(skylark::testing::installKeyForTesting()); }

  // The account of test user `user`, its settings changed by `settings`, loaded with its
  // connections started; the registry is the caller's to keep.
  AccountModelPtr load(int user, const std::function<void(AccountSettings&)>& settings,
                       std::shared_ptr<AccountsController>* registry) {
    const AccountModelPtr account = accountstest::serverAccount(user);
    account->updateSettings(settings);
    EXPECT_TRUE(account->CreateAccount());
    *registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    EXPECT_TRUE((*registry)->AddModel(account));
    EXPECT_TRUE(account->OpenStore().ok());
    account->LoadConnectionInternal();
    return account;
  }
  bool waitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!done() && std::chrono::steady_clock::now() < end) {
      clock->advance(std::chrono::milliseconds(500));
      QThread::msleep(20);
    }
    return done();
  }
};

TEST(ImapAccountObject, AnInstalledImapAccountSyncsByItselfAndIdleBringsNewMail) {
  SKYLARK_REQUIRE_SERVERS();
  const QString kInbox = QStringLiteral("INBOX");
  auto admin = freshMailbox(66);
  appendNumbered(*admin, kInbox, 40, QStringLiteral("wired"));
  ASSERT_TRUE(admin->createFolder(QStringLiteral("Projects")).ok());
  appendNumbered(*admin, QStringLiteral("Projects"), 3, QStringLiteral("project"));

  InstalledImap t;
  std::shared_ptr<AccountsController> registry;
  const AccountModelPtr account = t.load(66, [](AccountSettings& s) { s.inboxRefreshTimex = 0; }, &registry);
  const auto imap = std::dynamic_pointer_cast<ImapAccountObject>(account);
  ASSERT_TRUE(imap) << "the registry's way of making accounts gives the installed class";
  EXPECT_EQ(account->className(), QStringLiteral("AccountModelImap"));
  EXPECT_FALSE(account->settings().firstRound);

  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  const FolderPtr projects = account->isFolderPresentName(QStringLiteral("Projects"));
  ASSERT_TRUE(inbox && projects);
  EXPECT_TRUE(t.waitFor([&] { return inbox->Countx() == 40 && projects->Countx() == 3; }));
  EXPECT_TRUE(t.waitFor([&] { return imap->backend()->sync().AllFetched(); }));
  // A checked inbox leaves the extensions its newest messages.
  t.env.sharedData->flush();
  const QVariantMap today = PropertyList::readFile(
      t.env.dir.filePath(QStringLiteral("SharedData/Today/%1/%2.plist").arg(account->mail(), inbox->cleanedName()))).toMap();
  EXPECT_EQ(today.value(ExtensionTodayFile::kData).toList().size(), 10);

  // From now on the polls do nothing: only IDLE may bring the later message.
  account->updateSettings([](AccountSettings& s) { s.foldersRefreshTimex = 0; });
  appendNumbered(*admin, kInbox, 1, QStringLiteral("news"));
  EXPECT_TRUE(t.waitFor([&] { return inbox->Countx() == 41; }));

  imap->StopUpdate();
  account->StopConnections();
  EXPECT_TRUE(account->CloseDb().ok());
}

// The older-mail fetch runs once a start, and again only for a folder that needs it. A check
// that finds the folder as the fetch left it starts nothing: here the oldest message is flagged
// deleted, so the fetch keeps it as older mail and each check takes it out again. A folder found
// in a later listing and a folder the server renumbered are fetched to the end, though the
// start's fetch had ended.
TEST(ImapAccountObject, TheOlderFetchRunsAgainOnlyForAFolderThatNeedsIt) {
  SKYLARK_REQUIRE_SERVERS();
  constexpr int kUser = 207;  // a mailbox no other test uses
  const QString kInbox = QStringLiteral("INBOX"), kLater = QStringLiteral("Later");
  auto admin = freshMailbox(kUser);
  ASSERT_TRUE(admin->appendMessage(kInbox, imapTestMessage(QStringLiteral("kept deleted")), MCOMessageFlagDeleted, nullptr).ok());
  appendNumbered(*admin, kInbox, 30, QStringLiteral("again"));

  // Only this test's own calls check the folders.
  InstalledImap t;
  std::shared_ptr<AccountsController> registry;
  const AccountModelPtr account = t.load(kUser, [](AccountSettings& s) {
    s.inboxRefreshTimex = 0;
    s.foldersRefreshTimex = 0;
  }, &registry);
  const auto imap = std::dynamic_pointer_cast<ImapAccountObject>(account);
  ASSERT_TRUE(imap);
  const auto backend = imap->backend();
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_TRUE(backend && inbox);
  // A poll waits for a pool connection, whose pauses (a reconnection) run on the fake clock:
  // the clock goes on meanwhile.
  const auto polled = [&](const std::function<Error()>& poll) {
    auto done = std::async(std::launch::async, poll);
    EXPECT_TRUE(t.waitFor([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return done.get();
  };
  const auto inboxPoll = [&] { return polled([&] { return backend->InboxPoll(); }); };
  const auto foldersPoll = [&] { return polled([&] { return backend->FoldersPoll(); }); };
  const auto fetchEnded = [&] { return !imap->fetching() && backend->sync().AllFetched(); };
  ASSERT_TRUE(t.waitFor([&] { return fetchEnded() && inbox->Countx() >= 30u; }));

  // Checks of the account as it stands: nothing to fetch, and the fetch stays complete.
  auto checksStartNothing = [&](const char* when) {
    const qint64 runs = imap->fetchRuns();
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(inboxPoll().ok()) << when;
      EXPECT_TRUE(foldersPoll().ok()) << when;
    }
    EXPECT_TRUE(backend->sync().AllFetched()) << when << ": a check reopened a folder the fetch had read to its first message";
    EXPECT_EQ(imap->fetchRuns(), runs) << when;
  };
  checksStartNothing("after the start");

  // A folder the next listing finds: its first rows come in its check, the rest by the fetch.
  ASSERT_TRUE(admin->createFolder(kLater).ok());
  appendNumbered(*admin, kLater, 30, QStringLiteral("later"));
  EXPECT_TRUE(foldersPoll().ok());
  const FolderPtr later = account->isFolderPresentName(kLater);
  ASSERT_TRUE(later);
  EXPECT_TRUE(t.waitFor([&] { return fetchEnded() && later->Countx() == 30u; })) << later->Countx() << " of 30";

  // The server renumbers the inbox: the check takes the newest again, the fetch the rest.
  const qint64 validity = inbox->uidValidity();
  ASSERT_GT(validity, 0);
  ASSERT_TRUE(doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"), TestServers::userAt(kUser),
                       QStringLiteral("--uid-validity"), QString::number(validity + 7), kInbox}));
  // The pool's connections may first hear of the change as a lost link: the next poll goes on.
  for (int i = 0; i < 10 && inbox->uidValidity() != validity + 7; ++i) (void)inboxPoll();
  ASSERT_EQ(inbox->uidValidity(), validity + 7);
  EXPECT_TRUE(t.waitFor([&] { return fetchEnded() && inbox->Countx() >= 30u; })) << inbox->Countx() << " of 30";
  checksStartNothing("after the renumbered inbox was fetched");

  imap->StopUpdate();
  account->StopConnections();
  EXPECT_TRUE(account->CloseDb().ok());
}

}  // namespace
