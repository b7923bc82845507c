// The set-up's Google branch against the loopback OAuth stand-in: a failed Gmail test offers the
// sign-in only when a client is configured; a sign-in for the typed address registers the
// account with its token, one for another address is refused and nothing is made, a failed one
// shows its alert and opens the set-up again, and closing the sign-in at a first launch quits.
#include "support/InstallKeyForTesting.h"
#include <gtest/gtest.h>

#include "SetupFakes.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "accounts/GoogleOAuth.h"
#include "accounts/OAuthTestSupport.h"
#include "settings/setup/AddAccountController.h"
#include "support/RequirePeer.h"

namespace skylark {
namespace {

using accountstest::FakeBrowser;
using accountstest::FakeOAuthServer;
using setuptest::FakeChecks;
using setuptest::FakeForm;
using setuptest::FakeWindows;

const QString kTyped = QStringLiteral("alice@gmail.com");

class SetupGoogle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new FakeOAuthServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->running()) SKYLARK_MISSING_PEER("the OAuth stand-in did not start");
    server_->control({{QStringLiteral("mode"), QStringLiteral("normal")}, {QStringLiteral("reset"), true}});
    browser = std::make_shared<FakeBrowser>();
    GoogleOAuth::shared().install({server_->config(), browser, nullptr});
    AccountsController::setShared(skylark::testing::installKeyForTesting(), registry);
    windows->sheet = &form;
    windows->clickLink = true;
    checks->answer = [](const setuptest::Ran&, Error* e) {
      *e = Error(QStringLiteral("Test"), 1, QStringLiteral("Invalid credentials"));
      return false;
    };
    AddAccountController::Services s;
    s.windows = windows;
    s.registry = [r = registry] { return r; };
    s.checks = checks;
    s.providerType = [](const ProviderModel&) { return kProviderGmail; };
    s.shortWait = s.longWait = std::chrono::milliseconds(0);
    s.usageEvent = [](const QString&) {};
    s.start = [this](const AccountModelPtr& a) {
      std::lock_guard l(mutex);
      started << a->mail();
    };
    controller = AddAccountController::create(std::move(s));
    form.fieldsToProvider = [this] {
      const ProviderPtr p = controller->provider();
      p->setMail(kTyped);
      p->setUserName(QStringLiteral("Alice"));
      p->setRPswd(QStringLiteral("wrong"));
      p->setSPswd(QStringLiteral("wrong"));
    };
  }
  void TearDown() override { GoogleOAuth::shared().reset(); }
  bool pump(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(20)); }
  int count(const QString& entry) { return int(windows->entries().count(entry)); }
  bool hasAlert(const QString& text) {
    std::lock_guard l(windows->mutex);
    for (const auto& a : windows->alerts)
      if (a.title == text || a.text == text) return true;
    return false;
  }

  static FakeOAuthServer* server_;
  accountstest::AccountEnv env;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  std::shared_ptr<FakeBrowser> browser;
  std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
  std::shared_ptr<FakeChecks> checks = std::make_shared<FakeChecks>();
  FakeForm form;
  std::shared_ptr<AddAccountController> controller;
  std::mutex mutex;
  QStringList started;
};

FakeOAuthServer* SetupGoogle::server_ = nullptr;

TEST_F(SetupGoogle, ASignInForTheTypedAddressRegistersTheAccountWithItsToken) {
  controller->ShowAddAccountFirstlaunch(true);
  controller->Add();
  ASSERT_TRUE(pump([&] { return count(QStringLiteral("main")) == 1; })) << windows->entries().join(u'\n').toStdString();
  const AccountModelPtr a = registry->GetModelForMail(kTyped);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->mail(), kTyped);
  EXPECT_TRUE(a->provider()->useOAuth());
  EXPECT_FALSE(a->provider()->oAuthAccessToken().isEmpty());
  EXPECT_EQ(started, QStringList{kTyped});
  // The alert carried the link, the windows were hidden for the browser, then the swap came.
  EXPECT_TRUE(hasAlert(QStringLiteral("Gmail Test Failed")));
  const QStringList log = windows->entries();
  EXPECT_LT(log.indexOf(QStringLiteral("hideAdd")), log.indexOf(QStringLiteral("flip")));
  ASSERT_EQ(browser->opened.size(), 1);
  EXPECT_TRUE(browser->opened[0].toString().contains(QStringLiteral("login_hint=alice%40gmail.com")));
  // The refresh token is kept in the secret store for the next run.
  EXPECT_TRUE(env.file->get(kSecretService, GoogleOAuth::keychainOAuthItem(*a)).secret.has_value());
}

TEST_F(SetupGoogle, ASignInForAnotherAddressIsRefusedAndNothingIsMade) {
  server_->setMode(QStringLiteral("wrong_email"));
  controller->ShowAddAccountFirstlaunch(true);
  controller->Add();
  ASSERT_TRUE(pump([&] { return hasAlert(QStringLiteral("Google Authentication Failed")); }));
  // The set-up opens again, still in first-launch mode (no account exists).
  ASSERT_TRUE(pump([&] { return count(QStringLiteral("open")) == 2; }));
  EXPECT_TRUE(controller->firstLaunch());
  EXPECT_TRUE(registry->RealAccountsWithDisabled().isEmpty());
  EXPECT_TRUE(started.isEmpty());
  EXPECT_EQ(count(QStringLiteral("flip")), 0);
}

TEST_F(SetupGoogle, AFailedSignInShowsItsAlertAndOpensTheSetUpAgain) {
  server_->setMode(QStringLiteral("invalid_grant"));
  controller->ShowAddAccountFirstlaunch(false);
  controller->Add();
  ASSERT_TRUE(pump([&] { return count(QStringLiteral("open")) == 2; }));
  EXPECT_TRUE(hasAlert(QStringLiteral("Google Authentication Failed")));
  EXPECT_TRUE(registry->RealAccountsWithDisabled().isEmpty());
  // No account yet: the reopened set-up is a first-launch one, so Cancel quits.
  EXPECT_TRUE(controller->firstLaunch());
}

TEST_F(SetupGoogle, ClosingTheSignInAtAFirstLaunchWithNoAccountQuits) {
  browser->follow = false;
  controller->ShowAddAccountFirstlaunch(true);
  controller->Add();
  ASSERT_TRUE(pump([&] { return controller->acc() && GoogleOAuth::shared().currentSignIn(*controller->acc()); }));
  GoogleOAuth::shared().currentSignIn(*controller->acc())->cancel();
  ASSERT_TRUE(pump([&] { return count(QStringLiteral("terminate")) == 1; }));
  EXPECT_TRUE(registry->RealAccountsWithDisabled().isEmpty());
}

TEST_F(SetupGoogle, WithoutAConfiguredClientTheAlertOffersNoSignIn) {
  GoogleOAuth::shared().install({OAuthConfig(), browser, nullptr});
  controller->ShowAddAccountFirstlaunch(false);
  controller->Add();
  ASSERT_TRUE(pump([&] { return hasAlert(QStringLiteral("Gmail Test Failed")); }));
  std::lock_guard l(windows->mutex);
  EXPECT_FALSE(windows->alerts.last().linkAction);
  EXPECT_TRUE(windows->alerts.last().hint.contains(QStringLiteral("app password")));
  EXPECT_TRUE(browser->opened.isEmpty());
}

}  // namespace
}  // namespace skylark
