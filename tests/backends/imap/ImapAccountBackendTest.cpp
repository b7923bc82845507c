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
#include "support/WaitFor.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

TEST(ImapAccountBackend, SyncsAnAccountThroughItsPoolAndIdles) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  auto admin = freshMailbox(78);
  const QString kInbox = QStringLiteral("INBOX"), team = QStringLiteral("Team");
  appendNumbered(*admin, kInbox, 60, QStringLiteral("pool"));
  ASSERT_TRUE(admin->createFolder(team).ok());
  appendNumbered(*admin, team, 5, QStringLiteral("team"));

  AccountModelPtr account = accountstest::serverAccount(78);
  account->CreateAccount();
  ASSERT_TRUE(account->OpenStore().ok());
  account->LoadConnectionInternal();
  ASSERT_TRUE(account->connQueue());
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

}  // namespace
