// The set-up flow over a fake sheet, fake windows and fake checks, with a real registry in a
// temporary data folder: first-launch Cancel, pages, the order of registration and start, a
// refused registration, a keyring that refuses the password, Cancel during probing.
#include "support/InstallKeyForTesting.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "SetupFakes.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "platform/foundation/MainQueue.h"
#include "settings/setup/AddAccountController.h"
#include "settings/setup/TestAlert.h"

namespace skylark {
namespace {

using setuptest::FakeChecks;
using setuptest::FakeForm;
using setuptest::FakeWindows;
using setuptest::Ran;

// A fresh Flow is built for each test. The controller c is declared last and so released first,
// before the registry, events and counters that its service lambdas reach through this.
struct Flow : ::testing::Test {
  accountstest::AccountEnv env;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
  std::shared_ptr<FakeChecks> checks = std::make_shared<FakeChecks>();
  FakeForm form;
  QStringList events;
  // Guards events, as the usage hook may be called from a thread other than the test's. Readers of
  // events have to lock it too.
  std::mutex eventsMutex;
  // What was registered when the starter ran.
  QList<bool> registeredAtStart;
  std::atomic<int> starts{0};
  std::shared_ptr<AddAccountController> c;

  // Wires the controller to the fakes. The sheet and the checks share one form, so what typed()
  // installs is what Add reads.
  void SetUp() override {
    windows->sheet = &form;
    checks->form = &form;
    AddAccountController::Services s;
    s.windows = windows;
    s.registry = [r = registry] { return r; };
    s.checks = checks;
    s.providerType = [](const ProviderModel& p) {
      return p.mail().endsWith(QLatin1String("@gmail.com")) ? kProviderGmail : kProviderGenericImap;
    };
    // Looks the address up at the moment of the start, which is how a test can tell that
    // registration came first: a start before it would record false.
    s.start = [this](const AccountModelPtr& a) {
      registeredAtStart << bool(registry->GetModelForMail(a->mail()));
      ++starts;
    };
    // No pauses, so the waits below depend only on queued work.
    s.shortWait = s.longWait = std::chrono::milliseconds(0);
    s.usageEvent = [this](const QString& e) {
      std::lock_guard l(eventsMutex);
      events << e;
    };
    c = AddAccountController::create(std::move(s));
  }
  // The user's typing: the sheet copies it into the record at each Add.
  void typed(const QString& mail, const QString& server = QStringLiteral("mail.example.org")) {
    // The values are captured by copy, but the record is fetched from c on each call, so the text
    // lands in whichever record and controller are current at that Add.
    form.fieldsToProvider = [this, mail, server] {
      const ProviderPtr p = c->provider();
      p->setMail(mail);
      p->setUserName(QStringLiteral("Ann"));
      p->setRUser(mail);
      p->setSUser(mail);
      // The blanks at both ends are there to show up any trimming on the way to the stored
      // account.
      p->setRPswd(QStringLiteral(" secret with spaces "));
      p->setSPswd(QStringLiteral(" secret with spaces "));
      // Server names are copied only in generic mode, as on the server page. On the basic page the
      // record gets no servers from the sheet.
      if (c->genericImapMode()) {
        p->setRServer(server);
        p->setSServer(server);
      }
    };
  }
  // Pumps the main queue until done() holds and gives false after 10 seconds. Results of Add and
  // Cancel arrive through the queue, so reading them without this could be too early.
  bool waitFor(const std::function<bool()>& done) {
    return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(10));
  }
  // Compares whole entries, not parts: an alert is found only by its full "alert <title>" text.
  bool logged(const QString& entry) { return windows->entries().contains(entry); }
};

// Three cases: first launch without an account quits, first launch with one hides, and normal mode
// hides even without one.
TEST_F(Flow, FirstLaunchCancelWithNoAccountQuitsAndWithOneOnlyHides) {
  c->ShowAddAccountFirstlaunch(true);
  EXPECT_TRUE(c->isPresenting());
  EXPECT_EQ(c->windowStatus(), 1);
  c->CancelLogin();
  ASSERT_TRUE(waitFor([&] { return logged(QStringLiteral("terminate")); }));
  EXPECT_FALSE(c->isPresenting());

  auto other = accountstest::newAccount(QStringLiteral("meanwhile@example.org"));
  other->CreateAccount();
  ASSERT_TRUE(registry->AddModel(other));
  // Drops the "terminate" of the first case, which would otherwise fail the check that this Cancel
  // only hides.
  windows->log.clear();
  c->ShowAddAccountFirstlaunch(true);
  c->CancelLogin();
  ASSERT_TRUE(waitFor([&] { return logged(QStringLiteral("hideAdd")); }));
  EXPECT_FALSE(logged(QStringLiteral("terminate")));

  // In normal mode Cancel only hides, account or not.
  registry->RemoveModel(other);
  windows->log.clear();
  // The registry is empty again, as in the first case, so the false passed here is the only
  // difference and must be what prevents quitting.
  c->ShowAddAccountFirstlaunch(false);
  c->CancelLogin();
  ASSERT_TRUE(waitFor([&] { return logged(QStringLiteral("hideAdd")); }));
  EXPECT_FALSE(logged(QStringLiteral("terminate")));
}

// The callbacks count real page changes: each has to run once for a change and not at all when the
// wanted page is already showing.
TEST_F(Flow, PagesChangeOnceAndOnlyTowardsAnotherPage) {
  c->ShowAddAccountFirstlaunch(false);
  typed(QStringLiteral("ann@example.org"));
  int backs = 0;
  c->BackLogin([&] { ++backs; });
  EXPECT_EQ(backs, 0);  // Back on the basic page does nothing
  int forwards = 0;
  c->ForwardLogin([&] { ++forwards; });
  ASSERT_TRUE(waitFor([&] { return c->windowStatus() == 2; }));
  c->ForwardLogin([&] { ++forwards; });  // already on the server page
  // The condition is never true, so this simply runs the queue for 20 ms. A second page change
  // queued by the call above would be counted before the check below.
  MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_EQ(forwards, 1);
  EXPECT_EQ(windows->entries().filter(QStringLiteral("page 2")).size(), 1);
  EXPECT_TRUE(checks->runs().empty());  // Advanced sends nothing anywhere
  c->BackLogin([&] { ++backs; });
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(c->windowStatus(), 1);
  // Going back also leaves generic mode off, so the next Add copies no server names from the
  // sheet.
  EXPECT_FALSE(c->genericImapMode());
}

// Two Adds are needed: the first only moves to the server page, the second probes, registers,
// starts and opens the main window.
TEST_F(Flow, AddRegistersBeforeTheAccountStartsAndEndsOnTheMainWindow) {
  c->ShowAddAccountFirstlaunch(true);
  typed(QStringLiteral("Ann@Example.org"));
  // At this Add generic mode is still off, so the sheet copies no servers, and without them there
  // is nothing to probe.
  c->Add();  // an unknown domain: the server page, no probe
  ASSERT_TRUE(waitFor([&] { return !c->isAdding(); }));
  EXPECT_EQ(c->windowStatus(), 2);
  EXPECT_TRUE(checks->runs().empty());
  // Now in generic mode, the same typing also fills in both servers, so the checks can run.
  c->Add();
  ASSERT_TRUE(waitFor([&] { return logged(QStringLiteral("main")); }));
  EXPECT_EQ(starts.load(), 1);
  EXPECT_EQ(registeredAtStart, QList<bool>{true});
  const AccountModelPtr stored = registry->GetModelForMail(QStringLiteral("ann@example.org"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->mail(), QStringLiteral("Ann@Example.org"));
  // The password is kept as typed, spaces and all.
  EXPECT_EQ(stored->provider()->rPswd().value_or(QString()), QStringLiteral(" secret with spaces "));
  const QStringList log = windows->entries();
  // A generic account's window goes back to the basic page, then the loading window replaces it.
  EXPECT_LT(log.indexOf(QStringLiteral("page 1")), log.indexOf(QStringLiteral("flip")));
  EXPECT_LT(log.indexOf(QStringLiteral("flip")), log.indexOf(QStringLiteral("cover Adding Ann@Example.org")));
  EXPECT_LT(log.indexOf(QStringLiteral("unspin")), log.indexOf(QStringLiteral("main")));
  EXPECT_TRUE(log.contains(QStringLiteral("hideLoading")));
  // The checks read events directly, so the lock is held to the end of the test.
  std::lock_guard l(eventsMutex);
  EXPECT_TRUE(events.contains(QStringLiteral("Skipped_MailChimp")));
  EXPECT_TRUE(events.contains(QStringLiteral("Added_Account_First")));
  EXPECT_FALSE(c->isPresenting());
}

TEST_F(Flow, ARefusedRegistrationLeavesNoStoreFolderOrConnection) {
  auto existing = accountstest::newAccount(QStringLiteral("ann@example.org"));
  existing->CreateAccount();
  ASSERT_TRUE(registry->AddModel(existing));
  // The account data folders (the extensions' folder comes and goes on its own).
  auto accountFolders = [&] { return QDir(env.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).filter(QStringLiteral("@")); };
  // Taken after the existing account has been created, so its own folder is in both lists and only
  // a folder left by the refused one would differ.
  const QStringList foldersBefore = accountFolders();
  c->ShowAddAccountFirstlaunch(false);
  // Probing succeeded for an address registered meanwhile (the sheet's check ran earlier).
  typed(QStringLiteral("ANN@example.org"));
  // Set directly to skip the server page, so that a single Add goes through probing to the
  // registration.
  c->discovery().genericImapMode = true;
  c->Add();
  ASSERT_TRUE(waitFor([&] { return !c->isAdding(); }));
  EXPECT_EQ(starts.load(), 0);
  // No flip: the refusal has to come before the set-up window is swapped for the loading one.
  EXPECT_FALSE(logged(QStringLiteral("flip")));
  EXPECT_TRUE(logged(QStringLiteral("alert Cannot create the account")));
  EXPECT_EQ(registry->RealAccountsWithDisabled().size(), 1);
  EXPECT_EQ(accountFolders(), foldersBefore);
  // acc() is still the refused attempt's account, so this looks at its own store, not at the
  // registered account's.
  EXPECT_FALSE(c->acc()->storeOpen());
}

TEST_F(Flow, AKeyringThatRefusesThePasswordIsToldAndTheUserChooses) {
  env.secrets->failWrites = true;
  // The answer is the index of the button pressed: 1 gives the account up, 0 further down keeps it
  // without a stored password.
  windows->answer = [](const SetupWindows::Alert&) { return 1; };  // "Go Back"
  c->ShowAddAccountFirstlaunch(false);
  typed(QStringLiteral("ann@example.org"));
  c->discovery().genericImapMode = true;
  c->Add();
  ASSERT_TRUE(waitFor([&] { return logged(QStringLiteral("alert The password could not be stored in the keyring")); }));
  // Awaited, not read at once, because the alert is logged before the user's answer has taken
  // effect.
  ASSERT_TRUE(waitFor([&] { return registry->RealAccountsWithDisabled().isEmpty(); }));
  EXPECT_EQ(starts.load(), 0);

  // The keyring still refuses writes here; only the answer differs from the first half, so it
  // alone decides that bob is kept and started.
  windows->answer = [](const SetupWindows::Alert&) { return 0; };  // "Keep Account"
  c->ShowAddAccountFirstlaunch(false);
  typed(QStringLiteral("bob@example.org"));
  c->discovery().genericImapMode = true;
  c->Add();
  ASSERT_TRUE(waitFor([&] { return logged(QStringLiteral("main")); }));
  EXPECT_EQ(starts.load(), 1);
  EXPECT_TRUE(registry->GetModelForMail(QStringLiteral("bob@example.org")));
}

// No Exchange account can be kept yet: Add checks the server with the address given, shows what
// it answered (the sign-in and the Inbox's count) and keeps nothing; a refusal shows its words.
TEST_F(Flow, AnExchangeAddChecksTheServerTellsWhatItAnsweredAndKeepsNothing) {
  c->ShowAddAccountFirstlaunch(false);
  typed(QStringLiteral("ann@corp.example"));
  // With this service chosen, Add runs the exchange check in place of the mail server ones, as the
  // recorded run shows.
  form.service = 2;
  // A copy of the first typing, taken before the member is overwritten. Calling
  // form.fieldsToProvider from inside its own replacement would recurse without end.
  const auto typing = form.fieldsToProvider;
  form.fieldsToProvider = [this, typing] {
    typing();
    c->provider()->setEndPoint(QStringLiteral("https://mail.corp.example/EWS/Exchange.asmx"));
  };
  c->discovery().genericImapMode = true;
  c->Add();
  // Waits for both the end of the Add and its alert, so the order in which they arrive does not
  // matter.
  ASSERT_TRUE(waitFor([&] { return !c->isAdding() && !windows->alerts.isEmpty(); }));
  ASSERT_EQ(checks->runs().size(), 1u);
  EXPECT_EQ(checks->runs()[0].check, ProbeCheck::exchange);
  EXPECT_TRUE(checks->discoveries.isEmpty()) << "the address was given";
  ASSERT_EQ(windows->alerts.size(), 1);
  EXPECT_EQ(windows->alerts[0].title, QStringLiteral("The Exchange account answered"));
  EXPECT_TRUE(windows->alerts[0].text.startsWith(QStringLiteral("Signed in with NTLM. The Inbox holds 42 messages.")))
      << windows->alerts[0].text.toStdString();
  EXPECT_EQ(starts.load(), 0);
  EXPECT_TRUE(registry->RealAccountsWithDisabled().isEmpty());
  EXPECT_FALSE(logged(QStringLiteral("main")));
  EXPECT_FALSE(logged(QStringLiteral("flip")));

  // From here the check fails and fills in an error whose words the alert must repeat.
  checks->answer = [](const Ran&, Error* err) {
    *err = Error(QStringLiteral("EwsErrorDomain"), 401, QStringLiteral("The server refused the password"));
    return false;
  };
  c->Add();
  // The first alert is still in the list, so the second Add is recognised by the count reaching 2.
  ASSERT_TRUE(waitFor([&] { return !c->isAdding() && windows->alerts.size() == 2; }));
  EXPECT_EQ(windows->alerts[1].title, QStringLiteral("Exchange Test Failed"));
  EXPECT_TRUE(windows->alerts[1].text.endsWith(QStringLiteral("The server refused the password")));
  EXPECT_TRUE(registry->RealAccountsWithDisabled().isEmpty());
}

TEST_F(Flow, AFailedTestShowsItsAlertAndAGmailFailureTheGmailOne) {
  c->ShowAddAccountFirstlaunch(false);
  typed(QStringLiteral("ann@example.org"));
  c->discovery().genericImapMode = true;
  // The incoming check passes and the outgoing one fails, which is why the title below names SMTP.
  checks->answer = [](const Ran& r, Error*) { return r.incoming; };
  c->Add();
  ASSERT_TRUE(waitFor([&] { return !c->isAdding(); }));
  ASSERT_EQ(windows->alerts.size(), 1);
  EXPECT_EQ(windows->alerts[0].title, QStringLiteral("SMTP Test Failed"));
  EXPECT_TRUE(windows->alerts[0].text.startsWith(QStringLiteral("The settings are not valid:\n")));
  // The FAQ line only with an address to show after it.
  EXPECT_EQ(windows->alerts[0].hint, TestAlert::faqAddress().isEmpty() ? QString() : QStringLiteral("Please check our FAQ:"));
  EXPECT_EQ(windows->alerts[0].link, TestAlert::faqAddress());
  // "stop" must be the last call the sheet received, so its busy state does not outlast the failed
  // test.
  EXPECT_TRUE(form.calls.endsWith(QStringLiteral("stop")));

  c->ShowAddAccountFirstlaunch(false);
  typed(QStringLiteral("ann@gmail.com"));
  checks->answer = [](const Ran&, Error*) { return false; };
  c->Add();
  ASSERT_TRUE(waitFor([&] { return windows->alerts.size() == 2; }));
  EXPECT_EQ(windows->alerts[1].title, QStringLiteral("Gmail Test Failed"));
  // The last check recorded went to the IMAP host, so no outgoing check followed once the incoming
  // one had failed.
  EXPECT_EQ(checks->runs().back().host, QStringLiteral("imap.gmail.com"));
}

// The probe would stay silent for 20 seconds, so an end within 500 ms can only come from the
// cancel token.
TEST_F(Flow, CancelWhileProbingStopsAtOnce) {
  struct Silent : FakeChecks {
    std::atomic<int> count{0};
    bool run(ProbeCheck, const std::shared_ptr<AccountModel>&, Error* err, const std::shared_ptr<CancelToken>& t) override {
      ++count;
      // A silent server: the wait ends only by Cancel.
      t->waitFor([] { return false; }, std::chrono::seconds(20));
      // Reports a cancellation, not a failure, and the flow must tell them apart: no alert may
      // appear for it.
      if (err) *err = cancelledError();
      return false;
    }
  };
  auto silent = std::make_shared<Silent>();
  // The services were moved into the first controller, so a new set is built with the silent
  // checks. Assigning c drops this test's hold on the old controller.
  AddAccountController::Services s;
  s.windows = windows;
  s.registry = [r = registry] { return r; };
  s.checks = silent;
  s.providerType = [](const ProviderModel&) { return kProviderGenericImap; };
  s.start = [this](const AccountModelPtr&) { ++starts; };
  c = AddAccountController::create(std::move(s));
  c->ShowAddAccountFirstlaunch(false);
  typed(QStringLiteral("ann@example.org"));
  c->discovery().genericImapMode = true;
  c->Add();
  // Cancel is pressed only once the probe is known to be waiting; pressed earlier, it could end
  // the Add before any check ran.
  ASSERT_TRUE(waitFor([&] { return silent->count.load() == 1; }));
  const auto t0 = std::chrono::steady_clock::now();
  c->CancelLogin();
  ASSERT_TRUE(waitFor([&] { return !c->isAdding(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  // Still one run: after Cancel there is neither another try nor the next check.
  EXPECT_EQ(silent->count.load(), 1);
  EXPECT_EQ(starts.load(), 0);
  EXPECT_TRUE(windows->alerts.isEmpty());
}

}  // namespace
}  // namespace skylark
