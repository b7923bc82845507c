// The Exchange account's folders from the loopback stand-in (tests/servers/ews_server.py): the
// mail tree with its roles, kept in the account's own store, following the server's renames and
// moves, and untouched by a listing that fails.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <future>

#include "accounts/AccountTestSupport.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "backends/exchange/ews/EwsChecker.h"
#include "model/FolderModel.h"
#include "model/MessageDetails.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/net/HttpEngine.h"
#include "support/FakeEwsServer.h"
#include "support/InstallKeyForTesting.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using skylark::testing::FakeEws;

class ExchangeAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(server.start(true));
    previousCa = TlsVerifier::additionalCaFile();
    TlsVerifier::setAdditionalCaFile(skylark::testing::TestServers::get().caFile);
    engine = http::HttpEngine::create();
    checker = std::make_shared<ews::EwsChecker>(engine, trust.path());
    CTCoreAccountBase::setExchangeMaker(key, [weak = std::weak_ptr<ews::EwsChecker>(checker)](
                                                 const std::shared_ptr<AccountModel>& a, const ProviderPtr& p, qint64 idx,
                                                 qint64 time, const QString& name) {
      return ews::CTCoreAccountExchange::create(weak.lock(), a, p, idx, time, name);
    });
  }
  void TearDown() override {
    close();
    CTCoreAccountBase::setExchangeMaker(key, nullptr);
    checker.reset();
    if (engine) engine->shutdown();
    TlsVerifier::setAdditionalCaFile(previousCa);
  }

  ProviderPtr alice(const QString& password = QStringLiteral("alice-secret")) const {
    auto p = ProviderModel::init();
    p->setKeyProvider(kProviderExchange);
    p->setName(QStringLiteral("EXCHANGE"));
    p->setUserName(QStringLiteral("Alice Corp"));
    p->setMail(QStringLiteral("alice@corp.test"));
    p->setEndPoint(server.url().toString());
    p->setRServer(QStringLiteral("localhost"));
    p->setRUser(QStringLiteral("CORP\\alice"));
    p->setRPswd(password);
    return p;
  }
  // As a start loads it: the store made and opened, then the stored folders.
  bool open(const ProviderPtr& provider) {
    account = std::make_shared<ExchangeAccount>();
    account->setProvider(provider);
    if (!account->CreateAccount()) return false;
    std::promise<void> loaded;
    account->LoadAccount(false, [&loaded] { loaded.set_value(); });
    return loaded.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready && account->storeOpen();
  }
  void close() {
    if (!account) return;
    EXPECT_TRUE(account->CloseDb().ok());
    account.reset();
  }
  // "display name <parent's display name> [role]" of every folder with a row, by display name.
  std::string tree() const {
    QStringList lines;
    for (const FolderPtr& f : account->AllRealFolders()) {
      if (f->uniqueIdx().isEmpty()) continue;
      const FolderPtr father = f->GetFather();
      lines.append(QStringLiteral("%1<%2>%3").arg(f->displayName(), father ? father->displayName() : QString()).arg(f->standardFolderid()));
    }
    lines.sort();
    return lines.join(QStringLiteral(", ")).toStdString();
  }
  ews::EwsConnection& direct() {
    if (!connection) connection = CTCoreAccountBase::AccountWithAccount(account, 5, 20, QStringLiteral("Test"));
    return *std::dynamic_pointer_cast<ews::CTCoreAccountExchange>(connection)->ews();
  }

  const InstallKey key = skylark::testing::installKeyForTesting();
  accountstest::AccountEnv env;
  FakeEws server;
  QTemporaryDir trust;
  QString previousCa;
  std::shared_ptr<http::HttpEngine> engine;
  std::shared_ptr<ews::EwsChecker> checker;
  std::shared_ptr<ExchangeAccount> account;
  ConnectionPtr connection;
};

constexpr const char* kFirstTree = "Drafts<>4, Inbox<>1, Projects<Inbox>0, Sent Items<>5";

// The first listing: the mail folders only (no calendar, contacts or search folder), the sub-folder
// under its parent by id, the distinguished folders in their roles; a second listing changes nothing.
TEST_F(ExchangeAccountTest, AFirstListingGivesTheMailTreeWithItsRolesAndASecondChangesNothing) {
  ASSERT_TRUE(open(alice()));
  const ExchangeListingReport first = account->ListFolders();
  ASSERT_FALSE(first.error) << first.error.description.toStdString();
  EXPECT_EQ(first.listed, 6);  // the search folder never comes back from the listing
  EXPECT_EQ(first.added, 4);
  EXPECT_EQ(tree(), kFirstTree);
  EXPECT_EQ(account->GetStandardFolder(kFolderInbox)->uniqueIdx(), QStringLiteral("AAMkInbox"));
  EXPECT_EQ(account->GetStandardFolder(kFolderSentMail)->uniqueIdx(), QStringLiteral("AAMkSent"));
  EXPECT_FALSE(account->GetStandardFolder(kFolderTrash)) << "the stand-in has no Deleted Items";
  const ExchangeListingReport second = account->ListFolders();
  ASSERT_FALSE(second.error) << second.error.description.toStdString();
  EXPECT_EQ(second.added, 0);
  EXPECT_EQ(second.changed, 0);
  EXPECT_EQ(tree(), kFirstTree);
  EXPECT_EQ(server.log().filter(QStringLiteral("op=FindFolder")).size(), 2);
}

// The tree is the store's: a new start shows it before any listing, roles and parents included.
TEST_F(ExchangeAccountTest, TheTreeIsKeptInTheStoreAndShownAgainOnTheNextStart) {
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const ProviderPtr provider = account->provider();
  close();
  ASSERT_TRUE(open(provider));
  EXPECT_EQ(tree(), kFirstTree);
  EXPECT_EQ(account->ListFolders().added, 0);
}

// A folder the server renamed and moved is the same folder here, renamed and under its new parent.
TEST_F(ExchangeAccountTest, AServerRenameAndMoveAreAppliedToTheSameFolder) {
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  const FolderPtr projects = account->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
  ASSERT_TRUE(projects);
  const qint64 row = projects->rowid();
  Error error;
  ASSERT_TRUE(direct().updateFolder(QStringLiteral("Projects 2027"), QStringLiteral("AAMkProjects"), &error)) << error.description.toStdString();
  ASSERT_TRUE(direct().moveFolder(QStringLiteral("AAMkProjects"), QStringLiteral("AAMkDrafts"), &error)) << error.description.toStdString();
  const ExchangeListingReport report = account->ListFolders();
  ASSERT_FALSE(report.error) << report.error.description.toStdString();
  EXPECT_EQ(report.added, 0);
  EXPECT_EQ(report.changed, 1);
  EXPECT_EQ(tree(), "Drafts<>4, Inbox<>1, Projects 2027<Drafts>0, Sent Items<>5");
  EXPECT_EQ(account->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"))->rowid(), row);
}

// A listing the server refuses stores and removes nothing.
TEST_F(ExchangeAccountTest, AListingThatFailsChangesNothing) {
  ASSERT_TRUE(open(alice()));
  ASSERT_FALSE(account->ListFolders().error);
  account->provider()->setRPswd(QStringLiteral("wrong"));
  const ExchangeListingReport refused = account->ListFolders();
  EXPECT_TRUE(refused.error);
  EXPECT_EQ(refused.added + refused.changed, 0);
  EXPECT_EQ(tree(), kFirstTree);
}

}  // namespace
}  // namespace skylark
