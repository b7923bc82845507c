// The Alias tab and the alias sheet over a registry in a temporary folder: the list's rules, the
// sheet's refusals with their messages, a new alias's first signature, and a removal that takes
// the alias's signatures with it in one write.
#include <gtest/gtest.h>

#include <QTableWidget>

#include "AccountTestSupport.h"
#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "accounts/SignatureSaves.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KTextField.h"
#include "settings/accounts/AliasInsertView.h"
#include "settings/accounts/AliasTab.h"
#include "settings/accounts/ConfigController.h"
#include "support/InstallKeyForTesting.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;

bool pump(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(30)); }

AliasPtr aliasFor(const QString& mail, bool defaultSender = false) {
  auto a = std::make_shared<AliasModel>();
  a->mail = mail;
  a->name = QStringLiteral("Name of ") + mail;
  a->defaultSender = defaultSender;
  return a;
}

struct Tab {
  AccountEnv env;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  std::shared_ptr<ConfigController> config = std::make_shared<ConfigController>();
  std::shared_ptr<SignatureSaves> saves;
  AccountModelPtr account;
  AliasTab* tab = nullptr;
  Tab() {
    for (const char* mail : {"owner@example.org", "other@example.org"})
      EXPECT_TRUE(registry->AddModel(AccountModel::AccountWithCreateUserWithProvider(accountstest::imapProvider(QString::fromLatin1(mail)))));
    account = registry->GetModelForMail(QStringLiteral("owner@example.org"));
    AccountSheetPorts ports;
    ports.worker = ConcurrentQueue::global(QueuePriority::Background);
    const auto r = registry;
    ports.registry = [r] { return r; };
    saves = SignatureSaves::make(ports.worker, ports.registry);
    tab = new AliasTab(QRectF(0, 0, 540, 430), config, ports, saves);
    config->selectedConfigAcc().set(account);
    tab->Refresh();
  }
  ~Tab() {
    pump([&] { return !saves->busy(); });
    delete tab;
  }
  bool written() { return pump([&] { return !saves->busy(); }); }
  AccountModelPtr stored() {
    const auto again = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    return again->GetModelForMail(account->mail());
  }
};

TEST(AliasTab, TheListsRules) {
  struct Case {
    const char* name;
    std::function<void(Tab&)> act;
    QStringList expected;  // addresses, "*" marking the default sender
  };
  const QList<Case> cases = {
      {"an alias is added", [](Tab& t) { EXPECT_TRUE(t.tab->store(aliasFor("one@example.org"), true)); }, {"one@example.org"}},
      {"the same address in other letters is refused",
       [](Tab& t) {
         EXPECT_TRUE(t.tab->store(aliasFor("one@example.org"), true));
         EXPECT_FALSE(t.tab->store(aliasFor("ONE@example.org"), true));
       },
       {"one@example.org"}},
      {"the account's own address is refused", [](Tab& t) { EXPECT_FALSE(t.tab->store(aliasFor("Owner@Example.org"), true)); }, {}},
      {"another account's address is refused", [](Tab& t) { EXPECT_FALSE(t.tab->store(aliasFor("other@example.org"), true)); }, {}},
      {"a new default sender is the only one",
       [](Tab& t) {
         EXPECT_TRUE(t.tab->store(aliasFor("one@example.org", true), true));
         EXPECT_TRUE(t.tab->store(aliasFor("two@example.org", true), true));
       },
       {"one@example.org", "two@example.org*"}},
      {"an update to default sender is the only one",
       [](Tab& t) {
         EXPECT_TRUE(t.tab->store(aliasFor("one@example.org", true), true));
         const AliasPtr two = aliasFor("two@example.org");
         EXPECT_TRUE(t.tab->store(two, true));
         two->defaultSender = true;
         EXPECT_TRUE(t.tab->store(two, false));
       },
       {"one@example.org", "two@example.org*"}},
      {"an alias not listed is not updated", [](Tab& t) { EXPECT_FALSE(t.tab->store(aliasFor("stray@example.org"), false)); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tab t;
    c.act(t);
    ASSERT_TRUE(t.written());
    for (const AccountModelPtr& a : {t.account, t.stored()}) {
      QStringList got;
      for (const AliasPtr& alias : a->aliascontrollerx().GetArray()) got << alias->mail + (alias->defaultSender ? "*" : "");
      EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(t.tab->table()->rowCount(), c.expected.size());
  }
}

TEST(AliasTab, AKeyedRecordWithoutOptionalKeysReadsWithItsDefaults) {
  const AliasPtr a = AliasModel::ImportWithDictionary({{"mail", "bare@example.org"}});
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->defaultSender);
  EXPECT_FALSE(a->customSmtp);
  EXPECT_EQ(a->defaultReplierPolicy, 0);
  EXPECT_EQ(a->autoCcBcc, "");
  EXPECT_FALSE(AliasModel::ImportWithDictionary({{"name", "no address"}}));
}

TEST(AliasSheet, DoneRefusesWithItsMessage) {
  Tab t;
  ASSERT_TRUE(t.tab->store(aliasFor("taken@example.org"), true));
  struct Case {
    const char* mail;
    const char* cc;
    const char* stored;  // the edited alias's address; "" while adding
    const char* message;
  };
  const QList<Case> cases = {
      {"owner@example.org", "", "", "An account for this email already exist"},
      {"OTHER@example.org", "", "", "An account for this email already exist"},
      {"taken@example.org", "", "", "An alias for this email already exist"},
      {"taken@example.org", "", "taken@example.org", ""},
      {"", "", "", "The mail entered is not valid"},
      {"plain", "", "", "The mail entered is not valid"},
      {"a@", "", "", "The mail entered is not valid"},
      {"@example.org", "", "", "The mail entered is not valid"},
      {"two@@example.org", "", "", "The mail entered is not valid"},
      {"new@example.org", "not an address", "", "The cc mail entered is not valid"},
      {"new@example.org", "cc@example.org", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mail);
    AliasEntry e;
    e.mail = QString::fromLatin1(c.mail);
    e.ccBcc = QString::fromLatin1(c.cc);
    EXPECT_EQ(AliasInsertView::refusal(e, QString::fromLatin1(c.stored), t.registry.get()), QString::fromLatin1(c.message));
  }
  // Through the sheet: the line shows, the sheet keeps its fields; a good address is stored.
  bool stored = false;
  AliasInsertView sheet(QRectF(0, 0, AliasInsertView::kWidth, AliasInsertView::kHeight), nullptr, t.registry,
                        [&](const AliasPtr& alias, bool adding) { return stored = t.tab->store(alias, adding); });
  sheet.nameField->setStringValue(QStringLiteral("Sales"));
  sheet.mailField->setStringValue(QStringLiteral("taken@example.org"));
  sheet.Done();
  EXPECT_EQ(sheet.errorText(), "An alias for this email already exist");
  EXPECT_FALSE(stored);
  sheet.mailField->setStringValue(QStringLiteral("Sales@Example.org"));
  sheet.defaultAlias->setState(kOnState);
  sheet.Done();
  EXPECT_TRUE(stored);
  EXPECT_TRUE(sheet.errorText().isEmpty());
  const AliasPtr sales = t.account->aliascontrollerx().GetModelForMail(QStringLiteral("sales@example.org"));
  ASSERT_TRUE(sales);
  EXPECT_EQ(sales->mail, "sales@example.org") << "stored in lower case";
  EXPECT_EQ(sales->name, "Sales");
  EXPECT_TRUE(sales->defaultSender);
  EXPECT_TRUE(t.account->signatureControllerx().DefaultSignature(sales->mail)) << "a new alias gets its first signature";
}

TEST(AliasTab, ARemovalTakesTheAliasesSignaturesInTheSameWrite) {
  Tab t;
  ASSERT_TRUE(t.tab->store(aliasFor("gone@example.org"), true));
  ASSERT_TRUE(t.written());
  ASSERT_EQ(t.stored()->signatureControllerx().SignatureFormail("gone@example.org").size(), 2) << "Default and No Signature";
  const AliasPtr gone = t.account->aliascontrollerx().GetModelForMail("gone@example.org");
  t.tab->removeConfirmed({gone});
  ASSERT_TRUE(t.written());
  const AccountModelPtr again = t.stored();
  EXPECT_TRUE(again->aliascontrollerx().GetArray().isEmpty());
  EXPECT_TRUE(again->signatureControllerx().SignatureFormail("gone@example.org").isEmpty());
  EXPECT_EQ(t.tab->table()->rowCount(), 0);
}

TEST(AliasTab, AReadOnlyAccountsDbShowsTheErrorLine) {
  Tab t;
  ASSERT_TRUE(t.registry->dbAcc()->Generic(QStringLiteral("pragma query_only = 1")));
  ASSERT_TRUE(t.tab->store(aliasFor("late@example.org"), true));
  ASSERT_TRUE(pump([&] { return !t.tab->errorText().isEmpty(); }));
  EXPECT_EQ(t.tab->errorText(), "The aliases could not be saved.");
  ASSERT_TRUE(t.registry->dbAcc()->Generic(QStringLiteral("pragma query_only = 0")));
}

}  // namespace
}  // namespace skylark
