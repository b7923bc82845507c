// The Alias tab and the alias sheet over a registry in a temporary folder: the list's rules, the
// sheet's refusals with their messages, a new alias's first signature, and a removal that takes
// the alias's signatures with it in one write.
#include <gtest/gtest.h>

#include <QTableWidget>

#include "AccountTestSupport.h"
#include "ConnectionTestSupport.h"
#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/SignatureSaves.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SecretStoreFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "settings/accounts/AliasInsertView.h"
#include "settings/accounts/AliasTab.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/AccountEdit.h"
#include "support/InstallKeyForTesting.h"
#include "support/RequirePeer.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using skylark::testing::TestServers;

// The loopback users of the own-server tests.
constexpr int kUserAliasServer = 196;
// The wrong password is tried with a user other than the one whose log-ins must succeed.
constexpr int kUserAliasWrong = 197;

// Waits by running the main queue, so that work posted back to this thread can finish meanwhile; a
// plain blocking wait would hold it up. Gives up after 30 seconds.
bool pump(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(30)); }

// Builds an alias that is in no list yet. The name is derived from the address, which lets the
// address store test recognise it.
AliasPtr aliasFor(const QString& mail, bool defaultSender = false) {
  auto a = std::make_shared<AliasModel>();
  a->mail = mail;
  a->name = QStringLiteral("Name of ") + mail;
  a->defaultSender = defaultSender;
  return a;
}

// The Alias tab with its registry, chosen account and save queue. A store changes the account in
// memory at once, while the write runs on a worker; a test therefore calls written() before it
// looks at stored(). Two accounts exist so that an alias can also collide with an account other
// than its own.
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
    // Copied into the port by value, so the port holds the registry itself and does not reach back
    // into this object.
    const auto r = registry;
    ports.registry = [r] { return r; };
    saves = SignatureSaves::make(ports.worker, ports.registry);
    tab = new AliasTab(QRectF(0, 0, 540, 430), config, ports, saves);
    // The choice is made before the refresh, so the table is filled with the owner's account
    // selected.
    config->selectedConfigAcc().set(account);
    tab->Refresh();
  }
  // A test may end with a write still under way, so the queue is drained first. The tab is deleted
  // in the body, while the configuration, the saves and the registry it was given still exist,
  // since members are destroyed only afterwards.
  ~Tab() {
    pump([&] { return !saves->busy(); });
    delete tab;
  }
  // True once no save is pending. It tells that the queue is idle, not that the write succeeded: a
  // failed write shows in the tab's error line.
  bool written() { return pump([&] { return !saves->busy(); }); }
  // Opens a new registry on each call, so the answer comes from what was written and not from the
  // models in memory.
  AccountModelPtr stored() {
    const auto again = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    return again->GetModelForMail(account->mail());
  }
};

TEST(AliasTab, TheListsRules) {
  // Each case runs on a fresh Tab. `expected` also fixes the order of the aliases, and an empty
  // list means that nothing may have been added.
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
         // The second argument is true for an added alias and false for an update, so this is a
         // second add of the same address.
         EXPECT_FALSE(t.tab->store(aliasFor("ONE@example.org"), true));
       },
       {"one@example.org"}},
      {"the account's own address is refused", [](Tab& t) { EXPECT_FALSE(t.tab->store(aliasFor("Owner@Example.org"), true)); }, {}},
      {"another account's address is refused", [](Tab& t) { EXPECT_FALSE(t.tab->store(aliasFor("other@example.org"), true)); }, {}},
      {"a new default sender is the only one",
       [](Tab& t) {
         EXPECT_TRUE(t.tab->store(aliasFor("one@example.org", true), true));
         // The flag has to move: `one` stays in the list but loses its mark when `two` arrives
         // with its own.
         EXPECT_TRUE(t.tab->store(aliasFor("two@example.org", true), true));
       },
       {"one@example.org", "two@example.org*"}},
      {"an update to default sender is the only one",
       [](Tab& t) {
         EXPECT_TRUE(t.tab->store(aliasFor("one@example.org", true), true));
         const AliasPtr two = aliasFor("two@example.org");
         EXPECT_TRUE(t.tab->store(two, true));
         // Here the flag comes with an update instead of an add, and `one` has to lose it all the
         // same.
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
    // The same expectation is checked twice, on the live account and on one read back, so a rule
    // applied only in memory or only on disk would show.
    for (const AccountModelPtr& a : {t.account, t.stored()}) {
      QStringList got;
      for (const AliasPtr& alias : a->aliascontrollerx().GetArray()) got << alias->mail + (alias->defaultSender ? "*" : "");
      EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(t.tab->table()->rowCount(), c.expected.size());
  }
}

TEST(AliasTab, AKeyedRecordWithoutOptionalKeysReadsWithItsDefaults) {
  // The address is the one key a record must have: with it alone the others take their defaults,
  // and without it, as in the last check, no alias is made.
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
  // An empty `message` means that the entry is accepted.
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
    // The check needs no sheet, only the entry, the address being edited and the registry, so the
    // table can run without building a view.
    EXPECT_EQ(AliasInsertView::refusal(e, QString::fromLatin1(c.stored), t.registry.get()), QString::fromLatin1(c.message));
  }
  // Through the sheet: the line shows, the sheet keeps its fields; a good address is stored.
  bool stored = false;
  // A null alias opens the sheet for adding. The callback notes the answer of the tab's store as
  // it passes it on, so `stored` stays false as long as the sheet refuses before calling it.
  AliasInsertView sheet(QRectF(0, 0, AliasInsertView::kWidth, AliasInsertView::kHeight), nullptr, t.registry,
                        [&](const AliasPtr& alias, bool adding) { return stored = t.tab->store(alias, adding); });
  sheet.nameField->setStringValue(QStringLiteral("Sales"));
  sheet.mailField->setStringValue(QStringLiteral("taken@example.org"));
  sheet.Done();
  EXPECT_EQ(sheet.errorText(), "An alias for this email already exist");
  EXPECT_FALSE(stored);
  // Only the address and the checkbox change. The name is not typed again, so finding "Sales" on
  // the stored alias shows that the refusal left the fields alone.
  sheet.mailField->setStringValue(QStringLiteral("Sales@Example.org"));
  sheet.defaultAlias->setState(kOnState);
  sheet.Done();
  EXPECT_TRUE(stored);
  EXPECT_TRUE(sheet.errorText().isEmpty());
  // The lookup uses lower case although capitals were typed, and the check after it confirms that
  // the address itself was changed, not just matched loosely.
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
  // The alias and its signatures must be on disk before the removal, or finding none afterwards
  // would prove nothing.
  ASSERT_TRUE(t.written());
  ASSERT_EQ(t.stored()->signatureControllerx().SignatureFormail("gone@example.org").size(), 2) << "Default and No Signature";
  const AliasPtr gone = t.account->aliascontrollerx().GetModelForMail("gone@example.org");
  // Starts after the user's confirmation, so no question has to be answered here.
  t.tab->removeConfirmed({gone});
  ASSERT_TRUE(t.written());
  // Read once, so the aliases and the signatures are judged from the same stored state.
  const AccountModelPtr again = t.stored();
  EXPECT_TRUE(again->aliascontrollerx().GetArray().isEmpty());
  EXPECT_TRUE(again->signatureControllerx().SignatureFormail("gone@example.org").isEmpty());
  EXPECT_EQ(t.tab->table()->rowCount(), 0);
}

TEST(AliasTab, AReadOnlyAccountsDbShowsTheErrorLine) {
  Tab t;
  // With query_only set, SQLite refuses writes on this connection but still reads, which makes the
  // save fail without damaging the database.
  ASSERT_TRUE(t.registry->dbAcc()->Generic(QStringLiteral("pragma query_only = 1")));
  // The store still returns true: the alias is accepted in memory, and the failed write is
  // reported later. That is why the error line is waited for and not read at once.
  ASSERT_TRUE(t.tab->store(aliasFor("late@example.org"), true));
  ASSERT_TRUE(pump([&] { return !t.tab->errorText().isEmpty(); }));
  EXPECT_EQ(t.tab->errorText(), "The aliases could not be saved.");
  // Lifts the restriction so that the connection can write again before the fixture is taken down.
  ASSERT_TRUE(t.registry->dbAcc()->Generic(QStringLiteral("pragma query_only = 0")));
}

// ---- An alias's own server: the sheet's rows, its test against the loopback SMTP server, and
// the one outgoing secret kept while (and only while) "Custom" is chosen ----

struct ServerSheet {
  std::unique_ptr<AliasInsertView> sheet;
  // Each entry is one question, with its host and port, so the size tells how often the sheet
  // asked.
  QList<std::pair<QString, qint64>> asked;  // the clear-text questions
  // The reply to the clear-text question, refusal by default. It is read when the question is
  // asked, so a test can change it while the sheet is open.
  bool answer = false;
  // A null alias means adding. The sheet stores through the given Tab, which must outlive it.
  ServerSheet(Tab& t, AliasPtr alias) {
    AccountSheetPorts ports;
    ports.worker = ConcurrentQueue::global(QueuePriority::Background);
    // The real connection check, so a test from the sheet talks to an actual server.
    ports.check = AccountSave::defaultCheck();
    // An alias that already has its own server needs the taller frame from the start; for a new
    // alias, or one on the default server, the sheet begins at kHeight.
    const auto own = alias && alias->customSmtp;
    sheet = std::make_unique<AliasInsertView>(
        QRectF(0, 0, AliasInsertView::kWidth, AliasInsertView::kHeight + (own ? AliasInsertView::kServerHeight : 0)), alias,
        t.registry, [&t](const AliasPtr& a, bool adding) { return t.tab->store(a, adding); }, ports, t.account);
    // Replaces the dialog. The callback holds `this`, so the object has to stay where it was
    // built.
    sheet->setConfirmClearText([this](const QString& host, qint64 port) {
      asked << std::pair(host, port);
      return answer;
    });
  }
  // Fills the server rows as a user would and turns authentication on. `tls` is the tag of the
  // menu item, not its position: 0 is unencrypted, 1 STARTTLS and 2 implicit TLS. "Custom" must be
  // chosen beforehand.
  void server(const QString& host, int port, qint64 tls, const QString& user, const QString& password) {
    sheet->smtpField->setStringValue(host);
    sheet->portFieldSmtp->setStringValue(QString::number(port));
    sheet->tlsSmtp->selectItemWithTag(tls);
    sheet->tlsButtonSmtpAuth->setState(kOnState);
    sheet->emailFieldSmtp->setStringValue(user);
    sheet->pswdFieldSmtp->setStringValue(password);
  }
  // The test's line once the button is back.
  QString test() {
    // The button goes off while a test runs, and its return marks the end. This suits only tests
    // that really start: one refused for lack of consent leaves the button on, so the consent test
    // calls TestSmtp directly.
    sheet->TestSmtp();
    EXPECT_FALSE(sheet->btnTestSmtp->isEnabled()) << "one test at a time";
    EXPECT_TRUE(pump([&] { return sheet->btnTestSmtp->isEnabled(); }));
    return sheet->testResultText();
  }
};

// Reads the secret store itself and not a provider, so a password that is merely in memory does
// not count. No value means that nothing is stored under the key.
std::optional<QString> secret(Tab& t, const QString& key) { return t.env.file->get(kSecretService, key).secret; }

TEST(AliasSheet, CustomShowsTheServerRowsStartingFromTheAccountsOutgoingServerWithoutItsPassword) {
  Tab t;
  // The account needs a password here, or the empty field further down would prove nothing.
  t.account->provider()->setSPswd(QStringLiteral("the account's"));
  ServerSheet s(t, nullptr);
  EXPECT_FALSE(s.sheet->expanded());
  EXPECT_TRUE(s.sheet->smtpField->isHidden());
  EXPECT_EQ(s.sheet->frame().height(), AliasInsertView::kHeight);
  // Item 1 is "Custom" and item 0 "Default". Picking it shows the rows and makes the sheet taller
  // by exactly kServerHeight; picking item 0 at the end takes both back.
  s.sheet->customSmtp->pickItemAtIndex(1);
  EXPECT_TRUE(s.sheet->expanded());
  EXPECT_FALSE(s.sheet->smtpField->isHidden());
  EXPECT_FALSE(s.sheet->btnTestSmtp->isHidden());
  EXPECT_EQ(s.sheet->frame().height(), AliasInsertView::kHeight + AliasInsertView::kServerHeight);
  EXPECT_EQ(s.sheet->smtpField->stringValue(), "smtp.example.org");
  EXPECT_EQ(s.sheet->portFieldSmtp->stringValue(), "465");
  EXPECT_TRUE(s.sheet->pswdFieldSmtp->stringValue().isEmpty()) << "the account's password is never offered to the alias";
  EXPECT_EQ(s.sheet->tlsSmtp->items().first().title, "None (unencrypted)");
  // A password is kept exactly as typed; the settings are outgoing only and always check the host.
  s.sheet->mailField->setStringValue(QStringLiteral("Sales@example.org"));
  // The trailing space would be lost if the field were trimmed, and a password that differs by one
  // space is another password.
  s.sheet->pswdFieldSmtp->setStringValue(QStringLiteral("ends in a space "));
  // Exempts the account from the certificate check before the settings are built, so that a copied
  // exemption would show up in them.
  t.account->provider()->setCertificate(false);
  const ProviderPtr p = s.sheet->serverSettings();
  EXPECT_EQ(p->sPswd().value_or(QString()), "ends in a space ");
  EXPECT_EQ(p->mail(), "sales@example.org");
  EXPECT_TRUE(p->certificate()) << "an account's exemption is not carried to the alias's host";
  EXPECT_TRUE(p->rServer().isEmpty());
  s.sheet->customSmtp->pickItemAtIndex(0);
  EXPECT_TRUE(s.sheet->smtpField->isHidden());
  EXPECT_EQ(s.sheet->frame().height(), AliasInsertView::kHeight);
}

TEST(AliasSheet, TestSmtpAnswersFromTheLoopbackServer) {
  SKYLARK_REQUIRE_SERVERS();
  const TestServers& servers = TestServers::get();
  (void)accountstest::serverAccount(kUserAliasServer);  // trusts the test CA
  Tab t;
  // `tls` is the code of the menu item, `user` an index into the test servers' users, and `ok`
  // tells whether the result line must report success.
  struct Case {
    const char* name;
    QString host;
    int port;
    qint64 tls;
    int user;
    bool wrongPassword;
    bool ok;
  };
  // The first three differ in how the connection is secured, and the same log-in must pass in
  // each. The last one has the right user and password and reaches for a loopback address the
  // certificate does not name, so the failure can come only from the host.
  const QList<Case> cases = {
      {"implicit TLS", servers.host, servers.smtps, 2, kUserAliasServer, false, true},
      {"STARTTLS", servers.host, servers.smtp, 1, kUserAliasServer, false, true},
      {"code 0 on loopback needs no consent", servers.host, servers.smtp, 0, kUserAliasServer, false, true},
      {"a wrong password", servers.host, servers.smtps, 2, kUserAliasWrong, true, false},
      {"127.0.0.2 is not the certificate's host", QStringLiteral("127.0.0.2"), servers.smtps, 2, kUserAliasServer, false, false},
  };
  // The account is exempted from the certificate check: the alias's host is checked all the same.
  t.account->provider()->setCertificate(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sheet for each case, so a result line left by the previous one cannot be taken for
    // this one's.
    ServerSheet s(t, nullptr);
    s.sheet->mailField->setStringValue(QStringLiteral("sales@example.org"));
    s.sheet->customSmtp->pickItemAtIndex(1);
    const QString user = TestServers::userAt(c.user);
    s.server(c.host, c.port, c.tls, user, c.wrongPassword ? QStringLiteral("not the password") : TestServers::passwordFor(user));
    const QString line = s.test();
    // Compared with `ok` in both directions: an unexpected success fails the case just as an
    // unexpected failure does.
    EXPECT_EQ(line.startsWith(QStringLiteral("SMTP Test Successful")), c.ok) << qPrintable(line);
    EXPECT_TRUE(s.asked.isEmpty()) << "loopback needs no consent";
    EXPECT_TRUE(t.account->aliascontrollerx().GetArray().isEmpty()) << "a test never stores the alias";
  }
}

TEST(AliasSheet, AClearLogInToAnotherHostAsksNamingHostAndPortAndWithoutConsentNothingHappens) {
  Tab t;
  ServerSheet s(t, nullptr);
  s.sheet->mailField->setStringValue(QStringLiteral("far@example.org"));
  s.sheet->customSmtp->pickItemAtIndex(1);
  // Names under .invalid are reserved and do not resolve, so no real server can be reached even if
  // the sheet did connect. Code 0 together with a log-in to a host outside loopback is what calls
  // for consent.
  s.server(QStringLiteral("mail.example.invalid"), 25, 0, QStringLiteral("far"), QStringLiteral("secret"));
  s.sheet->TestSmtp();
  EXPECT_TRUE(s.sheet->btnTestSmtp->isEnabled()) << "no test connects";
  EXPECT_FALSE(s.sheet->testResultText().startsWith(QStringLiteral("SMTP Test")));
  s.sheet->Done();
  EXPECT_FALSE(s.sheet->errorText().isEmpty());
  EXPECT_TRUE(t.account->aliascontrollerx().GetArray().isEmpty()) << "nothing is saved";
  // One question came from the test and one from Done: a refusal is not remembered, and saving
  // asks again.
  ASSERT_EQ(s.asked.size(), 2);
  EXPECT_EQ(s.asked.first(), std::pair(QStringLiteral("mail.example.invalid"), qint64(25)));
  // With consent it is kept under the alias's address, and the alias is stored.
  s.answer = true;
  // The host cannot answer, so this success also shows that saving does not depend on a passed
  // test.
  s.sheet->Done();
  EXPECT_TRUE(s.sheet->errorText().isEmpty());
  // The consent is recorded in the user defaults under "cleartextx_" followed by the alias's
  // address, and it is waited for because it need not be there when Done returns.
  ASSERT_TRUE(pump([&] { return AccountServices::userDefaults().boolValue(QStringLiteral("cleartextx_far@example.org")); }));
  ASSERT_TRUE(t.written());
}

TEST(AliasSheet, OnlyACustomServerKeepsAnOutgoingSecretAndItGoesWithDefaultOrRemoval) {
  Tab t;
  const ProviderPtr own = t.account->provider();
  own->setSPswd(QStringLiteral("the account's"));
  // A result that tests false means the password was stored. The account now has a real secret
  // that the steps below could wrongly remove.
  ASSERT_FALSE(own->SavePswd());
  const QString ownKey = own->sSecretAccount();
  // The key is made of "s_" for outgoing, the alias's address and the user name, here the "sender"
  // typed into the sheet further down. Another user name would give another key.
  const QString key = QStringLiteral("s_sales@example.org_sender");
  // Waits until the secret is there or gone, as asked, and no save is pending. An absent secret
  // satisfies `false` at once, so that form proves a removal only after `true` has been seen.
  const auto settled = [&](bool present) {
    return pump([&] { return secret(t, key).has_value() == present && !t.saves->busy(); });
  };
  // "Default": no secret under the alias.
  {
    // The alias is made in a sheet of its own scope, which is closed before the next step opens
    // another on the stored alias.
    ServerSheet s(t, nullptr);
    s.sheet->mailField->setStringValue(QStringLiteral("sales@example.org"));
    s.sheet->Done();
    ASSERT_TRUE(s.sheet->errorText().isEmpty());
  }
  const AliasPtr alias = t.account->aliascontrollerx().GetModelForMail(QStringLiteral("sales@example.org"));
  ASSERT_TRUE(alias);
  ASSERT_TRUE(t.written());
  EXPECT_FALSE(alias->customSmtp);
  EXPECT_FALSE(alias->provider);
  EXPECT_FALSE(secret(t, key));
  // "Custom": the one outgoing secret, as typed.
  {
    ServerSheet s(t, alias);
    s.sheet->customSmtp->pickItemAtIndex(1);
    s.server(QStringLiteral("127.0.0.1"), 2525, 2, QStringLiteral("sender"), QStringLiteral("typed "));
    s.sheet->Done();
    ASSERT_TRUE(s.sheet->errorText().isEmpty());
  }
  ASSERT_TRUE(settled(true));
  EXPECT_EQ(*secret(t, key), "typed ");
  EXPECT_TRUE(alias->customSmtp);
  // "r_" marks the incoming side. The alias's settings are outgoing only, so nothing may appear
  // under such a key.
  EXPECT_FALSE(secret(t, QStringLiteral("r_sales@example.org_user"))) << "the account's incoming password is not copied";
  // Saved again without retyping: the stored password stays.
  {
    ServerSheet s(t, alias);
    EXPECT_TRUE(s.sheet->expanded()) << "an alias with its own server opens on it";
    EXPECT_EQ(s.sheet->smtpField->stringValue(), "127.0.0.1");
    s.sheet->Done();
  }
  ASSERT_TRUE(t.written());
  ASSERT_TRUE(settled(true));
  EXPECT_EQ(*secret(t, key), "typed ");
  // Back to "Default": the secret goes.
  {
    ServerSheet s(t, alias);
    s.sheet->customSmtp->pickItemAtIndex(0);
    s.sheet->Done();
  }
  ASSERT_TRUE(settled(false));
  EXPECT_FALSE(alias->customSmtp);
  // "Custom" once more, then removed: the secret goes with the alias.
  {
    ServerSheet s(t, alias);
    s.sheet->customSmtp->pickItemAtIndex(1);
    // A password different from the first; the secret has to exist again before the removal can be
    // seen to take it away.
    s.server(QStringLiteral("127.0.0.1"), 2525, 2, QStringLiteral("sender"), QStringLiteral("again"));
    s.sheet->Done();
  }
  ASSERT_TRUE(settled(true));
  t.tab->removeConfirmed({alias});
  ASSERT_TRUE(settled(false));
  // The aliases' secrets and the account's share one store, so the removal must match the alias's
  // key exactly.
  EXPECT_EQ(secret(t, ownKey).value_or(QString()), "the account's") << "the account's secret is untouched";
}

TEST(AliasTab, ANewAliasIsHandedToTheAddressStore) {
  // Stands in for the address store and joins the address, the name and the account's address with
  // bars, so one string comparison checks all three arguments.
  struct Sink final : AddressSink {
    QStringList imported;
    void ImportAddress(const QString& mail, const QString& name, const QString& accountMail) override {
      imported << mail + u'|' + name + u'|' + accountMail;
    }
  };
  Tab t;
  const auto sink = std::make_shared<Sink>();
  // Installed after the tab was built, so the tab has to look the service up when it stores and
  // not keep the one it started with.
  t.env.install([&](AccountServices& s) { s.addresses = sink; });
  ASSERT_TRUE(t.tab->store(aliasFor("known@example.org"), true));
  EXPECT_EQ(sink->imported, QStringList{"known@example.org|Name of known@example.org|owner@example.org"});
  const AliasPtr known = t.account->aliascontrollerx().GetModelForMail("known@example.org");
  // The same alias is stored once more as an update, so the count must stay at 1.
  ASSERT_TRUE(t.tab->store(known, false));
  EXPECT_EQ(sink->imported.size(), 1) << "an edit hands nothing again";
}

}  // namespace
}  // namespace skylark
