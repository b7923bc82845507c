// Connection start of an account: pool sizes, a new pool only after the old one stopped, the
// first round, the store opened once, the seam the account model calls, and the end the quit
// gives the load work.
#include "support/InstallKeyForTesting.h"
#include <gtest/gtest.h>

#include <atomic>

#include <QThread>

#include "AccountTestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "accounts/AccountConnections.h"
#include "accounts/ConnectionErrors.h"
#include "accounts/SLQueue.h"
#include "store/AccountStore.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;

AccountModelPtr accountOfKind(qint64 keyProvider, const QString& mail = QStringLiteral("load@example.org")) {
  auto p = accountstest::imapProvider(mail);
  p->setKeyProvider(keyProvider);
  p->setRServer(QStringLiteral("127.0.0.1"));
  p->setRPort(1);  // nothing answers: no test here reaches a server
  p->setRPswd(QStringLiteral("pw"));
  return AccountModel::AccountWithCreateUserWithProvider(p);
}

TEST(AccountLoading, PoolSizeByKindAndRegistryWeight) {
  AccountEnv env;
  const struct {
    qint64 key, weight, size;
  } cases[] = {{kProviderGenericImap, 70, 3}, {kProviderGenericImap, 71, 2}, {kProviderGmail, 0, 3},
               {kProviderPop, 71, 1},         {kProviderPop, 0, 1},          {kProviderLocal, 100, 1}};
  for (const auto& k : cases) {
    EXPECT_EQ(accountOfKind(k.key)->PoolSize(k.weight), k.size) << k.key << " at " << k.weight;
  }
}

TEST(AccountLoading, NewPoolOnlyAfterTheOldStopped) {
  AccountEnv env;
  auto account = accountOfKind(kProviderGenericImap);
  account->LoadConnectionInternal();
  auto first = account->connQueue();
  ASSERT_TRUE(first);
  EXPECT_TRUE(account->started());
  EXPECT_EQ(first->connections().size(), 5u);
  account->LoadConnectionInternal();
  auto second = account->connQueue();
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->isStopped());
  EXPECT_FALSE(first->hasTimer());
  EXPECT_FALSE(second->isStopped());
  account->StopConnections();
  EXPECT_TRUE(second->isStopped());
  EXPECT_FALSE(account->connQueue());
  EXPECT_FALSE(account->started());
}

TEST(AccountLoading, DisabledAccountLoadsNothing) {
  AccountEnv env;
  auto account = accountOfKind(kProviderGenericImap);
  account->setEnabled(false);
  account->LoadConnectionInternal();
  EXPECT_FALSE(account->connQueue());
  EXPECT_FALSE(account->started());
}

class FirstRoundAccount : public AccountModel {
 public:
  FirstRoundAccount() : AccountModel(AccountKind::Imap) {}
  Error FirstRoundFetch() override {
    ++rounds;
    return fail ? Error(kSkylarkErrorDomain, 1, QStringLiteral("no folders")) : Error();
  }
  bool fail = false;
  int rounds = 0;
};

TEST(AccountLoading, FirstRoundIsClearedOnlyAfterOneSucceeded) {
  AccountEnv env;
  auto account = std::make_shared<FirstRoundAccount>();
  account->setProvider(accountOfKind(kProviderGenericImap)->provider());
  account->fail = true;
  ASSERT_TRUE(account->settings().firstRound);
  account->LoadConnectionInternal();
  EXPECT_EQ(account->rounds, 1);
  EXPECT_TRUE(account->settings().firstRound);  // tried again at the next start
  account->fail = false;
  account->LoadConnectionInternal();
  EXPECT_EQ(account->rounds, 2);
  EXPECT_FALSE(account->settings().firstRound);
  account->LoadConnectionInternal();
  EXPECT_EQ(account->rounds, 2);
  account->StopConnections();
}

// A stop that reaches the account while its load runs on another thread (quit, removal, a
// sign-out) wins: the load leaves no pool and does not mark the account started (so its update
// cycle, which runs only on a started account, never begins), wherever in the load it came.
class StoppedWhileLoading : public AccountModel {
 public:
  enum class At { FolderUpdate, FirstRound };
  explicit StoppedWhileLoading(At at) : AccountModel(AccountKind::Imap), at_(at) {}
  void UpdateAccFolders() override {
    if (at_ == At::FolderUpdate) StopConnections();
  }
  Error FirstRoundFetch() override {
    if (at_ == At::FirstRound) StopConnections();
    return Error();
  }
 private:
  const At at_;
};

TEST(AccountLoading, AStopDuringTheLoadLeavesTheAccountStopped) {
  AccountEnv env;
  for (const auto at : {StoppedWhileLoading::At::FolderUpdate, StoppedWhileLoading::At::FirstRound}) {
    for (const bool firstRound : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "at " << int(at) << (firstRound ? ", first round" : ", later start"));
      auto account = std::make_shared<StoppedWhileLoading>(at);
      account->setProvider(accountOfKind(kProviderGenericImap)->provider());
      account->updateSettings([firstRound](AccountSettings& s) { s.firstRound = firstRound; });
      account->LoadConnectionInternal();
      if (at == StoppedWhileLoading::At::FirstRound && !firstRound) {
        // No first round to stop in: the load ran whole and the account is running.
        EXPECT_TRUE(account->started());
        ASSERT_TRUE(account->connQueue());
        account->StopConnections();
        continue;
      }
      EXPECT_FALSE(account->started());
      EXPECT_FALSE(account->connQueue());
    }
  }
}

struct RecordingTokens : AccessTokenProvider {
  void ValidAccessToken(const std::shared_ptr<AccountModel>&, bool, TokenBlock block) override {
    ++asked;
    if (token.isEmpty()) block(std::nullopt, makeConnectionError(ConnectionErrorNoToken));
    else block(token, {});
  }
  std::atomic<int> asked{0};
  QString token;
};

TEST(AccountLoading, OAuthAccountsGetAPoolOnlyWithAValidToken) {
  AccountEnv env;
  auto tokens = std::make_shared<RecordingTokens>();
  AccountConnections starter(tokens, std::chrono::milliseconds(0));
  auto account = accountOfKind(kProviderGmail);
  account->provider()->setUseOAuth(true);
  account->provider()->setRTls(2);
  starter.LoadConnectionNow(account);
  EXPECT_EQ(tokens->asked, 1);
  EXPECT_FALSE(account->connQueue());
  tokens->token = QStringLiteral("ya29.token");
  starter.LoadConnectionNow(account);
  ASSERT_TRUE(testing::waitFor([&] { return account->connQueue() != nullptr; }));
  EXPECT_EQ(account->provider()->oAuthAccessToken(), QStringLiteral("ya29.token"));
  // A password account never asks for a token.
  auto plain = accountOfKind(kProviderGenericImap, QStringLiteral("plain@example.org"));
  starter.LoadConnectionNow(plain);
  EXPECT_TRUE(plain->connQueue());
  EXPECT_EQ(tokens->asked, 2);
  EXPECT_FALSE(starter.eventsRunning(*plain));
  starter.Stop(account);
  starter.Stop(plain);
  EXPECT_FALSE(account->connQueue());
}

TEST(AccountLoading, TheNullTokenProviderBuildsNoPool) {
  AccountEnv env;
  AccountConnections starter({}, std::chrono::milliseconds(0));
  auto account = accountOfKind(kProviderGmail);
  account->provider()->setUseOAuth(true);
  starter.LoadConnectionNow(account);
  // A pool an answered token builds comes through the background queue: one built that way
  // for another account, asked for later, shows that this one's turn has passed.
  auto tokens = std::make_shared<RecordingTokens>();
  tokens->token = QStringLiteral("ya29.token");
  AccountConnections marker(tokens, std::chrono::milliseconds(0));
  auto later = accountOfKind(kProviderGmail, QStringLiteral("later@example.org"));
  later->provider()->setUseOAuth(true);
  marker.LoadConnectionNow(later);
  ASSERT_TRUE(testing::waitFor([&] { return later->connQueue() != nullptr; }));
  EXPECT_FALSE(account->connQueue());
  marker.Stop(later);
}

TEST(AccountLoading, AnOpenStoreIsNotOpenedAgain) {
  AccountEnv env;
  auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  auto a = accountstest::newAccount(QStringLiteral("open@example.org"));
  a->CreateAccount();
  ASSERT_TRUE(registry->AddModel(a));
  ASSERT_TRUE(a->OpenStore().ok());
  const auto data = a->store()->dbData();
  ASSERT_TRUE(data);
  // A second load (enabling, a new start) keeps the databases readers already hold.
  ASSERT_TRUE(a->OpenStore().ok());
  EXPECT_EQ(a->store()->dbData(), data);
  EXPECT_TRUE(a->CloseDb().ok());
}

// Start-up waits for each account by its own load, not by polling the flag.
TEST(AccountLoading, WhenLoadedRunsAfterTheLoadOrAtOnce) {
  AccountEnv env;
  auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  auto a = accountstest::newAccount(QStringLiteral("loads@example.org"));
  a->CreateAccount();
  ASSERT_TRUE(registry->AddModel(a));
  std::atomic<int> before{0};
  a->whenLoaded([&] {
    EXPECT_TRUE(a->loaded());
    ++before;
  });
  EXPECT_EQ(before, 0);
  a->LoadAccount(false, nullptr);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return before.load() == 1; }, std::chrono::seconds(20)));
  int after = 0;
  a->whenLoaded([&] { ++after; });
  EXPECT_EQ(after, 1) << "an account that has loaded runs the block at once";
  EXPECT_TRUE(a->CloseDb().ok());
}

// The quit ends an account's load work and waits for it: a load held inside its folder update
// is stopped (its pool goes) and counted until it returns, a load still queued behind its pause
// never starts and holds nothing up, and none starts after the end. Once the count is nothing,
// no worker holds the account: the caller's reference is its last.
class HeldLoad : public AccountModel {
 public:
  HeldLoad() : AccountModel(AccountKind::Imap) {}
  void UpdateAccFolders() override {
    ++updates;
    inside.raise();
    (void)release.wait();
  }
  std::atomic<int> updates{0};
  testing::Latch inside, release;
};

TEST(AccountLoading, EndLoadsStopsTheLoadUnderWayWaitsForItAndStartsNoOther) {
  AccountEnv env;
  auto account = std::make_shared<HeldLoad>();
  account->setProvider(accountOfKind(kProviderGenericImap)->provider());
  AccountConnections now({}, std::chrono::milliseconds(0));
  now.LoadConnection(account);
  ASSERT_TRUE(account->inside.wait());
  ASSERT_TRUE(account->connQueue());
  // A second load waits out its pause in the queue (far longer than any test's bound).
  AccountConnections paused({}, std::chrono::hours(1));
  paused.LoadConnection(account);

  account->EndLoads();
  EXPECT_FALSE(account->connQueue()) << "the pool of the load under way stopped";
  EXPECT_TRUE(account->loadWorkPending()) << "the held load still counts";
  now.LoadConnection(account);
  account->LoadConnectionInternal();
  account->release.raise();
  ASSERT_TRUE(testing::waitFor([&] { return !account->loadWorkPending(); }));
  EXPECT_EQ(account->updates, 1) << "neither the queued load nor one asked after the end ran";
  EXPECT_FALSE(account->started());
  EXPECT_FALSE(account->connQueue());
  std::weak_ptr<AccountModel> weak = account;
  account.reset();
  EXPECT_TRUE(weak.expired()) << "a worker still held the account after its load counted as ended";
}

}  // namespace
}  // namespace skylark
