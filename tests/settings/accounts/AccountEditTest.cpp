// The account edit sheet: what a save takes from the User tab and stores, the tab's fields per
// kind of account, and the sheet's Save and tests against a real registry in a temporary folder
// and the loopback Dovecot and SMTP servers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

#include "AccountTestSupport.h"
#include "ConnectionTestSupport.h"
#include "accounts/AccountsController.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RecordedFaults.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTabView.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/Panel.h"
#include "settings/accounts/AccountEdit.h"
#include "settings/accounts/AccountMangeView.h"
#include "settings/accounts/AccountRightView.h"
#include "settings/accounts/AdvancedTab.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/LocalTab.h"
#include "support/InstallKeyForTesting.h"
#include "support/RequirePeer.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using testing::TestServers;

// The Dovecot users of this suite (no other test uses them).
constexpr int kUserWrongPassword = 151;
// Each server test takes a user of its own, so the password typed wrong for 151 cannot disturb the
// port change of 152 or the tests of 153.
constexpr int kUserPort = 152;
constexpr int kUserTest = 153;

// Runs the main queue while it waits, at most 30 seconds, so that answers posted there by the
// sheet's worker can land. Callers assert on the result, because the lines after a wait read state
// that exists only once the condition holds.
bool pump(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(30)); }

// Alerts answered without a person: each one's title is kept and the chosen button pressed.
struct Alerts {
  // Both lists grow by one entry per alert, so the same index in each belongs to the same alert.
  QStringList titles, texts;
  // Read when an alert comes up, not when the handler is set, so a test can change it between two
  // saves.
  int answer = 0;
  KAlert::AutoAnswer previous;
  Alerts() {
    // The handler captures this object, so it must not outlive it. Tests declare their Alerts
    // after the Sheet, which takes the handler away before the sheet is torn down.
    previous = KAlert::setAutoAnswer([this](const KAlert& a) -> std::optional<int> {
      titles << a.messageText();
      texts << a.informativeText();
      return answer;
    });
  }
  // Puts back the handler that was there before, so one test's answers do not reach the next.
  ~Alerts() { KAlert::setAutoAnswer(previous); }
};

// Gives the edit of a user who opened the sheet and changed nothing. The passwords and the edited
// flags keep their defaults, so a save of this edit has no typed password to store and a test sets
// just what it wants changed.
AccountEdit editOf(const ProviderModel& p) {
  AccountEdit e;
  e.userName = p.userName();
  e.descriptionName = p.descriptionName();
  e.rServer = p.rServer();
  e.rUser = p.rUser();
  e.rPort = p.rPort();
  e.rTls = p.rTls();
  e.rAuthType = p.rAuthType();
  e.sServer = p.sServer();
  e.sUser = p.sUser();
  e.sPort = p.sPort();
  e.sTls = p.sTls();
  e.sAuth = p.sAuth();
  e.sAuthType = p.sAuthType();
  // The two flags are opposites: certificate() false means an invalid certificate is accepted,
  // which the edit states as allowInvalidCertificate true.
  e.allowInvalidCertificate = !p.certificate();
  return e;
}

// Each case starts from a freshly built provider, alters an edit that matches it, and checks the
// candidate made from the two. The checks after the case's own hold for every case: address and
// provider key are carried over though the edit has no part in them.
TEST(AccountSave, TheCandidateTakesTheFieldsAndKeepsWhatTheTabDoesNotShow) {
  struct Case {
    const char* name;
    // Gets the edit already filled from the stored provider, so a case names only the fields it
    // changes; an empty body stands for a save without changes.
    std::function<void(AccountEdit&)> change;
    std::function<void(ProviderModel&)> expect;
  };
  const QList<Case> cases = {
      {"texts are trimmed, passwords are not",
       [](AccountEdit& e) {
         // Spaces on both sides and a newline, as pasted text may bring: "  imap.example.net \n"
         // has to come out as "imap.example.net". The password below keeps its outer spaces, since
         // they may belong to it.
         e.rServer = QStringLiteral("  imap.example.net \n");
         e.rPswd = QStringLiteral(" two spaces ");
         // The flag tells a typed password from an empty field; the next case leaves it unset and
         // the stored password survives.
         e.rPswdEdited = true;
       },
       [](ProviderModel& p) {
         EXPECT_EQ(p.rServer(), "imap.example.net");
         EXPECT_EQ(p.rPswd().value_or(QString()), " two spaces ");
       }},
      {"a password field never typed in keeps the stored password",
       [](AccountEdit& e) { e.rPswd = QString(); },
       [](ProviderModel& p) { EXPECT_EQ(p.rPswd().value_or(QString()), "stored secret"); }},
      {"a new host drops the certificate exemption",
       [](AccountEdit& e) { e.rServer = QStringLiteral("other.example.net"); },
       [](ProviderModel& p) { EXPECT_TRUE(p.certificate()); }},
      {"the same host keeps it",
       [](AccountEdit&) {},
       [](ProviderModel& p) { EXPECT_FALSE(p.certificate()); }},
      {"a new host with the box ticked again keeps it",
       [](AccountEdit& e) {
         // The outgoing host changes here, where the earlier case changed the incoming one. The
         // edit still carries allowInvalidCertificate as true from the stored provider, and
         // certificateEdited makes that count as the user's choice for the new host.
         e.sServer = QStringLiteral("other.example.net");
         e.certificateEdited = true;
       },
       [](ProviderModel& p) { EXPECT_FALSE(p.certificate()); }},
      {"an empty port is 0",
       [](AccountEdit& e) { e.rPort = 0; },
       [](ProviderModel& p) { EXPECT_EQ(p.rPort(), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProviderPtr stored = accountstest::imapProvider(QStringLiteral("keep@example.org"));
    stored->setRPswd(QStringLiteral("stored secret"));
    // Every case starts with the exemption in force; without it the case that expects it dropped
    // would prove nothing.
    stored->setCertificate(false);
    stored->setUseOAuth(false);
    stored->setKeyProvider(kProviderGenericImap);
    AccountEdit e = editOf(*stored);
    c.change(e);
    const ProviderPtr next = AccountSave::candidate(stored, e);
    c.expect(*next);
    EXPECT_EQ(next->mail(), "keep@example.org");
    EXPECT_EQ(next->keyProvider(), kProviderGenericImap);
    // This catches a candidate built by editing the stored provider in place: in the first case
    // the host here would then read imap.example.net.
    EXPECT_EQ(stored->rServer(), "imap.example.org") << "the stored settings are not touched";
  }
}

// A registry in a temporary folder holding one account with its password in the file store.
struct Registry {
  // Declared before the registry, so it is built first and destroyed last, and the registry has
  // its folder and secret store for its whole life.
  AccountEnv env;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  // Returns the account as the registry finds it by address, so tests work on the model the
  // registry itself answers with. The check is an EXPECT because gtest's ASSERT macros cannot be
  // used in a function that returns a value.
  AccountModelPtr add(const ProviderPtr& p) {
    const auto a = AccountModel::AccountWithCreateUserWithProvider(p);
    EXPECT_TRUE(registry->AddModel(a));
    return registry->GetModelForMail(p->mail());
  }
  // What the secret store holds for the account's incoming password.
  QString storedPassword(const AccountModelPtr& a) {
    return env.file->get(kSecretService, a->provider()->rSecretAccount()).secret.value_or(QStringLiteral("<none>"));
  }
  // The record as the file holds it, read by a second registry.
  ProviderPtr storedRecord(const QString& mail) {
    // A new controller has none of the first one's accounts in memory, so what it returns was
    // written to the file.
    const auto again = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    const auto a = again->GetModelForMail(mail);
    // Null when the file has no account of that address.
    return a ? a->provider() : nullptr;
  }
};

// A password that could not be read must not be mistaken for one the user cleared. The save
// changes the name alone, and the secret has to come through it untouched.
TEST(AccountSave, AFailedKeyringReadThenSaveKeepsTheStoredPassword) {
  Registry r;
  ProviderPtr p = accountstest::imapProvider(QStringLiteral("locked@example.org"));
  p->setRPswd(QStringLiteral("the real one"));
  p->setSPswd(QStringLiteral("the real one"));
  const auto account = r.add(p);
  // Makes sure the secret is in the store before reads start to fail, so the same check at the end
  // shows that it survived.
  ASSERT_EQ(r.storedPassword(account), "the real one");
  // A fresh provider whose read fails, as after a start with the keyring locked.
  r.env.secrets->failReads = true;
  // Same address, users and server as the stored account, but no password is set on it: the one
  // way to learn the password is a read, and reads fail now.
  const ProviderPtr fresh = ProviderModel::init();
  fresh->setKeyProvider(kProviderGenericImap);
  fresh->setMail(p->mail());
  fresh->setRUser(p->rUser());
  fresh->setSUser(p->sUser());
  fresh->setRServer(p->rServer());
  account->setProvider(fresh);
  AccountEdit e = editOf(*fresh);
  e.userName = QStringLiteral("New Name");
  EXPECT_TRUE(AccountSave::store(*r.registry, account, e).ok());
  // Reads work again before the checks, so these see what the save left behind and not the
  // simulated failure.
  r.env.secrets->failReads = false;
  EXPECT_EQ(r.storedPassword(account), "the real one");
  EXPECT_EQ(r.storedRecord(p->mail())->userName(), "New Name");
}

TEST(AccountSave, ARefusedRecordKeepsTheOldSettingsAndSaysWhy) {
  Registry r;
  const auto account = r.add(accountstest::imapProvider(QStringLiteral("readonly@example.org")));
  // SQLite's query_only makes this connection refuse writes while reads go on, so the store fails
  // at writing the record.
  ASSERT_TRUE(r.registry->dbAcc()->Generic(QStringLiteral("pragma query_only = 1")));
  AccountEdit e = editOf(*account->provider());
  e.rServer = QStringLiteral("moved.example.org");
  const Error err = AccountSave::store(*r.registry, account, e);
  EXPECT_FALSE(err.ok());
  EXPECT_FALSE(err.description.isEmpty());
  EXPECT_EQ(account->provider()->rServer(), "imap.example.org") << "memory follows the file";
  ASSERT_TRUE(r.registry->dbAcc()->Generic(QStringLiteral("pragma query_only = 0")));
}

// The sheet over a registry, as the preferences window opens it, answering on a real worker.
struct Sheet {
  std::shared_ptr<ConfigController> config = std::make_shared<ConfigController>();
  // Held by reference: the Registry must outlive the Sheet, so tests declare it first.
  Registry& r;
  // By default the real server test. Tests that need no server put in a stub that answers true.
  AccountSave::Check check = AccountSave::defaultCheck();
  int restarts = 0;
  // A QPointer turns null when the panel is deleted elsewhere, so the destructor deletes either a
  // live panel or null, which does nothing.
  QPointer<Panel> panel;
  AccountMangeView* view = nullptr;
  explicit Sheet(Registry& registry) : r(registry) {}
  ~Sheet() { delete panel.data(); }
  AccountSheetPorts ports() {
    AccountSheetPorts p;
    p.worker = ConcurrentQueue::global(QueuePriority::Background);
    p.registry = [this] { return r.registry; };
    // Looks up the check member at each call instead of copying it, so a test may replace it after
    // the sheet is open, as the port test does.
    p.check = [this](const ProviderPtr& provider, bool incoming, Error* err) { return check(provider, incoming, err); };
    // Nothing is really restarted; the count shows whether a save asked for it.
    p.restart = [this](const AccountModelPtr&) { ++restarts; };
    return p;
  }
  void open(const AccountModelPtr& account) {
    config->selectedConfigAcc().set(account);
    panel = AccountMangeView::showAccountPanel(config, account, ports(), nullptr);
    ASSERT_TRUE(panel);
    view = static_cast<AccountMangeView*>(panel->contentView());
    // The passwords arrive after the sheet is shown. Waiting for them here keeps a late read from
    // landing on top of what a test types next.
    ASSERT_TRUE(pump([&] { return tab()->passwordsRead(); }));
  }
  AdvancedTab* tab() const { return view->rightView()->advTab(); }
  // Goes through the field's typing instead of setStringValue, so the tab sees an edit by the
  // user; a password field that was not typed in keeps its stored value.
  void retype(KTextField* field, const QString& text) {
    field->lineEdit()->clear();
    field->typeText(text);
  }
};

TEST(AccountEditSheet, TheUserTabShowsEachKindOfAccount) {
  struct Case {
    const char* name;
    qint64 key;
    bool oauth;
    const char* incomingLabel;
    const char* testTitle;
    bool outgoingShown, endpointShown, incomingShown;
  };
  const Case cases[] = {
      {"IMAP", kProviderGenericImap, false, "Incoming IMAP:", "Test IMAP", true, false, true},
      {"POP", kProviderPop, false, "Incoming POP:", "Test POP", true, false, true},
      {"Exchange", kProviderExchange, false, "Server:", "Test", false, true, true},
      {"Google sign-in", kProviderGmail, true, "Incoming IMAP:", "Test IMAP", false, false, false},
  };
  Registry r;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key goes into the address so that the four accounts stay distinct in the one registry.
    ProviderPtr p = accountstest::imapProvider(QStringLiteral("%1@example.org").arg(c.key));
    p->setKeyProvider(c.key);
    p->setUseOAuth(c.oauth);
    p->setRPort(0);
    const auto account = r.add(p);
    Sheet sheet(r);
    sheet.open(account);
    AdvancedTab* tab = sheet.tab();
    // Labels and visibility are settled by a refresh that may come after the sheet opens, so the
    // checks wait for the first one.
    ASSERT_TRUE(pump([&] { return sheet.view->rightView()->refreshCount() >= 1; }));
    EXPECT_EQ(sheet.view->rightView()->tabsViews()->numberOfTabViewItems(), 6);
    EXPECT_EQ(sheet.view->rightView()->tabsViews()->indexOfSelectedTabViewItem(), 0) << "the User tab is in front";
    EXPECT_EQ(tab->incomingField->stringValue(), c.incomingLabel);
    EXPECT_EQ(tab->btnimap->title(), c.testTitle);
    // isHidden tells whether the field itself was hidden, whatever the state of its parents, which
    // isVisible would mix in.
    EXPECT_EQ(!tab->smtpField->isHidden(), c.outgoingShown);
    EXPECT_EQ(!tab->endPointValueField->isHidden(), c.endpointShown);
    EXPECT_EQ(!tab->imapField->isHidden(), c.incomingShown);
    EXPECT_FALSE(tab->nameField->isHidden());
    EXPECT_EQ(tab->portField->stringValue(), "0") << "a stored 0 shows as 0";
    EXPECT_EQ(tab->imapBoxTlsImap->items().first().title, "None (unencrypted)") << "code 0 says what it is";
    sheet.view->Cancel();
  }
}

TEST(AccountEditSheet, EscapeCancelsAndReturnSavesAndBothClearTheFlags) {
  Registry r;
  ProviderPtr p = accountstest::imapProvider(QStringLiteral("keys@example.org"));
  const auto account = r.add(p);
  // Escape has to come first: both rounds share one account, and the name is still "User Name"
  // just as long as Return has not stored the typed one.
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    Sheet sheet(r);
    sheet.check = [](const ProviderPtr&, bool, Error*) { return true; };
    sheet.open(account);
    EXPECT_TRUE(sheet.config->showingAccountPanel());
    EXPECT_EQ(sheet.config->accountConfigWin(), sheet.panel.data());
    sheet.retype(sheet.tab()->nameField, QStringLiteral("Typed Name"));
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(sheet.view, &press);
    // Return starts a save that ends later, so both keys wait for the flag to clear before the
    // record is read.
    ASSERT_TRUE(pump([&] { return !sheet.config->showingAccountPanel(); }));
    EXPECT_EQ(sheet.config->accountConfigWin(), nullptr);
    EXPECT_EQ(r.storedRecord(p->mail())->userName(), key == Qt::Key_Return ? "Typed Name" : "User Name");
  }
}

// A local account's sheet shows its Local tab; Save stores the names trimmed, the picture and
// the colour, with no server test, and the record keeps everything else.
TEST(AccountEditSheet, ALocalAccountsSaveStoresItsLocalTabsNamesPictureAndColour) {
  Registry r;
  ProviderPtr p = ProviderModel::init();
  p->setKeyProvider(300);
  p->setMail(QStringLiteral("shelf@offline.skylark"));
  p->setUserName(QStringLiteral("Shelf"));
  const auto account = r.add(p);
  ASSERT_TRUE(account);
  Sheet sheet(r);
  int checks = 0;
  // Counts the call and then answers true; the count must still be 0 after the save.
  sheet.check = [&](const ProviderPtr&, bool, Error*) { return ++checks, true; };
  sheet.config->selectedConfigAcc().set(account);
  // Opened by hand, because Sheet::open waits for the User tab's passwords, while this test has to
  // wait for the Local tab.
  sheet.panel = AccountMangeView::showAccountPanel(sheet.config, account, sheet.ports(), nullptr);
  ASSERT_TRUE(sheet.panel);
  sheet.view = static_cast<AccountMangeView*>(sheet.panel->contentView());
  LocalTab* tab = sheet.view->rightView()->localtab();
  // The stored name must have reached its field first; filled in later, it would overwrite the
  // text set below.
  ASSERT_TRUE(pump([&] { return !tab->isHidden() && tab->nameField->stringValue() == QStringLiteral("Shelf"); }));
  tab->nameField->setStringValue(QStringLiteral("  Old Letters \n"));
  tab->descField->setStringValue(QStringLiteral(" Kept at home"));
  QImage picture(8, 8, QImage::Format_ARGB32);
  picture.fill(QColor(0, 120, 0));
  tab->AssignImage(picture);
  // The assigned picture may take a moment to show up as the selected one, and a save before that
  // would miss it. QImage compares by content, so this waits for the very same pixels.
  ASSERT_TRUE(pump([&] { return tab->GetImageSelected() == picture; }));
  tab->popBoxBtnAccColor->selectItemWithTag(1);
  sheet.view->Save();
  ASSERT_TRUE(pump([&] { return !sheet.config->showingAccountPanel(); }));
  EXPECT_EQ(checks, 0) << "a local account has no server to test";
  const ProviderPtr stored = r.storedRecord(p->mail());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->userName(), QStringLiteral("Old Letters"));
  EXPECT_EQ(stored->descriptionName(), QStringLiteral("Kept at home"));
  EXPECT_EQ(stored->keyProvider(), 300);
  EXPECT_EQ(account->settings().colorAccountChoose, 1);
  EXPECT_FALSE(account->settings().profileIcon.isNull());
}

TEST(AccountEditSheet, OpeningAndSavingWaitForNothingOnTheMainThread) {
  Registry r;
  ProviderPtr p = accountstest::imapProvider(QStringLiteral("nowait@example.org"));
  p->setRPswd(QStringLiteral("kept"));
  const auto account = r.add(p);
  // Recording starts after the account is added, so the waits of the setup are not counted against
  // the sheet.
  skylark::testing::RecordedFaults faults;
  Sheet sheet(r);
  sheet.check = [](const ProviderPtr&, bool, Error*) { return true; };
  // Opening and saving run as work of the main queue, where a blocking wait would be recorded as a
  // fault.
  ASSERT_TRUE(skylark::testing::runOnMainQueue([&] { sheet.open(account); }));
  ASSERT_TRUE(skylark::testing::runOnMainQueue([&] {
    sheet.retype(sheet.tab()->imapField, QStringLiteral("moved.example.org"));
    sheet.retype(sheet.tab()->pswdField, QStringLiteral("typed"));
    sheet.view->Save();
  }));
  ASSERT_TRUE(pump([&] { return !sheet.config->showingAccountPanel(); }));
  // Read once the sheet has closed, so the save's whole run is covered, including what it does
  // after Save() returns.
  EXPECT_TRUE(faults.lines().isEmpty()) << qPrintable(faults.lines().join(u'\n'));
  EXPECT_EQ(r.storedRecord(p->mail())->rServer(), "moved.example.org");
  EXPECT_EQ(r.storedPassword(account), "typed");
}

TEST(AccountEditSheet, AReadOnlyRegistryKeepsTheSheetOpenWithTheError) {
  Registry r;
  const auto account = r.add(accountstest::imapProvider(QStringLiteral("stays@example.org")));
  Sheet sheet(r);
  sheet.check = [](const ProviderPtr&, bool, Error*) { return true; };
  sheet.open(account);
  // Set after the sheet has opened, so that the save is what meets the refusal.
  ASSERT_TRUE(r.registry->dbAcc()->Generic(QStringLiteral("pragma query_only = 1")));
  Alerts alerts;
  sheet.retype(sheet.tab()->descField, QStringLiteral("Not stored"));
  sheet.view->Save();
  // Waits for both: the alert can come up while the save is still under way, and the checks need
  // the sheet at rest.
  ASSERT_TRUE(pump([&] { return !alerts.titles.isEmpty() && !sheet.view->busy(); }));
  EXPECT_EQ(alerts.titles.first(), "The account's settings could not be saved");
  EXPECT_TRUE(sheet.config->showingAccountPanel()) << "the sheet stays with the user's edits";
  EXPECT_EQ(sheet.tab()->descField->stringValue(), "Not stored");
  EXPECT_EQ(sheet.restarts, 0);
  ASSERT_TRUE(r.registry->dbAcc()->Generic(QStringLiteral("pragma query_only = 0")));
}

// ---- Against the loopback servers ----

AccountModelPtr loopbackAccount(Registry& r, int index) {
  const TestServers& s = TestServers::get();
  const auto probe = accountstest::serverAccount(index);  // trusts the test CA
  // A copy, so the ports and modes set below stay off the probe's own provider.
  ProviderPtr p = probe->provider()->CopyGo();
  p->setRPort(s.imaps);
  // Code 2 is TLS on connect, which goes with the imaps and smtps ports; code 1 is STARTTLS on the
  // plain port.
  p->setRTls(2);
  p->setSPort(s.smtps);
  p->setSTls(2);
  p->setSAuth(true);
  return r.add(p);
}

TEST(AccountEditSheet, TestImapAndTestSmtpAnswerFromTheServers) {
  SKYLARK_REQUIRE_SERVERS();
  Registry r;
  const auto account = loopbackAccount(r, kUserTest);
  Sheet sheet(r);
  sheet.open(account);
  struct Result {
    bool ok = false, done = false;
    QString protocol;
  };
  for (const bool incoming : {true, false}) {
    Result result;
    sheet.tab()->runTest(incoming, [&](bool ok, const Error& err, const ProviderPtr&) {
      result.ok = ok;
      result.done = true;
      EXPECT_TRUE(ok) << qPrintable(err.description);
    });
    // Checked before the main queue is pumped again, while the answer is still outstanding.
    EXPECT_FALSE((incoming ? sheet.tab()->btnimap : sheet.tab()->btnsmtp)->isEnabled()) << "the button waits for its answer";
    ASSERT_TRUE(pump([&] { return result.done; }));
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE((incoming ? sheet.tab()->btnimap : sheet.tab()->btnsmtp)->isEnabled());
  }
  // A wrong password fails the incoming test with the server's reason.
  sheet.retype(sheet.tab()->pswdField, QStringLiteral("wrong"));
  // The typed password is tried straight from the field, without a save before it.
  Result wrong;
  sheet.tab()->runTest(true, [&](bool ok, const Error&, const ProviderPtr&) {
    wrong.ok = ok;
    wrong.done = true;
  });
  ASSERT_TRUE(pump([&] { return wrong.done; }));
  EXPECT_FALSE(wrong.ok);
}

TEST(AccountEditSheet, AWrongPasswordIsRefusedByTheTestAndStoredOnlyWhenTheUserInsists) {
  SKYLARK_REQUIRE_SERVERS();
  Registry r;
  const auto account = loopbackAccount(r, kUserWrongPassword);
  const QString good = TestServers::passwordFor(TestServers::userAt(kUserWrongPassword));
  // Fixes the starting point, so that the later check for the same password means that the refused
  // save stored nothing.
  ASSERT_EQ(r.storedPassword(account), good);
  Sheet sheet(r);
  sheet.open(account);
  EXPECT_EQ(sheet.tab()->pswdField->stringValue(), good) << "the stored password is read into its field";
  sheet.retype(sheet.tab()->pswdField, QStringLiteral("not the password"));
  Alerts alerts;
  alerts.answer = 0;  // "Edit Settings"
  sheet.view->Save();
  ASSERT_TRUE(pump([&] { return !alerts.titles.isEmpty() && !sheet.view->busy(); }));
  // One wrong password was typed, for the incoming side, so the IMAP test is the one that fails.
  EXPECT_EQ(alerts.titles.first(), "IMAP Test Failed");
  EXPECT_TRUE(alerts.texts.first().startsWith(QStringLiteral("The settings are not valid"))) << qPrintable(alerts.texts.first());
  EXPECT_EQ(r.storedPassword(account), good) << "nothing is saved";
  EXPECT_TRUE(sheet.config->showingAccountPanel());
  alerts.answer = 1;  // "Save Anyway"
  sheet.view->Save();
  // The titles already hold the first alert, so waiting for a title would return at once; the
  // closed sheet is what shows that the second save went through.
  ASSERT_TRUE(pump([&] { return !sheet.config->showingAccountPanel(); }));
  EXPECT_EQ(r.storedPassword(account), "not the password");
  EXPECT_EQ(sheet.restarts, 1);
}

TEST(AccountEditSheet, AChangedPortIsTestedThenStoredAndTheConnectionsRestart) {
  SKYLARK_REQUIRE_SERVERS();
  Registry r;
  const auto account = loopbackAccount(r, kUserPort);
  const TestServers& s = TestServers::get();
  Sheet sheet(r);
  sheet.open(account);
  // From TLS on connect to STARTTLS on the plain port.
  sheet.retype(sheet.tab()->portField, QString::number(s.imap));
  // Port and mode have to change together: the plain port expects STARTTLS, so the former TLS on
  // connect would fail there.
  ASSERT_TRUE(sheet.tab()->imapBoxTlsImap->selectItemWithTag(1));
  int tests = 0;
  // Counts and then runs the real test, so the new port and mode are tried against the server.
  sheet.check = [&](const ProviderPtr& p, bool incoming, Error* err) {
    ++tests;
    return AccountSave::defaultCheck()(p, incoming, err);
  };
  Alerts alerts;
  sheet.view->Save();
  // A failed test would raise an alert and leave the sheet open; its title is then printed with
  // the timeout.
  ASSERT_TRUE(pump([&] { return !sheet.config->showingAccountPanel(); })) << qPrintable(alerts.titles.join(u','));
  EXPECT_TRUE(alerts.titles.isEmpty());
  EXPECT_EQ(tests, 1) << "only the side that changed is tried";
  const ProviderPtr stored = r.storedRecord(account->mail());
  EXPECT_EQ(stored->rPort(), s.imap);
  EXPECT_EQ(stored->rTls(), 1);
  // The file was checked above through a second registry; this checks that the account in memory
  // took the new port as well.
  EXPECT_EQ(account->provider()->rPort(), s.imap);
  EXPECT_EQ(sheet.restarts, 1);
}

}  // namespace
}  // namespace skylark
