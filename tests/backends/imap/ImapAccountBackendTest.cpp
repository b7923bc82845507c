// The back end on a real account object and its connection pool, against Dovecot: the folder
// list, the first round, the all-folders pass and the older-mail passes as pool operations, and
// IDLE on the pool's IDLE connection woken by a delivery and ended by sleep.
#include "backends/imap/ImapAccountBackend.h"

#include <future>

#include "ImapBackendFixture.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/ConnectionTestSupport.h"
#include "accounts/CTCoreAccountImap.h"
#include "accounts/SLQueue.h"
#include "store/MessageRows.h"
#include "support/WaitFor.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// The account of test user `user` loaded, its pool started; none when the load failed.
AccountModelPtr loadedAccount(int user) {
  AccountModelPtr account = accountstest::serverAccount(user);
  account->CreateAccount();
  if (!account->OpenStore().ok()) return nullptr;
  account->LoadConnectionInternal();
  return account->connQueue() ? account : nullptr;
}

TEST(ImapAccountBackend, SyncsAnAccountThroughItsPoolAndIdles) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  auto admin = freshMailbox(78);
  const QString kInbox = QStringLiteral("INBOX"), team = QStringLiteral("Team");
  appendNumbered(*admin, kInbox, 60, QStringLiteral("pool"));
  ASSERT_TRUE(admin->createFolder(team).ok());
  appendNumbered(*admin, team, 5, QStringLiteral("team"));

  AccountModelPtr account = loadedAccount(78);
  ASSERT_TRUE(account);
  auto neighbours = std::make_shared<RecordingNeighbours>();
  ImapAccountBackend backend(account, neighbours);

  ASSERT_TRUE(backend.UpdateAccFolders().ok());
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_TRUE(inbox);
  FolderPtr teamFolder;
  for (const FolderPtr& f : account->AllRealImapFolders()) {
    if (f->name() == team) teamFolder = f;
  }
  ASSERT_TRUE(teamFolder);
  ASSERT_TRUE(backend.FirstRoundFetch().ok());
  EXPECT_EQ(inbox->Countx(), 21u);
  ASSERT_TRUE(backend.FoldersPoll().ok());
  EXPECT_EQ(teamFolder->Countx(), 5u);
  ASSERT_TRUE(backend.FetchUntilComplete().ok());
  EXPECT_EQ(inbox->Countx(), 60u);
  EXPECT_TRUE(backend.sync().AllFetched());

  // IDLE on the pool's own connection: a delivery wakes it, the fast update stores the message.
  // The server has accepted IDLE on the pool's IDLE connection: the wait is under way.
  auto idlingOnPool = [&] {
    const auto imap = std::dynamic_pointer_cast<CTCoreAccountImap>(account->connQueue()->idleConnection());
    return imap && imap->session() && imap->session()->isIdling();
  };
  auto woken = std::async(std::launch::async, [&] { return backend.Idlex(); });
  ASSERT_TRUE(waitFor(idlingOnPool)) << "the server never accepted IDLE";
  appendNumbered(*admin, kInbox, 1, QStringLiteral("news"));
  ASSERT_EQ(woken.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(woken.get(), ImapIdle::Outcome::Changed);
  EXPECT_EQ(inbox->Countx(), 61u);

  // Sleep: the running IDLE ends at once.
  auto asleep = std::async(std::launch::async, [&] { return backend.Idlex(); });
  ASSERT_TRUE(waitFor(idlingOnPool)) << "the server never accepted IDLE";
  backend.CloseForSleep();
  ASSERT_EQ(asleep.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(asleep.get(), ImapIdle::Outcome::Interrupted);
  account->StopConnections();
  EXPECT_TRUE(account->CloseDb().ok());
}

// The folder list follows the server on the user's refresh, at the folder timer's pass, and at
// once when a folder's SELECT is answered that the folder does not exist.
TEST(ImapAccountBackend, TheFolderListFollowsTheServerOnRefreshTheFolderPassAndAMissingFolder) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  auto admin = freshMailbox(130);
  for (const char* name : {"Moved", "Dropped"}) ASSERT_TRUE(admin->createFolder(QString::fromLatin1(name)).ok());
  appendNumbered(*admin, QStringLiteral("Moved"), 3, QStringLiteral("moved"));
  appendNumbered(*admin, QStringLiteral("Dropped"), 2, QStringLiteral("dropped"));

  AccountModelPtr account = accountstest::serverAccount(130);
  account->CreateAccount();
  ASSERT_TRUE(account->OpenStore().ok());
  account->LoadConnectionInternal();
  ASSERT_TRUE(account->connQueue());
  auto neighbours = std::make_shared<RecordingNeighbours>();
  ImapAccountBackend backend(account, neighbours);
  ASSERT_TRUE(backend.UpdateAccFolders().ok());
  ASSERT_TRUE(backend.FoldersPoll().ok());
  const auto named = [&](const QString& name) -> FolderPtr {
    for (const FolderPtr& f : account->AllRealImapFolders())
      if (f->name() == name) return f;
    return nullptr;
  };
  const FolderPtr moved = named(QStringLiteral("Moved")), dropped = named(QStringLiteral("Dropped"));
  ASSERT_TRUE(moved && dropped);
  EXPECT_EQ(moved->Countx(), 3u);
  EXPECT_EQ(dropped->Countx(), 2u);
  const QList<qint64> droppedUids = dropped->Uids();
  QList<LightModelPtr> droppedRecords;
  for (qint64 uid : droppedUids) droppedRecords << dropped->MessageForUid(uid);

  // The user's refresh: the listing first, so the folder renamed elsewhere keeps its row and mail.
  ASSERT_TRUE(admin->renameFolder(QStringLiteral("Moved"), QStringLiteral("Moved 2")).ok());
  ASSERT_TRUE(backend.RefreshMails(account->GetStandardFolder(kFolderInbox)).ok());
  EXPECT_FALSE(named(QStringLiteral("Moved")));
  ASSERT_EQ(named(QStringLiteral("Moved 2")), moved);
  EXPECT_EQ(moved->Countx(), 3u);

  // The folder timer's pass lists the folders before checking them.
  ASSERT_TRUE(admin->deleteFolder(QStringLiteral("Moved 2")).ok());
  ASSERT_TRUE(backend.FoldersPoll().ok());
  EXPECT_FALSE(named(QStringLiteral("Moved 2")));
  EXPECT_EQ(account->store()->index().LightMessagesByFolderId(moved->rowid()).size(), 0);
  // A folder deleted elsewhere, checked before any listing: the server's NO lists the folders.
  ASSERT_TRUE(admin->deleteFolder(QStringLiteral("Dropped")).ok());
  (void)backend.CheckFolder(dropped, kCheckNormal, 4, true);  // the check's own answer is the server's NO
  EXPECT_FALSE(named(QStringLiteral("Dropped"))) << "the folder the server does not have is still listed";
  for (const LightModelPtr& r : droppedRecords)
    EXPECT_FALSE(account->store()->index().LightMessageForRowId(r->rowid())) << "a message of the deleted folder stays";

  account->StopConnections();
  EXPECT_TRUE(account->CloseDb().ok());
}

// A store as earlier versions left it: a folder's row deleted, its messages' rows kept. The
// account's sweep after its load takes them out; a message also in the INBOX stays there.
TEST(ImapAccountBackend, TheSweepAfterTheLoadRemovesRowsOnFoldersThatAreGone) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  auto admin = freshMailbox(131);
  ASSERT_TRUE(admin->createFolder(QStringLiteral("Old")).ok());
  appendNumbered(*admin, QStringLiteral("Old"), 3, QStringLiteral("old"));
  AccountModelPtr account = accountstest::serverAccount(131);
  account->CreateAccount();
  ASSERT_TRUE(account->OpenStore().ok());
  account->LoadConnectionInternal();
  auto neighbours = std::make_shared<RecordingNeighbours>();
  ImapAccountBackend backend(account, neighbours);
  ASSERT_TRUE(backend.UpdateAccFolders().ok());
  ASSERT_TRUE(backend.FoldersPoll().ok());
  FolderPtr old;
  for (const FolderPtr& f : account->AllRealImapFolders())
    if (f->name() == QStringLiteral("Old")) old = f;
  ASSERT_TRUE(old);
  const QList<LightModelPtr> records = account->store()->index().LightMessagesByFolderId(old->rowid());
  ASSERT_EQ(records.size(), 3);
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  records[0]->AddFolderx(inbox, 4242, 0);
  ASSERT_TRUE(account->messages()->rows().UpdateMessageForFolderUid(records[0]));
  ASSERT_TRUE(account->store()->folders().DeleteFolderDb(old));
  {
    // Taken out of memory without the store's message removal, as the older code did.
    old->setDisabled(true);
    account->RemoveAccFolder(old);
  }

  EXPECT_EQ(account->SweepRowsOnMissingFolders(), 3u);
  EXPECT_TRUE(account->store()->index().LightMessageForRowId(records[0]->rowid()));
  EXPECT_EQ(records[0]->FolderUidsKeys(), (QList<qint64>{inbox->rowid()}));
  for (int i = 1; i < 3; ++i) EXPECT_FALSE(account->store()->index().LightMessageForRowId(records[i]->rowid()));
  EXPECT_EQ(account->SweepRowsOnMissingFolders(), 0u) << "nothing left to sweep";
  account->StopConnections();
  EXPECT_TRUE(account->CloseDb().ok());
}

// A folder listed but not checked yet holds no rows, so the older-mail fetch has nothing to go
// below there: the fetch ends once a pass gets no folder further, instead of asking the server
// again and again until the quit. Once the folder's check stored rows, a fetch completes it.
TEST(ImapAccountBackend, AFetchThatGetsNoFolderFurtherEnds) {
  SKYLARK_REQUIRE_SERVERS();
  constexpr int kUser = 208;  // a mailbox no other test uses
  accountstest::AccountEnv env;
  auto admin = freshMailbox(kUser);
  const QString kInbox = QStringLiteral("INBOX"), unchecked = QStringLiteral("Unchecked");
  appendNumbered(*admin, kInbox, 5, QStringLiteral("checked"));
  ASSERT_TRUE(admin->createFolder(unchecked).ok());
  appendNumbered(*admin, unchecked, 3, QStringLiteral("unchecked"));

  AccountModelPtr account = loadedAccount(kUser);
  ASSERT_TRUE(account);
  auto neighbours = std::make_shared<RecordingNeighbours>();
  ImapAccountBackend backend(account, neighbours);
  ASSERT_TRUE(backend.UpdateAccFolders().ok());
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  const FolderPtr later = account->isFolderPresentName(unchecked);
  ASSERT_TRUE(inbox && later);
  ASSERT_TRUE(backend.FirstRoundFetch().ok());
  ASSERT_EQ(later->Countx(), 0u);

  auto fetched = std::async(std::launch::async, [&] { return backend.FetchUntilComplete(); });
  const bool ended = fetched.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!ended) account->StopConnections();  // the pool gone, the loop ends
  ASSERT_TRUE(ended) << "the fetch kept asking the server for a folder it could not get further";
  EXPECT_TRUE(fetched.get().ok());
  EXPECT_EQ(inbox->Countx(), 5u);
  EXPECT_EQ(inbox->fetched(), 1);
  EXPECT_EQ(later->fetched(), 0);

  ASSERT_TRUE(backend.FoldersPoll().ok());
  EXPECT_EQ(later->Countx(), 3u);
  ASSERT_TRUE(backend.FetchUntilComplete().ok());
  EXPECT_TRUE(backend.sync().AllFetched());
  account->StopConnections();
  EXPECT_TRUE(account->CloseDb().ok());
}

}  // namespace
