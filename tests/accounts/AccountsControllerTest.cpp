// The account registry on a real Accounts.db: its schema, the lists, renumbering, duplicates,
// address changes, removal and the selection.
#include "support/InstallKeyForTesting.h"
#include "accounts/AccountsController.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "accounts/AccountReferences.h"
#include "accounts/SharedData.h"
#include "platform/foundation/PropertyList.h"
#include "store/DbConnection.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using accountstest::newAccount;

// The environment is declared before the registry: its services must be installed when create()
// opens the database, and the registry must be gone before they are taken down.
struct RegistryFixture : ::testing::Test {
  AccountEnv env;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);

  // Uses EXPECT because an ASSERT can only stand in a function that returns nothing. The account
  // is handed back even when adding it failed, and the test goes on.
  AccountModelPtr add(const QString& mail) {
    auto a = newAccount(mail);
    a->CreateAccount();
    EXPECT_TRUE(registry->AddModel(a)) << mail.toStdString();
    return a;
  }
  // Simulates a restart of the program. Both references to the old registry, the member and the
  // shared one, are dropped before the new one reads the database. Accounts fetched earlier belong
  // to the old registry, so tests look them up again afterwards.
  void reopen() {
    registry.reset();
    AccountsController::setShared(skylark::testing::installKeyForTesting(), nullptr);
    registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  }
  // Returns the first column of the first row, or an invalid QVariant when the query gives no
  // rows.
  QVariant scalar(const QString& sql) {
    const DbRows rows = registry->dbAcc()->Select(sql);
    return rows.isEmpty() ? QVariant() : rows.first().first();
  }
};

// The unique index on the address is checked in the database itself, so duplicates are barred
// there and not just by the registry's own lookup. The column list is compared in full and in
// order.
TEST_F(RegistryFixture, DatabaseIsDeleteJournalWithUniqueMailIndex) {
  EXPECT_TRUE(QFileInfo::exists(env.dir.filePath(QStringLiteral("General/Accounts.db"))));
  EXPECT_EQ(scalar(QStringLiteral("pragma journal_mode")).toString().toLower(), QStringLiteral("delete"));
  const DbRows index = registry->dbAcc()->Select(QStringLiteral("pragma index_list(Accounts)"));
  bool unique = false;
  for (const DbRow& r : index)
    if (r.value(QStringLiteral("name")).toString() == QStringLiteral("Accounts_mail")) unique = r.value(QStringLiteral("unique")).toInt() == 1;
  EXPECT_TRUE(unique);
  EXPECT_EQ(registry->dbAcc()->ColumnNames(QStringLiteral("Accounts")),
            (QStringList{"idx", "mail", "typex", "aliases", "signatures", "accountVersion", "dbBunch", "infox"}));
}

// The aggregate is always in content(), so an empty registry still has one entry. AllAccounts()
// shows it while the preference is on and is empty otherwise, yet the selection falls back to the
// aggregate in both cases.
TEST_F(RegistryFixture, NoAccountsAtAll) {
  ASSERT_EQ(registry->content().size(), 1);
  EXPECT_TRUE(registry->content().first()->isAll());
  EXPECT_EQ(registry->AllAccounts().size(), 1);
  EXPECT_TRUE(registry->isSingleAccount());
  EXPECT_TRUE(registry->isVoid());
  EXPECT_TRUE(registry->isFirstLaunchOfTheApp());
  env.prefs->useAllInbox = false;
  EXPECT_TRUE(registry->AllAccounts().isEmpty());
  EXPECT_EQ(registry->selectedAccount(), registry->GetSpecialAllAccount());
}

// With accounts present, the aggregate leads the list only when the preference is on, it is itself
// enabled and more than one real account is enabled. Two accounts thus give three entries;
// disabling the second leaves just the first, without the aggregate.
TEST_F(RegistryFixture, AllAccountsRules) {
  auto one = add(QStringLiteral("one@example.org"));
  EXPECT_EQ(registry->AllAccounts(), AccountsController::List{one});  // the aggregate hides beside one account
  auto two = add(QStringLiteral("two@example.org"));
  EXPECT_EQ(registry->AllAccounts().size(), 3);
  EXPECT_TRUE(registry->AllAccounts().first()->isAll());
  env.prefs->useAllInbox = false;
  EXPECT_EQ(registry->AllAccounts(), (AccountsController::List{one, two}));
  env.prefs->useAllInbox = true;
  two->setEnabled(false);
  EXPECT_EQ(registry->AllAccounts(), AccountsController::List{one});
  registry->GetSpecialAllAccount()->setEnabled(false);
  two->setEnabled(true);
  EXPECT_EQ(registry->AllAccounts(), (AccountsController::List{one, two}));
  EXPECT_EQ(registry->RealAccountsWithDisabled().size(), 2);
  // Id 0 belongs to the aggregate, which is disabled by now. The lookup that includes disabled
  // accounts finds it, and GetModelForId() does not.
  EXPECT_EQ(registry->GetModelForIdAllWithDisabled(0), registry->GetSpecialAllAccount());
  EXPECT_FALSE(registry->GetModelForId(0));
  EXPECT_EQ(registry->manageThreadCount(), 10);
}

TEST_F(RegistryFixture, DuplicateAddressesByCaseAreRefused) {
  add(QStringLiteral("Dup@Example.org"));
  auto again = newAccount(QStringLiteral("dup@example.ORG"));
  EXPECT_FALSE(registry->AddModel(again));
  EXPECT_EQ(registry->RealAccountsWithDisabled().size(), 1);
  EXPECT_EQ(registry->GetModelForMail(QStringLiteral("DUP@EXAMPLE.ORG"))->mail(), QStringLiteral("Dup@Example.org"));
}

TEST_F(RegistryFixture, UnsafeAddressesAreRefused) {
  for (const QString& mail : {QStringLiteral("../x@y"), QStringLiteral("a/b@c"), QStringLiteral("x@y/../z"), QString(),
                              QStringLiteral("nope"), QStringLiteral("a@b@c"), QString::fromUtf8("a\0b@c", 5),
                              QString(300, QLatin1Char('a')) + QStringLiteral("@c"), QStringLiteral("-x@c")}) {
    EXPECT_FALSE(registry->AddModel(newAccount(mail))) << mail.toStdString();
  }
  EXPECT_TRUE(registry->isVoid());
  // Refusing must happen before anything is written. Only the two folders that are there without
  // any account may exist, so none was made for a refused address.
  EXPECT_EQ(QDir(env.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"All Accounts", "General"}));
}

// The saved orders 7, 3 and 9 sort the accounts as b, a, c, and loading replaces them with 1, 2
// and 3. Gaps left in the numbers are closed this way while the sequence is kept.
TEST_F(RegistryFixture, RenumberingAtStart) {
  auto a = add(QStringLiteral("a@example.org"));
  auto b = add(QStringLiteral("b@example.org"));
  auto c = add(QStringLiteral("c@example.org"));
  a->updateSettings([](AccountSettings& s) { s.order = 7; });
  b->updateSettings([](AccountSettings& s) { s.order = 3; });
  c->updateSettings([](AccountSettings& s) { s.order = 9; });
  // updateSettings() changes the account in memory only. Without this save the reopened registry
  // would not see the new orders.
  for (auto& x : {a, b, c}) ASSERT_TRUE(registry->UpdateAccountModel(x, false));
  reopen();
  const auto list = registry->RealAccountsWithDisabled();
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[0]->mail(), QStringLiteral("b@example.org"));
  EXPECT_EQ(list[1]->mail(), QStringLiteral("a@example.org"));
  EXPECT_EQ(list[2]->mail(), QStringLiteral("c@example.org"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list[i]->order(), i + 1);
  reopen();  // the new numbers were saved
  EXPECT_EQ(registry->RealAccountsWithDisabled()[1]->order(), 2);
  auto fresh = add(QStringLiteral("fresh@example.org"));
  EXPECT_EQ(registry->OrderedAccounts()[1], fresh);  // order 0: right behind the aggregate
}

// Deletes the row behind the registry's back. An update that finds no row must fail and post no
// notice, or a lost account would look saved. The aliases have an update of their own, which
// follows the same rule.
TEST_F(RegistryFixture, UpdatesAreKeyedOnTheRowAndFailWhenNoRowChanges) {
  auto a = add(QStringLiteral("keyed@example.org"));
  registry->dbAcc()->Generic(QStringLiteral("delete from Accounts where idx = ?"), {a->rowid()});
  EXPECT_FALSE(registry->UpdateAccountModel(a, true));
  EXPECT_EQ(env.count(kUpdatedAccount), 0);
  EXPECT_FALSE(registry->UpdateAccountModelAliases(a, QByteArray()));
  // The aggregate has no row: updating it succeeds and stores nothing.
  EXPECT_TRUE(registry->UpdateAccountModel(registry->GetSpecialAllAccount(), true));
}

// The address is changed on the provider first and the registry learns of it on saving. It finds
// the row by its id, not by the address, and then takes the folder and the stored secrets along to
// the new name.
TEST_F(RegistryFixture, AddressChangeThenSaveRekeysAndMovesTheFolder) {
  auto a = add(QStringLiteral("before@example.org"));
  a->provider()->setRPswd(QStringLiteral("pw"));
  // Stores the password under the old address first, so that there is a secret to move.
  ASSERT_TRUE(a->provider()->SavePswd().ok());
  const QString oldPath = a->accountPath();
  ASSERT_TRUE(QFileInfo(oldPath).isDir());
  a->provider()->setMail(QStringLiteral("after@example.org"));
  ASSERT_TRUE(registry->UpdateAccountModel(a, false));
  EXPECT_EQ(scalar(QStringLiteral("select mail from Accounts where idx = %1").arg(a->rowid())).toString(), QStringLiteral("after@example.org"));
  EXPECT_FALSE(QFileInfo::exists(oldPath));
  EXPECT_TRUE(QFileInfo(a->accountPath()).isDir());
  // The folder name is the address, an underscore and the row id, here 1 for the first account of
  // a new database.
  EXPECT_TRUE(a->accountPath().endsWith(QStringLiteral("after@example.org_1")));
  EXPECT_EQ(env.file->get(kSecretService, QStringLiteral("r_after@example.org_user")).secret, QStringLiteral("pw"));
  // The old item must be gone as well, or a password would stay behind under an address that no
  // account has any more.
  EXPECT_FALSE(env.file->get(kSecretService, QStringLiteral("r_before@example.org_user")).found());
  // A later save changes the same row.
  a->updateSettings([](AccountSettings& s) { s.replyMode = 2; });
  ASSERT_TRUE(registry->UpdateAccountModel(a, false));
  reopen();
  auto back = registry->GetModelForMail(QStringLiteral("after@example.org"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->settings().replyMode, 2);
  // One account in total shows that neither the address change nor the later save inserted a
  // second row.
  EXPECT_EQ(registry->RealAccountsWithDisabled().size(), 1);
}

// The check on saving is the same as on adding: case is ignored, and an address that cannot name a
// folder is refused. The row keeps the old address after a refusal, although the provider object
// still holds the new one.
TEST_F(RegistryFixture, AddressChangeToATakenAddressIsRefused) {
  auto a = add(QStringLiteral("first@example.org"));
  add(QStringLiteral("second@example.org"));
  a->provider()->setMail(QStringLiteral("SECOND@example.org"));
  EXPECT_FALSE(registry->UpdateAccountModel(a, false));
  EXPECT_EQ(scalar(QStringLiteral("select mail from Accounts where idx = %1").arg(a->rowid())).toString(), QStringLiteral("first@example.org"));
  a->provider()->setMail(QStringLiteral("../evil@example.org"));
  EXPECT_FALSE(registry->UpdateAccountModel(a, false));
}

// Gives the account each kind of secret there is to clean up: incoming and outgoing password,
// sign-in token, and the outgoing password of an alias with its own server. Removal has to delete
// all of them along with the row and the folder.
TEST_F(RegistryFixture, RemovalRemovesRowFilesAndEverySecret) {
  auto a = add(QStringLiteral("gone@example.org"));
  a->provider()->setUseOAuth(true);
  a->provider()->setRPswd(QStringLiteral("r"));
  a->provider()->setSPswd(QStringLiteral("s"));
  ASSERT_TRUE(a->provider()->SavePswd().ok());
  // The token is written straight into the store, since no sign-in takes place in the test.
  EXPECT_TRUE(env.file->set(kSecretService, kOAuthItemPrefix + QStringLiteral("_gone@example.org"), QStringLiteral("token")).ok());
  auto alias = std::make_shared<AliasModel>();
  alias->mail = QStringLiteral("alias@example.org");
  alias->customSmtp = true;
  alias->provider = accountstest::imapProvider(QStringLiteral("alias@example.org"), QStringLiteral("au"));
  alias->provider->setSPswd(QStringLiteral("alias-pw"));
  ASSERT_TRUE(alias->provider->SavePswd().ok());
  // The alias must belong to the account before the removal, because its password is reached only
  // through the account's alias list.
  ASSERT_TRUE(a->aliascontrollerx().AddModel(alias, a->mail()));
  // The path is taken while the account still exists, so the check afterwards does not depend on
  // what a removed account returns.
  const QString path = a->accountPath();
  ASSERT_TRUE(registry->RemoveModel(a));
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_EQ(scalar(QStringLiteral("select count(*) from Accounts")).toInt(), 0);
  for (const QString& item : {QStringLiteral("r_gone@example.org_user"), QStringLiteral("s_gone@example.org_user"),
                              kOAuthItemPrefix + QStringLiteral("_gone@example.org"), QStringLiteral("s_alias@example.org_au")})
    EXPECT_FALSE(env.file->get(kSecretService, item).found()) << item.toStdString();
  EXPECT_EQ(env.count(kRemovedAccount), 1);
  EXPECT_FALSE(registry->RemoveModel(a));
  EXPECT_EQ(registry->lastError().code, 6) << "a second removal says why it fails";
  EXPECT_TRUE(registry->lastError().description.contains(QStringLiteral("gone@example.org")));
}

// A locked keyring does not stop the removal: the row goes and the call succeeds, while
// lastError() says what was left behind. A caller that looks only at the result would miss this.
TEST_F(RegistryFixture, RemovalReportsTheSecretsTheKeychainKept) {
  auto a = add(QStringLiteral("kept@example.org"));
  a->provider()->setUseOAuth(true);
  a->provider()->setRPswd(QStringLiteral("r"));
  a->provider()->setSPswd(QStringLiteral("s"));
  ASSERT_TRUE(a->provider()->SavePswd().ok());
  EXPECT_TRUE(env.file->set(kSecretService, kOAuthItemPrefix + QStringLiteral("_kept@example.org"), QStringLiteral("s3cret-token")).ok());
  // Switched on only now, after the passwords and the token have been stored normally.
  env.secrets->failRemoves = true;
  // The account itself goes; what the keychain kept is the registry's error.
  ASSERT_TRUE(registry->RemoveModel(a));
  EXPECT_EQ(scalar(QStringLiteral("select count(*) from Accounts")).toInt(), 0);
  const Error error = registry->lastError();
  EXPECT_EQ(error.code, 7);
  // The text must name the account and each kind of secret left, so the user can remove them by
  // hand, but must not quote their contents.
  EXPECT_TRUE(error.description.contains(QStringLiteral("kept@example.org"))) << error.description.toStdString();
  EXPECT_TRUE(error.description.contains(QStringLiteral("its password"))) << error.description.toStdString();
  EXPECT_TRUE(error.description.contains(QStringLiteral("its sign-in token"))) << error.description.toStdString();
  EXPECT_FALSE(error.description.contains(QStringLiteral("s3cret"))) << "the secret itself is never in the text";
  // Confirms in the inner store that the password really is still there, so the reported error is
  // true.
  EXPECT_TRUE(env.file->get(kSecretService, QStringLiteral("r_kept@example.org_user")).found());
}

// Both passwords start with the same word, so one search covers them. The raw bytes of the file
// are searched, which would also find a password in a column or archive that no query asks for.
// With a delete journal the committed rows are in this file and not in a separate log.
TEST_F(RegistryFixture, StoredRowsHoldNoPassword) {
  auto a = newAccount(QStringLiteral("nopw@example.org"));
  a->provider()->setRPswd(QStringLiteral("hunter2-in"));
  a->provider()->setSPswd(QStringLiteral("hunter2-out"));
  ASSERT_TRUE(registry->AddModel(a));
  const QByteArray file = [&] {
    QFile f(env.dir.filePath(QStringLiteral("General/Accounts.db")));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  EXPECT_FALSE(file.contains("hunter2"));
  // The password is not lost: AddModel() has put it into the secret store, without a call to
  // SavePswd() in the test.
  EXPECT_EQ(env.file->get(kSecretService, QStringLiteral("r_nopw@example.org_user")).secret, QStringLiteral("hunter2-in"));
}

// A match on an alias returns the alias together with the account that owns it, and a match on the
// account's own address fills the account instead. An account's own address cannot be added as an
// alias, which would make the two answers compete.
TEST_F(RegistryFixture, LookupsWithAliases) {
  auto a = add(QStringLiteral("owner@example.org"));
  auto alias = std::make_shared<AliasModel>();
  alias->mail = QStringLiteral("Other@example.org");
  ASSERT_TRUE(a->aliascontrollerx().AddModel(alias, a->mail()));
  auto m = registry->GetModelForMailWithAliases(QStringLiteral("other@EXAMPLE.org"));
  EXPECT_EQ(m.alias, alias);
  EXPECT_EQ(m.owner, a);
  EXPECT_EQ(registry->GetModelForMailWithAliases(QStringLiteral("OWNER@example.org")).account, a);
  EXPECT_FALSE(registry->GetModelForMailWithAliases(QStringLiteral("nobody@example.org")));
  auto own = std::make_shared<AliasModel>();
  own->mail = QStringLiteral("OWNER@example.org");
  EXPECT_FALSE(a->aliascontrollerx().AddModel(own, a->mail()));
}

// Disabling the selected account moves the selection to another enabled one. With a and c left it
// goes to a, not to the aggregate.
TEST_F(RegistryFixture, SelectionFollowsDisabling) {
  auto a = add(QStringLiteral("sa@example.org"));
  auto b = add(QStringLiteral("sb@example.org"));
  auto c = add(QStringLiteral("sc@example.org"));
  registry->setSelectedObjects({b});
  b->DisableAcc();
  EXPECT_EQ(registry->selectedAccount(), a);
  registry->setSelectedObjects({registry->GetSpecialAllAccount()});
  a->DisableAcc();
  EXPECT_EQ(registry->selectedAccount(), c);  // one enabled account left: it is selected
  c->DisableAcc();
  EXPECT_EQ(registry->selectedAccount(), c);  // the last one: the selection stays
}

// Safe mode switches the accounts off in memory only. Starting again without it shows the account
// enabled, so the disabled state was never written to the database.
TEST_F(RegistryFixture, SafeModeDisablesEveryAccountWithoutSaving) {
  add(QStringLiteral("safe@example.org"));
  registry.reset();
  AccountsController::setShared(skylark::testing::installKeyForTesting(), nullptr);
  // The flag has to be in the services before create(), since the accounts are loaded and disabled
  // there.
  env.install([](AccountServices& s) { s.safeMode = true; });
  registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  EXPECT_TRUE(registry->RealAccounts().isEmpty());
  // Not even the aggregate is listed here, unlike in a registry that has no accounts at all.
  EXPECT_TRUE(registry->AllAccounts().isEmpty());
  env.install();
  reopen();
  EXPECT_EQ(registry->RealAccounts().size(), 1);
}

// Disabled accounts are in the list too, marked as such, so a reader of the file has to look at
// the enabled value.
TEST_F(RegistryFixture, AccountListForTheExtensions) {
  auto a = add(QStringLiteral("list@example.org"));
  auto b = add(QStringLiteral("off@example.org"));
  b->setEnabled(false);
  ASSERT_TRUE(registry->UpdateAccountModel(b, false));
  // The file is written from a queue, so it can be read only after the queue has been emptied.
  env.sharedData->flush();
  const QString file = env.dir.filePath(QStringLiteral("SharedData/Accounts.plist"));
  const QVariantList list = PropertyList::readFile(file).toList();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[1].toMap().value(QStringLiteral("enabled")).toBool(), false);
  // The mask leaves just the permissions that must be absent, so an empty result means that
  // neither the group nor others can read the file. The next check does the same for entering the
  // folder.
  EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
  EXPECT_EQ(QFileInfo(env.dir.filePath(QStringLiteral("SharedData"))).permissions() & QFileDevice::ExeOther, QFileDevice::Permissions());
}

// The row is inserted by SQL because AddModel() would not write such data. It becomes visible on
// reopening, when the registry loads its list. One damaged row must not cost the user the other
// accounts, and it remains listed itself, as an IMAP account.
TEST_F(RegistryFixture, ADamagedRowStillLoadsBesideTheOthers) {
  add(QStringLiteral("good@example.org"));
  registry->dbAcc()->Generic(QStringLiteral("insert into Accounts (mail, infox, typex) values (?, ?, ?)"),
                             {QStringLiteral("bad@example.org"), QByteArray("not an archive"), 7});
  reopen();
  EXPECT_EQ(registry->RealAccountsWithDisabled().size(), 2);
  auto bad = registry->GetModelForMail(QStringLiteral("bad@example.org"));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->kind(), AccountKind::Imap);
}

}  // namespace
}  // namespace skylark

namespace skylark {
namespace {

// The menu offers the identities one can send with, each alias right after its account. The
// disabled account is left out, and so is the one whose provider key is 300. Titles join the
// provider's user name, or the alias's own name, with the address.
TEST_F(RegistryFixture, AccountAndAliasMenu) {
  auto a = add(QStringLiteral("menu@example.org"));
  auto alias = std::make_shared<AliasModel>();
  alias->mail = QStringLiteral("other@example.org");
  alias->name = QStringLiteral("Other Name");
  ASSERT_TRUE(a->aliascontrollerx().AddModel(alias, a->mail()));
  auto off = add(QStringLiteral("off@example.org"));
  off->setEnabled(false);
  auto local = add(QStringLiteral("local@example.org"));
  local->provider()->setKeyProvider(300);
  auto b = add(QStringLiteral("second@example.org"));
  // Clears the picture to check that an account without one still gets its item, only with an
  // empty image.
  b->updateSettings([](AccountSettings& s) { s.profileIcon = QImage(); });

  int calls = 0;
  std::shared_ptr<AccountsController::MailMatch> chosen;
  // One handler serves all items, and it learns which was chosen from the object the item carries.
  const QList<MenuItemModel> items = registry->menuItemsArray([&](const MenuItemModel& item) {
    ++calls;
    chosen = item.represented<AccountsController::MailMatch>();
  });
  QStringList titles;
  for (const MenuItemModel& item : items) {
    titles << item.title;
    EXPECT_EQ(item.actionName, AccountsController::kChangeAccountMenuAction);
    EXPECT_EQ(item.tag, 0);
    EXPECT_FALSE(item.separator);
    EXPECT_TRUE(item.keyEquivalent.isEmpty());
  }
  EXPECT_EQ(titles, (QStringList{"User Name <menu@example.org>", "Other Name <other@example.org>",
                                 "User Name <second@example.org>"}));
  ASSERT_EQ(items.size(), 3);
  // Measured in device-independent units, so the check also holds on a scaled screen, where the
  // image has more pixels.
  EXPECT_EQ(items[0].image.deviceIndependentSize().toSize(), QSize(16, 16));
  EXPECT_EQ(items[1].image.size(), items[0].image.size());  // an alias shows its account's picture
  EXPECT_TRUE(items[2].image.isNull());
  // The action is called directly with its own item, as no real menu is shown. For an alias the
  // match holds alias and owner, and for an account the account with no alias.
  items[1].action(items[1]);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->alias, alias);
  EXPECT_EQ(chosen->owner, a);
  items[0].action(items[0]);
  EXPECT_EQ(chosen->account, a);
  EXPECT_FALSE(chosen->alias);
  EXPECT_EQ(calls, 2);
  // The item's object gives the identity the composer sends with.
  const auto identity = AccountNameMail::AccountNameMailForObj(items[1].represented<AccountsController::MailMatch>()->alias, a);
  ASSERT_TRUE(identity);
  EXPECT_TRUE(identity->isAlias);
}

}  // namespace
}  // namespace skylark
