// Server checks against the loopback servers, and the second try by the short user name.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "ConnectionTestSupport.h"
#include "accounts/ServerChecks.h"
#include "platform/mail/MailError.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using accountstest::serverAccount;

// The tests run the IMAP, POP, SMTP and Exchange checks and read both the yes-or-no answer and the
// error passed out by pointer. The double-try tests put a user name on the account's provider, run
// the check and read the name back, since the provider is where the outcome is kept. Tests that
// need a log-in ask for the loopback servers first; the last two run without them.
TEST(ServerChecks, EachProtocolAnswers) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  Error e;
  EXPECT_TRUE(CheckImapExistence(serverAccount(52), &e)) << qPrintable(e.description);
  EXPECT_TRUE(CheckPopExistence(serverAccount(52, true), &e)) << qPrintable(e.description);
  EXPECT_TRUE(CheckSmtpExistence(serverAccount(52), &e)) << qPrintable(e.description);
  // A null error pointer is allowed when only the answer matters.
  EXPECT_FALSE(CheckImapExistence(serverAccount(52, false, accountstest::Instance::Main, QStringLiteral("bad")), nullptr));
}

TEST(ServerChecks, DoubleTryKeepsTheShortNameThatWorks) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  auto account = serverAccount(53);
  // The server knows the name without its domain, so only the part before the @ can log in.
  const QString full = TestServers::userAt(53) + QStringLiteral("@elsewhere.example");
  account->provider()->setRUser(full);
  Error e;
  ASSERT_TRUE(CheckImapExistenceDoubleTry(account, &e)) << qPrintable(e.description);
  EXPECT_EQ(account->provider()->rUser(), TestServers::userAt(53));
}

TEST(ServerChecks, DoubleTryPutsTheFullNameBackWhenBothFail) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  // The wrong password makes the full and the short name fail alike.
  auto account = serverAccount(53, false, accountstest::Instance::Main, QStringLiteral("bad"));
  const QString full = TestServers::userAt(53) + QStringLiteral("@elsewhere.example");
  account->provider()->setRUser(full);
  Error e;
  EXPECT_FALSE(CheckImapExistenceDoubleTry(account, &e));
  EXPECT_EQ(e.code, MailErrorAuthentication);
  EXPECT_EQ(account->provider()->rUser(), full);
}

TEST(ServerChecks, NoSecondTryWhenTheServerDidNotAnswer) {
  AccountEnv env;
  auto account = accountstest::newAccount(QStringLiteral("down@example.org"));
  account->provider()->setRServer(QStringLiteral("127.0.0.1"));
  // Normally nothing listens on this port, so the failure is a connection error and says nothing
  // about the name.
  account->provider()->setRPort(1);
  account->provider()->setRUser(QStringLiteral("down@example.org"));
  Error e;
  EXPECT_FALSE(CheckImapExistenceDoubleTry(account, &e));
  EXPECT_EQ(e.code, MailErrorConnection);
  EXPECT_EQ(account->provider()->rUser(), QStringLiteral("down@example.org"));
}

TEST(ServerChecks, ExchangeWithoutItsClient) {
  AccountEnv env;
  auto account = accountstest::newAccount(QStringLiteral("ews@example.org"));
  Error e;
  EXPECT_FALSE(CheckExchangeExistence(account, &e));
  EXPECT_TRUE(e);
  // Cleared so that the code and text checked below come from the second call.
  e = {};
  EXPECT_FALSE(CheckExchangeEwsUrl(account, &e));
  EXPECT_EQ(e.code, kAutodiscoverFailed);
  EXPECT_EQ(e.description, QStringLiteral("Autodiscover Failed"));
}

}  // namespace
}  // namespace skylark
