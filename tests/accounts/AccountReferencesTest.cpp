// References to accounts by address and sending identities.
#include "support/InstallKeyForTesting.h"
#include "accounts/AccountReferences.h"

#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "platform/foundation/KeyedArchive.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using accountstest::newAccount;

// The reference keeps only the address and asks the registry anew on every call. So the same
// object finds nothing, then the account, then nothing again as the account is added and removed,
// and it does not keep a removed account reachable.
TEST(AccountReferences, ResolveThroughTheRegistryByAddress) {
  AccountEnv env;
  // The reference is never handed this registry, so create() must also have made it the shared
  // one.
  auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  auto ref = std::make_shared<AccountMiniModel>(QStringLiteral("RULE@example.org"));
  EXPECT_FALSE(ref->accountModel());
  auto a = newAccount(QStringLiteral("rule@example.org"));
  ASSERT_TRUE(registry->AddModel(a));
  EXPECT_EQ(ref->accountModel(), a);
  ASSERT_TRUE(registry->RemoveModel(a));
  EXPECT_FALSE(ref->accountModel());
  AccountMiniModel::registerArchiveClass();
  auto back = KeyedArchive::unarchiveObject<AccountMiniModel>(KeyedArchive::archive(ArchiveValue(ref)));
  ASSERT_TRUE(back);
  // The archive keeps the address as it was written, in capitals; ignoring case is left to the
  // comparison.
  EXPECT_EQ(back->mail(), QStringLiteral("RULE@example.org"));
  EXPECT_TRUE(back->isEqualToAccountMiniModel(AccountMiniModel(QStringLiteral("rule@EXAMPLE.org"))));
  AccountMiniModel empty1, empty2;
  // Two references without an address are not equal, since a missing address identifies nothing.
  // One object still equals itself.
  EXPECT_FALSE(empty1.isEqualToAccountMiniModel(empty2));
  EXPECT_TRUE(empty1.isEqualToAccountMiniModel(empty1));
}

// Covers the sources of a sending identity: the account's own address, an alias that sends through
// the account, and an alias with an outgoing server of its own. Only the last brings its own
// provider. An address that belongs to neither account nor alias gives null, as does a null
// account.
TEST(AccountReferences, IdentitiesOfAccountsAndAliases) {
  AccountEnv env;
  auto a = newAccount(QStringLiteral("id@example.org"));
  auto plain = std::make_shared<AliasModel>();
  plain->mail = QStringLiteral("plain@example.org");
  auto own = std::make_shared<AliasModel>();
  own->mail = QStringLiteral("own@example.org");
  own->customSmtp = true;
  own->provider = accountstest::imapProvider(QStringLiteral("own@example.org"));
  a->aliascontrollerx().AddModel(plain, a->mail());
  a->aliascontrollerx().AddModel(own, a->mail());
  // The address is matched without regard to case, here and for the plain alias below.
  auto self = GetAccountNameModelForMail(a, QStringLiteral("ID@example.org"));
  ASSERT_TRUE(self);
  EXPECT_FALSE(self->isAlias);
  EXPECT_EQ(self->name, QStringLiteral("User Name"));
  EXPECT_EQ(self->provider(), a->provider());
  auto p = GetAccountNameModelForMail(a, QStringLiteral("PLAIN@example.org"));
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->isAlias);
  EXPECT_FALSE(p->isSmtp);
  EXPECT_EQ(p->provider(), a->provider());
  auto o = GetAccountNameModelForMail(a, QStringLiteral("own@example.org"));
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->isSmtp);
  EXPECT_EQ(o->provider(), own->provider);
  EXPECT_FALSE(GetAccountNameModelForMail(a, QStringLiteral("none@example.org")));
  EXPECT_FALSE(AccountNameMail::AccountNameMailForObj(AccountModelPtr()));
}

// An alert is due when a password is missing that the account needs. With OAuth none is needed,
// and without SMTP authentication the incoming password is enough.
TEST(AccountPasswordAlert, OncePerRunAndNeverForOAuthOrOpenSmtp) {
  struct Case {
    const char* what;
    bool oauth, smtpAuth, incoming;
    int alerts;
  };
  const QList<Case> cases = {{"no passwords", false, true, false, 1}, {"oauth", true, true, false, 0},
                             {"smtp without authentication", false, false, true, 0}, {"smtp password missing", false, true, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccountEnv env;
    auto a = newAccount(QStringLiteral("alert@example.org"));
    a->provider()->setUseOAuth(c.oauth);
    a->provider()->setSAuth(c.smtpAuth);
    if (c.incoming) a->provider()->setRPswd(QStringLiteral("pw"));
    // The second call is the real check, as it must not alert again. The first and last cases use
    // the same address and both expect one alert, so the memory of an alert must not carry over to
    // the next environment.
    a->UpdateAccFolders();
    a->UpdateAccFolders();
    EXPECT_EQ(env.alertCount(), c.alerts);
  }
}

// Follows the database file through a reset. Rebuilding a disabled account closes the store,
// deletes Data.db and leaves an attachment folder in place; nothing is opened again until the
// account is enabled, which creates the file anew.
TEST(AccountReset, StoreClosedBeforeDeletingAndOpenedOnEnable) {
  AccountEnv env;
  auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  auto a = newAccount(QStringLiteral("reset@example.org"));
  a->CreateAccount();
  ASSERT_TRUE(registry->AddModel(a));
  ASSERT_TRUE(a->OpenStore().ok());
  const QString data = a->accountPath() + QStringLiteral("/Data.db");
  ASSERT_TRUE(QFileInfo::exists(data));
  a->EnableDisableAcc(false);
  a->RebuildAccount();
  EXPECT_FALSE(a->storeOpen());
  EXPECT_FALSE(QFileInfo::exists(data));
  EXPECT_TRUE(QFileInfo(a->attachDir()).isDir());
  a->EnableDisableAcc(true);
  EXPECT_TRUE(a->storeOpen());
  EXPECT_TRUE(QFileInfo::exists(data));
  EXPECT_TRUE(a->enabled());
  // The message index is built in the background: let it end before the folder goes.
  EXPECT_TRUE(skylark::testing::waitFor([&] { return a->loaded(); }));
  EXPECT_TRUE(a->loaded());
}

}  // namespace
}  // namespace skylark
