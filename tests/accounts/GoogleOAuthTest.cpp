// The Google sign-in and the refresh cycle against a loopback stand-in for Google's endpoints:
// the browser redirect (state, one redirect only, PKCE), the address check, token answers that
// are wrong, and the refresh timer on a FakeClock (its schedule, back-off, invalid_grant, the
// network coming back).
#include "accounts/GoogleOAuth.h"
#include "accounts/GoogleOAuthTokens.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "platform/foundation/UserDefaults.h"

#include "support/RequirePeer.h"

#include "AccountTestSupport.h"
#include "OAuthTestSupport.h"
#include "accounts/AccountModel.h"
#include "accounts/InternetCheck.h"
#include "platform/foundation/FakeClock.h"
#include "platform/foundation/SecretStore.h"

namespace skylark {
namespace {

using namespace accountstest;
using namespace std::chrono_literals;

// The plus sign and the capitals are there to be tested: the plus must survive URL encoding, and
// the stored spelling must be kept.
const QString kMail = QStringLiteral("Jane.Doe+work@gmail.com");

TEST(GoogleOAuthSchedule, NextCheckAndBackOff) {
  struct Case { qint64 toExpiry, delay; };
  // Above 610 s the check comes 600 s before expiry: 3600 gives 3000 and 611 gives 11. At 610 or
  // less it waits for the whole time left, so 610 gives 610. A token already expired is checked
  // after 10 s.
  for (const Case c : {Case{3600, 3000}, Case{610, 610}, Case{611, 11}, Case{-30, 10}, Case{0, 0}, Case{30, 30}})
    EXPECT_EQ(GoogleOAuth::nextCheckDelay(c.toExpiry), c.delay) << c.toExpiry;
  struct Back { int failures; qint64 delay; };
  // The delay is 10 s doubled for each further failure and capped at 600: the sixth gives 320, and
  // the seventh would give 640 and is cut. A count of 50 stays at the cap.
  for (const Back b : {Back{1, 10}, Back{2, 20}, Back{3, 40}, Back{6, 320}, Back{7, 600}, Back{50, 600}})
    EXPECT_EQ(GoogleOAuth::backoffDelay(b.failures), b.delay) << b.failures;
}

TEST(GoogleOAuthReply, TokenAnswers) {
  struct Case { int status; const char* body; int code; qint64 expires; };
  // A lifetime may come as a number or as a string of digits, and a huge one is cut to seven days.
  // A missing, zero, negative or non-numeric one is a bad reply, since no refresh could be planned
  // from it. The status counts before the body: the 503 row carries a valid token and still fails.
  // Only invalid_grant is told apart from the other server errors.
  const Case cases[] = {
      {200, R"({"access_token":"a","expires_in":3599,"token_type":"Bearer"})", 0, 3599},
      {200, R"({"access_token":"a","expires_in":"120"})", 0, 120},
      {200, R"({"access_token":"a","expires_in":1e300})", 0, 7 * 24 * 3600},
      {200, R"({"access_token":"a"})", kOAuthBadReply, 0},
      {200, R"({"access_token":"a","expires_in":-30})", kOAuthBadReply, 0},
      {200, R"({"access_token":"a","expires_in":0})", kOAuthBadReply, 0},
      {200, R"({"access_token":"a","expires_in":"soon"})", kOAuthBadReply, 0},
      {200, R"({"expires_in":3600})", kOAuthBadReply, 0},
      {200, R"({"access_token":"a","expires_in":36)", kOAuthBadReply, 0},
      {200, R"(["access_token"])", kOAuthBadReply, 0},
      {400, R"({"error":"invalid_grant","error_description":"revoked"})", kOAuthInvalidGrant, 0},
      {400, R"({"error":"invalid_client"})", kOAuthServerError, 0},
      {500, "<html>oops</html>", kOAuthServerError, 0},
      {503, R"({"access_token":"a","expires_in":3600})", kOAuthServerError, 0},
  };
  for (const Case& c : cases) {
    OAuthTokenReply r;
    const Error e = ParseOAuthTokenReply(c.status, c.body, &r);
    EXPECT_EQ(e.code, c.code) << c.body;
    if (!e) {
      EXPECT_EQ(r.expiresIn, c.expires) << c.body;
    } else {
      // Even where the body held a token, as in the 503 row, a failed parse must not pass it on.
      EXPECT_TRUE(r.accessToken.isEmpty()) << c.body;
    }
  }
}

TEST(GoogleOAuthConfig, HiddenWithoutSettingsAndClearEndpoints) {
  AccountEnv env;
  EXPECT_FALSE(OAuthConfig().available());
  GoogleOAuth::shared().reset();
  EXPECT_FALSE(GoogleOAuth::shared().available());  // nothing in the user defaults: no built-in client

  OAuthConfig c;
  c.clientId = QStringLiteral("id");
  c.authorizationEndpoint = QStringLiteral("https://accounts.example/auth");
  c.tokenEndpoint = QStringLiteral("https://oauth.example/token");
  c.profileEndpoint = QStringLiteral("https://mail.example/profile");
  // The client id and the three endpoints are enough; no client secret is set here.
  EXPECT_TRUE(c.available());
  c.tokenEndpoint = QStringLiteral("http://oauth.example/token");  // a refresh token in the clear
  EXPECT_FALSE(c.available());
  // Clear text is accepted on loopback, which is also what lets a local test server work.
  c.tokenEndpoint = QStringLiteral("http://127.0.0.1:9/token");
  EXPECT_TRUE(c.available());

  // The item name is a fixed prefix and the address exactly as written, capitals included.
  // Changing either would leave saved sign-ins unreachable.
  EXPECT_EQ(GoogleOAuth::KeychainOAuthItemForMail(kMail), QStringLiteral("it.quill.skylark.google.mail_") + kMail);
  auto account = AccountModel::AccountWithCreateUserWithProvider(imapProvider(kMail));
  EXPECT_EQ(GoogleOAuth::keychainOAuthItem(*account), GoogleOAuth::KeychainOAuthItemForMail(kMail));
}

// The sign-in object under test is shared by the whole process, so each test installs its own
// configuration, browser and clock in it and takes them out afterwards. Replies and timers arrive
// through the event loop, so the tests pump events until a condition holds.
class GoogleOAuthTest : public ::testing::Test {
 protected:
  // One stand-in for the whole suite; each test starts it over in its normal mode.
  static void SetUpTestSuite() { shared_ = new FakeOAuthServer(); }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  void SetUp() override {
    if (!server.running()) SKYLARK_MISSING_PEER("the OAuth stand-in did not start");
    // The reset brings the server's request counts back to zero, which the exact counts in the
    // tests rely on.
    server.control({{QStringLiteral("mode"), QStringLiteral("normal")}, {QStringLiteral("reset"), true}});
    browser = std::make_shared<FakeBrowser>();
    GoogleOAuth::shared().install({server.config(), browser, clock});
    auto p = imapProvider(kMail);
    // Both the Gmail key and the OAuth flag are set here; clearing the flag later makes
    // checkOAuth2() skip tokens altogether.
    p->setKeyProvider(kProviderGmail);
    p->setUseOAuth(true);
    account = AccountModel::AccountWithCreateUserWithProvider(p);
    account->setRowid(7);
    InternetCheck::sharedInternet().setInternetyx(true);
  }
  void TearDown() override {
    // The shared object outlives this fixture, so it must let go of the fixture's browser and
    // clock.
    GoogleOAuth::shared().reset();
    // The network flag is shared as well, and one test switches it off.
    InternetCheck::sharedInternet().setInternetyx(true);
  }
  // This reads the secret store itself, not the sign-in object's view of it. A missing entry
  // becomes an empty string.
  QString savedRefreshToken() {
    const SecretLookup l = env.file->get(kSecretService, GoogleOAuth::keychainOAuthItem(*account));
    return l.secret.value_or(QString());
  }
  // The token has to be known on both sides: the server must accept it for this address, and the
  // store must hold it where the account looks it up. The assertion leaves only this helper, not
  // the calling test.
  void saveRefreshToken(const QString& token) {
    server.addRefreshToken(token, kMail);
    ASSERT_TRUE(env.file->set(kSecretService, GoogleOAuth::keychainOAuthItem(*account), token).ok());
  }
  // Runs a sign-in to its end.
  Error signIn() {
    // The callback fills `result` from the event loop. If it does not come before the pump gives
    // up, the caller gets an error with code 99, which no test expects.
    std::optional<Error> result;
    GoogleOAuth::shared().oAuthAuthenticate(account, [&](Error e) { result = e; });
    pumpUntil([&] { return result.has_value(); });
    return result.value_or(Error(QStringLiteral("test"), 99, QStringLiteral("no result")));
  }
  // This is measured on the fake clock, which moves only when a test advances it, so the result
  // does not depend on how long the test takes. Parts of a second are cut off.
  qint64 secondsToTimer() {
    return std::chrono::duration_cast<std::chrono::seconds>(GoogleOAuth::shared().timerDeadline(*account) - clock->now()).count();
  }
  // Counts the new-token notifications posted since the fixture was made.
  int tokens() { return env.count(kNewOAuthToken); }

  static inline FakeOAuthServer* shared_ = nullptr;
  AccountEnv env;
  // The reference is bound when each fixture is built, which works because the suite set-up has
  // created the server by then.
  FakeOAuthServer& server = *shared_;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeBrowser> browser;
  AccountModelPtr account;
};

TEST_F(GoogleOAuthTest, SignInThroughTheBrowser) {
  ASSERT_TRUE(signIn().ok());
  ASSERT_EQ(browser->opened.size(), 1);
  const QUrlQuery q(browser->opened.first());
  EXPECT_EQ(q.queryItemValue(QStringLiteral("login_hint"), QUrl::FullyDecoded), kMail);  // "+" kept, not a space
  EXPECT_EQ(q.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), QStringLiteral("https://mail.google.com/"));
  EXPECT_EQ(q.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
  // The redirect goes to a loopback port, checked by prefix because the port varies from run to
  // run.
  EXPECT_TRUE(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded).startsWith(QStringLiteral("http://127.0.0.1:")));
  EXPECT_EQ(browser->answers, QList<int>{200});
  EXPECT_EQ(server.count("code"), 1);  // the server checked the verifier against the challenge

  EXPECT_FALSE(savedRefreshToken().isEmpty());
  EXPECT_FALSE(account->provider()->oAuthAccessToken().isEmpty());
  EXPECT_EQ(account->mail(), kMail);
  EXPECT_EQ(GoogleOAuth::shared().state(*account), GoogleOAuth::State::SignedIn);
  // The notification may come after the sign-in's own callback, so it gets up to two seconds. The
  // exact check below then also catches a second one.
  pumpUntil([&] { return tokens() == 1; }, 2000);
  EXPECT_EQ(tokens(), 1);
  // A token life of about 3600 s less the 600 s margin.
  EXPECT_NEAR(double(secondsToTimer()), 3000.0, 2.0);
  // The access token is held in memory only: it is not in the stored record.
  EXPECT_FALSE(account->Data().contains(account->provider()->oAuthAccessToken().toUtf8()));
}

// The contacts' consent asks the contacts scope beside the granted ones; refused, the account
// stays without it and is offered it again; given, its address is kept as allowed.
TEST_F(GoogleOAuthTest, ContactsConsentAsksTheContactsScopeOnTop) {
  (void)UserDefaults::standard().remove(GoogleOAuth::kContactsAllowedKey);
  // Works like signIn(), but through the contacts consent, so both outcomes can be compared by
  // error code.
  const auto allow = [&] {
    std::optional<Error> result;
    GoogleOAuth::shared().allowContacts(account, [&](Error e) { result = e; });
    pumpUntil([&] { return result.has_value(); });
    return result.value_or(Error(QStringLiteral("test"), 99, QStringLiteral("no result")));
  };
  // The fake browser's redirect is turned into a refusal: the code goes and an error comes in. The
  // state is left alone, otherwise the state check would fail first and hide the case.
  browser->alterRedirect = [](const QUrl& u) {
    QUrl out = u;
    QUrlQuery q(u);
    q.removeQueryItem(QStringLiteral("code"));
    q.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    out.setQuery(q);
    return out;
  };
  EXPECT_EQ(allow().code, kOAuthDenied);
  // The refusal must leave no trace, as this record decides whether the consent is offered again.
  EXPECT_FALSE(GoogleOAuth::contactsAllowed(kMail));
  browser->alterRedirect = {};
  ASSERT_TRUE(allow().ok());
  // The browser was opened once for the refused round and once for the accepted one.
  ASSERT_EQ(browser->opened.size(), 2);
  const QUrlQuery q(browser->opened.last());
  EXPECT_EQ(q.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
            QStringLiteral("https://mail.google.com/ https://www.googleapis.com/auth/contacts.readonly"));
  // This asks Google to add the new scope to those granted before, so mail access is not lost with
  // the new token.
  EXPECT_EQ(q.queryItemValue(QStringLiteral("include_granted_scopes")), QStringLiteral("true"));
  EXPECT_EQ(q.queryItemValue(QStringLiteral("login_hint"), QUrl::FullyDecoded), kMail);
  EXPECT_TRUE(GoogleOAuth::contactsAllowed(kMail));
  // The address is matched without regard to case.
  EXPECT_TRUE(GoogleOAuth::contactsAllowed(kMail.toUpper()));
  // A plain sign-in asks the mail scope alone.
  ASSERT_TRUE(signIn().ok());
  EXPECT_EQ(QUrlQuery(browser->opened.last()).queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), QStringLiteral("https://mail.google.com/"));
  (void)UserDefaults::standard().remove(GoogleOAuth::kContactsAllowedKey);
}

TEST_F(GoogleOAuthTest, ExactlyOneRedirectIsTaken) {
  browser->redirects = 2;  // the same redirect sent again, as a replay would
  ASSERT_TRUE(signIn().ok());
  // The second answer may arrive after the sign-in has ended, so it is waited for separately.
  pumpUntil([&] { return browser->answers.size() == 2; });
  ASSERT_EQ(browser->answers.size(), 2);
  EXPECT_EQ(browser->answers[0], 200);
  EXPECT_EQ(browser->answers[1], -1);  // nobody listens any more
  // A single code request shows that the repeated redirect did not redeem the code again.
  EXPECT_EQ(server.count("code"), 1);
}

TEST_F(GoogleOAuthTest, StrayRequestsDoNotEndTheSignIn) {
  // The browser records the page but sends no redirect, so the listener stays open for the
  // requests made by hand below.
  browser->follow = false;
  std::optional<Error> result;
  GoogleOAuth::shared().oAuthAuthenticate(account, [&](Error e) { result = e; });
  // Starting creates the sign-in before oAuthAuthenticate() returns, so its port and URL can be
  // read straight away.
  const auto signIn = GoogleOAuth::shared().currentSignIn(*account);
  ASSERT_TRUE(signIn);
  // Sends raw bytes to the listener and returns the status line. It returns an empty array if no
  // connection is made, which then fails the comparison.
  const auto ask = [&](const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, signIn->port());
    if (!pumpUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 3000)) return QByteArray();
    socket.write(request);
    pumpUntil([&] { return socket.bytesAvailable() > 0 && socket.canReadLine(); }, 3000);
    return socket.readLine().trimmed();
  };
  // An unknown path, such as the icon browsers ask for unprompted, gets 404. The right path with
  // the wrong method gets 400.
  EXPECT_EQ(ask("GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"), QByteArray("HTTP/1.1 404 Not Found"));
  EXPECT_EQ(ask("POST /oauth2callback HTTP/1.1\r\n\r\n"), QByteArray("HTTP/1.1 400 Bad Request"));
  // This request never ends its head and passes the limit by ten bytes. It has to be refused at
  // the limit, not collected without end.
  EXPECT_EQ(ask(QByteArray(OAuthSignIn::kLongestRequestHead + 10, 'A')), QByteArray("HTTP/1.1 400 Bad Request"));
  EXPECT_FALSE(result.has_value());
  browser->follow = true;
  // The true redirect now goes to the same listener, which must still accept it after three stray
  // requests.
  browser->openUrl(signIn->authorizationUrl());
  ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(result->ok());
}

TEST_F(GoogleOAuthTest, RefusedSignIns) {
  struct Case {
    const char* name;
    const char* mode;
    std::function<QUrl(const QUrl&)> alter;
    int code;
    // 0 where the redirect itself is refused, so no code may be sent; 1 where the code was
    // redeemed and the answer was then turned down.
    int codeRequests;
  };
  const auto withQuery = [](std::function<void(QUrlQuery&)> change) {
    // `change` is captured by value because the returned function is stored in the table and
    // called long after withQuery() has returned.
    return [change](const QUrl& u) {
      QUrl out = u;
      QUrlQuery q(u);
      change(q);
      out.setQuery(q);
      return out;
    };
  };
  const Case cases[] = {
      {"wrong state", "normal", withQuery([](QUrlQuery& q) {
         // The old value is removed first, since addQueryItem() would add a second state beside
         // it.
         q.removeQueryItem(QStringLiteral("state"));
         q.addQueryItem(QStringLiteral("state"), QStringLiteral("forged"));
       }), kOAuthStateMismatch, 0},
      {"no state", "normal", withQuery([](QUrlQuery& q) { q.removeQueryItem(QStringLiteral("state")); }), kOAuthStateMismatch, 0},
      {"declined", "normal", withQuery([](QUrlQuery& q) {
         q.removeQueryItem(QStringLiteral("code"));
         q.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
       }), kOAuthDenied, 0},
      {"another address", "wrong_email", {}, kOAuthAddressMismatch, 1},
      {"bad JSON", "bad_json", {}, kOAuthBadReply, 1},
      {"no expires_in", "no_expires", {}, kOAuthBadReply, 1},
      {"negative expires_in", "negative_expires", {}, kOAuthBadReply, 1},
      {"server error", "500", {}, kOAuthServerError, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.setMode(QString::fromLatin1(c.mode));
    // The counts start again for each case while the mode just set stays in force.
    server.control({{QStringLiteral("reset"), true}});
    browser->alterRedirect = c.alter;
    EXPECT_EQ(signIn().code, c.code);
    EXPECT_EQ(server.count("code"), c.codeRequests);
    // The cases share one account, so a token kept by a refused sign-in would also show up in the
    // rows after it.
    EXPECT_TRUE(savedRefreshToken().isEmpty());
    EXPECT_TRUE(account->provider()->oAuthAccessToken().isEmpty());
    EXPECT_EQ(account->mail(), kMail);  // never taken from the sign-in
    // A timer left behind would later try to refresh a sign-in that never succeeded.
    EXPECT_FALSE(GoogleOAuth::shared().hasTimer(*account));
  }
  // Checked once after the loop: none of the cases may have announced a token.
  EXPECT_EQ(tokens(), 0);
}

// A link service's sign-in: its own scope and parameters, no address to check and no profile
// asked; a redirect with another state never reaches the token endpoint.
TEST_F(GoogleOAuthTest, ASignInWithoutAnExpectedAddressAsksTheProvidersScopeAndChecksTheState) {
  OAuthConfig config = server.config();
  // With no profile endpoint there is nowhere to ask for the address, so this step has to be left
  // out and not fail.
  config.profileEndpoint.clear();
  config.providerName = QStringLiteral("Dropbox");
  config.scopes = QStringLiteral("files.content.write sharing.write");
  // These parameters take the place of Google's own, which is why access_type must be missing from
  // the URL below.
  config.extraParameters = {{QStringLiteral("token_access_type"), QStringLiteral("offline")}};
  auto client = std::make_shared<OAuthTokenClient>(config);
  // Runs one sign-in on an object local to the lambda. The object is destroyed on return, so the
  // events are pumped to the end of the sign-in first.
  const auto run = [&](std::function<QUrl(const QUrl&)> alter) {
    browser->alterRedirect = std::move(alter);
    std::optional<std::pair<Error, OAuthSignInResult>> got;
    // The empty second argument means that no particular address is expected.
    OAuthSignIn signIn(client, QString(), browser, clock, [&](Error e, OAuthSignInResult r) { got.emplace(e, r); });
    signIn.start();
    pumpUntil([&] { return got.has_value(); });
    return got.value_or(std::pair{Error(QStringLiteral("test"), 99, QStringLiteral("no result")), OAuthSignInResult{}});
  };
  const auto [ok, result] = run({});
  ASSERT_TRUE(ok.ok()) << ok.description.toStdString();
  EXPECT_FALSE(result.accessToken.isEmpty());
  // No profile was asked, so no address is known.
  EXPECT_TRUE(result.address.isEmpty());
  const QUrlQuery q(browser->opened.last());
  EXPECT_EQ(q.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), QStringLiteral("files.content.write sharing.write"));
  EXPECT_EQ(q.queryItemValue(QStringLiteral("token_access_type")), QStringLiteral("offline"));
  // The hint would carry the expected address, and there is none.
  EXPECT_FALSE(q.hasQueryItem(QStringLiteral("login_hint")));
  EXPECT_FALSE(q.hasQueryItem(QStringLiteral("access_type")));
  EXPECT_EQ(server.count("code"), 1);  // PKCE checked by the server
  EXPECT_EQ(server.count("profile"), 0);

  const auto [wrong, none] = run([](const QUrl& target) {
    QUrlQuery query(target);
    query.removeAllQueryItems(QStringLiteral("state"));
    query.addQueryItem(QStringLiteral("state"), QStringLiteral("not-this-sign-in"));
    QUrl changed(target);
    changed.setQuery(query);
    return changed;
  });
  EXPECT_EQ(wrong.code, kOAuthStateMismatch);
  EXPECT_TRUE(none.accessToken.isEmpty());
  // There is no reset between the two runs, so the count of 1 is still the one from the good run.
  EXPECT_EQ(server.count("code"), 1) << "a wrong state made a token request";

  config.authorizationEndpoint.clear();
  std::optional<Error> unset;
  OAuthSignIn notSet(std::make_shared<OAuthTokenClient>(config), QString(), browser, clock, [&](Error e, OAuthSignInResult) { unset = e; });
  notSet.start();
  // Nothing is pumped here: the missing endpoint has to be reported from within start() itself.
  ASSERT_TRUE(unset.has_value());
  EXPECT_EQ(unset->code, kOAuthNotConfigured);
  // The configured provider name appears in the message, so the text is not tied to Google.
  EXPECT_EQ(unset->description, QStringLiteral("Dropbox sign-in is not set up in this program."));
}

TEST_F(GoogleOAuthTest, ValidTokenRunsTheBlockWithoutAsking) {
  saveRefreshToken(QStringLiteral("rt-saved"));
  int runs = 0;
  // The account has a saved refresh token but no access token yet, so this first check has to make
  // a request.
  GoogleOAuth::shared().checkOAuth2(account, false, [&] { ++runs; });
  ASSERT_TRUE(pumpUntil([&] { return runs == 1; }));
  EXPECT_EQ(server.count("refresh"), 1);
  GoogleOAuth::shared().checkOAuth2(account, false, [&] { ++runs; });
  ASSERT_TRUE(pumpUntil([&] { return runs == 2; }));
  EXPECT_EQ(server.count("refresh"), 1);  // still valid: no request
  EXPECT_EQ(GoogleOAuth::shared().timerCount(), 1u);  // one timer, however many checks

  // A refresh that brings back the same token tells nobody but still lets the waiter go on.
  pumpUntil([&] { return tokens() == 1; }, 2000);
  server.setMode(QStringLiteral("same_token"));
  // `true` forces a refresh although the token is still valid; with `false` the check above made
  // no request.
  GoogleOAuth::shared().checkOAuth2(account, true, [&] { ++runs; });
  ASSERT_TRUE(pumpUntil([&] { return runs == 3; }));
  EXPECT_EQ(server.count("refresh"), 2);
  // The condition is never met, so this simply processes events for 200 ms, in which an unwanted
  // notification would show up.
  pumpUntil([] { return false; }, 200);
  EXPECT_EQ(tokens(), 1);
}

// The connection start's token source hands the pool the token the check brought.
TEST_F(GoogleOAuthTest, ConnectionStartGetsTheRefreshedToken) {
  saveRefreshToken(QStringLiteral("rt-saved"));
  std::optional<QString> token;
  Error error;
  bool ran = false;
  // The token source is a temporary that is gone after this statement, while the callback runs
  // later. Its work must therefore not depend on the object staying alive.
  GoogleOAuthTokens().ValidAccessToken(account, false, [&](std::optional<QString> t, const Error& e) {
    token = t;
    error = e;
    ran = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return ran; }));
  ASSERT_TRUE(token.has_value()) << qPrintable(error.description);
  EXPECT_FALSE(token->isEmpty());
  // The pool must get the very token the provider now holds, not an older copy.
  EXPECT_EQ(*token, account->provider()->oAuthAccessToken());
  EXPECT_EQ(server.count("refresh"), 1);
}

TEST_F(GoogleOAuthTest, TimerRefreshesBeforeExpiry) {
  saveRefreshToken(QStringLiteral("rt-saved"));
  int runs = 0;
  GoogleOAuth::shared().checkOAuth2(account, false, [&] { ++runs; });
  ASSERT_TRUE(pumpUntil([&] { return runs == 1; }));
  const QString first = account->provider()->oAuthAccessToken();
  EXPECT_NEAR(double(secondsToTimer()), 3000.0, 2.0);
  // This passes the check due at about 3000 s while the token itself still has some ten minutes
  // left.
  clock->advance(3001s);
  // A timed check has no block to wait for, so the changed token is the sign that it has finished.
  ASSERT_TRUE(pumpUntil([&] { return account->provider()->oAuthAccessToken() != first; }));
  EXPECT_EQ(server.count("refresh"), 2);
  EXPECT_EQ(runs, 1);  // the timed check has no block of its own
  // The next check takes the place of the fired one, so timers do not pile up.
  EXPECT_EQ(GoogleOAuth::shared().timerCount(), 1u);
}

TEST_F(GoogleOAuthTest, InvalidGrantNeedsSignInAtOnce) {
  saveRefreshToken(QStringLiteral("rt-revoked"));
  server.setMode(QStringLiteral("invalid_grant"));
  bool ran = false;
  GoogleOAuth::shared().checkOAuth2(account, false, [&] { ran = true; });
  ASSERT_TRUE(pumpUntil([&] { return GoogleOAuth::shared().state(*account) == GoogleOAuth::State::NeedsSignIn; }));
  EXPECT_EQ(GoogleOAuth::shared().statusText(*account), QStringLiteral("needs sign-in"));
  EXPECT_EQ(account->errorCount(), 3);  // in error at once, not after three failures
  EXPECT_FALSE(GoogleOAuth::shared().hasTimer(*account));  // no pointless retries
  // The block is held back, not dropped; it runs after the new sign-in further down.
  EXPECT_FALSE(ran);
  // A rejected token does not open the browser by itself. That happens only when no sign-in was
  // saved at all.
  EXPECT_TRUE(browser->opened.isEmpty());

  // Signing in again lets the waiting connection start go on and clears the error.
  server.setMode(QStringLiteral("normal"));
  ASSERT_TRUE(signIn().ok());
  // The earlier check's block is run by the sign-in's success, without another call to
  // checkOAuth2().
  EXPECT_TRUE(ran);
  EXPECT_EQ(account->errorCount(), 0);
  EXPECT_TRUE(GoogleOAuth::shared().statusText(*account).isEmpty());
}

TEST_F(GoogleOAuthTest, OtherErrorsBackOffToTenMinutes) {
  saveRefreshToken(QStringLiteral("rt-saved"));
  server.setMode(QStringLiteral("500"));
  bool ran = false;
  GoogleOAuth::shared().checkOAuth2(account, false, [&] { ran = true; });
  // The first four values of backoffDelay().
  const qint64 expected[] = {10, 20, 40, 80};
  for (int i = 0; i < 4; ++i) {
    // The failure has to be counted before the deadline is read, otherwise the deadline of the
    // round before could be seen.
    ASSERT_TRUE(pumpUntil([&] { return GoogleOAuth::shared().failures(*account) == i + 1; })) << i;
    EXPECT_EQ(secondsToTimer(), expected[i]);
    EXPECT_EQ(GoogleOAuth::shared().timerCount(), 1u);
    // Moving the clock by exactly the delay makes the timer due and starts the next attempt.
    clock->advance(std::chrono::seconds(expected[i]));
  }
  ASSERT_TRUE(pumpUntil([&] { return GoogleOAuth::shared().failures(*account) == 5; }));
  // The first check and the four timed retries.
  EXPECT_EQ(server.count("refresh"), 5);
  EXPECT_EQ(GoogleOAuth::shared().state(*account), GoogleOAuth::State::Retrying);
  EXPECT_FALSE(ran);

  // The block given at the start still waits through the timed retries and runs once it works.
  server.setMode(QStringLiteral("normal"));
  // The fifth delay: 10 s doubled four times.
  clock->advance(160s);
  ASSERT_TRUE(pumpUntil([&] { return ran; }));
  // Success clears the count, so a later failure would start again at 10 s.
  EXPECT_EQ(GoogleOAuth::shared().failures(*account), 0);
  EXPECT_NEAR(double(secondsToTimer()), 3000.0, 2.0);
}

TEST_F(GoogleOAuthTest, SlowEndpointTimesOutAndRetries) {
  saveRefreshToken(QStringLiteral("rt-saved"));
  server.setMode(QStringLiteral("slow"));
  // An empty block is allowed; the check still runs and plans its retry.
  GoogleOAuth::shared().checkOAuth2(account, false, {});
  ASSERT_TRUE(pumpUntil([&] { return GoogleOAuth::shared().failures(*account) == 1; }));
  // A time-out counts as an ordinary first failure.
  EXPECT_EQ(secondsToTimer(), 10);
}

TEST_F(GoogleOAuthTest, BlockRunsWhenTheNetworkReturns) {
  saveRefreshToken(QStringLiteral("rt-saved"));
  InternetCheck::sharedInternet().setInternetyx(false);
  bool ran = false;
  GoogleOAuth::shared().checkOAuth2(account, false, [&] { ran = true; });
  // Gives a mistaken request 300 ms to show itself before the checks below.
  pumpUntil([] { return false; }, 300);
  EXPECT_FALSE(ran);
  EXPECT_EQ(server.count("refresh"), 0);
  // The return of the network is enough to start the waiting check; checkOAuth2() is not called
  // again.
  InternetCheck::sharedInternet().Connection();
  ASSERT_TRUE(pumpUntil([&] { return ran; }));
  EXPECT_EQ(server.count("refresh"), 1);
}

TEST_F(GoogleOAuthTest, NoSavedSignInOpensTheBrowserOnce) {
  browser->follow = false;  // the user has not answered yet
  GoogleOAuth::shared().checkOAuth2(account, false, {});
  // The second check finds a sign-in already open and joins it, so the user does not get two
  // browser pages.
  GoogleOAuth::shared().checkOAuth2(account, false, {});
  pumpUntil([] { return false; }, 300);
  EXPECT_EQ(browser->opened.size(), 1);
  EXPECT_EQ(GoogleOAuth::shared().state(*account), GoogleOAuth::State::SigningIn);
  // The sign-in was never answered, so it is dropped here and does not stay pending in the shared
  // object.
  GoogleOAuth::shared().forget(*account);
}

TEST_F(GoogleOAuthTest, WithoutSettingsNothingIsTried) {
  saveRefreshToken(QStringLiteral("rt-saved"));
  // This replaces the set-up's configuration with an empty one. The saved refresh token stays, so
  // the missing settings are the only reason for doing nothing.
  GoogleOAuth::shared().install({OAuthConfig(), browser, clock});
  bool ran = false;
  GoogleOAuth::shared().checkOAuth2(account, false, [&] { ran = true; });
  pumpUntil([] { return false; }, 200);
  EXPECT_FALSE(ran);
  // The account shows the same text as after a rejected token, but no timer, page or request
  // follows from it.
  EXPECT_EQ(GoogleOAuth::shared().statusText(*account), QStringLiteral("needs sign-in"));
  EXPECT_FALSE(GoogleOAuth::shared().hasTimer(*account));
  EXPECT_TRUE(browser->opened.isEmpty());
  EXPECT_EQ(server.count("refresh"), 0);
}

TEST_F(GoogleOAuthTest, AccountsWithoutOAuthRunTheBlockAtOnce) {
  // The account has no saved token either, so the block can run only if the OAuth steps are passed
  // over entirely.
  account->provider()->setUseOAuth(false);
  bool ran = false;
  GoogleOAuth::shared().checkOAuth2(account, false, [&] { ran = true; });
  ASSERT_TRUE(pumpUntil([&] { return ran; }));
  EXPECT_EQ(server.count("refresh"), 0);
  EXPECT_FALSE(GoogleOAuth::shared().hasTimer(*account));
}

}  // namespace
}  // namespace skylark
