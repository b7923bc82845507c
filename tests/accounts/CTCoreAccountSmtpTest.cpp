// The SMTP connection against the loopback SMTP server: what it receives, and the refusals.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "ConnectionTestSupport.h"
#include "accounts/CTCoreAccountSmtp.h"
#include "accounts/ConnectionErrors.h"
#include "platform/mail/MailError.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;

// The factory returns the base connection type. The dynamic cast yields null if it built any other
// class, so every test here also depends on the factory choosing the SMTP one.
std::shared_ptr<CTCoreAccountSmtp> smtpConnection(const AccountModelPtr& account) {
  return std::dynamic_pointer_cast<CTCoreAccountSmtp>(
      CTCoreAccountBase::SmtpAccountWithAccount(account, account->provider(), 3000, 30, QStringLiteral("Send")));
}

// `extra` goes in between To and Subject, so it must be whole header lines, each ending in CRLF.
// The Message-ID takes 16 hex digits, which is the first eight bytes of the address: "rcpt-" and
// three random characters for a default recipient.
QByteArray message(const QString& to, const QByteArray& extra = {}) {
  return "From: Sender <user46@example.org>\r\nTo: <" + to.toUtf8() + ">\r\n" + extra +
         "Subject: Hello\r\nMessage-ID: <smtp-" + to.toUtf8().toHex().left(16) + "@example.org>\r\n\r\nBody.\r\n";
}

TEST(CTCoreAccountSmtp, SendsWithPasswordOverStartTlsAndHidesBcc) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  auto account = accountstest::serverAccount(46);
  // serverAccount() sets up clear text without authentication, so both settings are changed before
  // the connection is made. The value 1 selects STARTTLS.
  account->provider()->setSTls(1);
  account->provider()->setSAuth(true);
  auto c = smtpConnection(account);
  const QString to = accountstest::recipient(), bcc = accountstest::recipient();
  int progressCalls = 0;
  // Different start values make the later equality fail if the callback never ran.
  uint32_t last = 0, total = 1;
  // The Bcc address is given in the headers alone. This overload has to build the envelope from
  // them and then drop the Bcc line from what it sends.
  const Error e = c->sendMessage(message(to, "Bcc: <" + bcc.toUtf8() + ">\r\n"),
                                 [&](CTCoreAccountSmtp& from, uint32_t current, uint32_t maximum) {
                                   EXPECT_EQ(&from, c.get());
                                   ++progressCalls;
                                   last = current;
                                   total = maximum;
                                 });
  ASSERT_TRUE(e.ok()) << qPrintable(e.description);
  EXPECT_GT(progressCalls, 0);
  EXPECT_EQ(last, total);
  QByteArray data;
  QJsonObject meta;
  ASSERT_TRUE(accountstest::spooled(to, &data, &meta));
  // The envelope must name the hidden recipient, or that copy would never be delivered.
  EXPECT_TRUE(meta.value(QStringLiteral("rcpt_tos")).toVariant().toStringList().contains(bcc));
  EXPECT_FALSE(data.contains(bcc.toUtf8()));  // received, never shown
}

TEST(CTCoreAccountSmtp, RefusedRecipientsAreErrors) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  auto c = smtpConnection(accountstest::serverAccount(46));
  struct Case {
    // The prefix opens the recipient's local part and is all that differs between the cases, so it
    // is what makes the server refuse.
    const char* prefix;
    int code;
  } const cases[] = {{"reject-rcpt", MailErrorRecipientRejected}, {"fail-421", MailErrorServiceNotAvailable}};
  for (const Case& k : cases) {
    const Error e = c->sendMessage(message(accountstest::recipient(QString::fromLatin1(k.prefix))));
    EXPECT_EQ(e.code, k.code) << k.prefix << " " << qPrintable(e.description);
  }
  // The connection still sends afterwards.
  const QString to = accountstest::recipient();
  // The same connection object is used after both refusals. SMTP servers close the channel after a
  // 421, so a later send has to cope with that.
  EXPECT_TRUE(c->sendMessage(message(to)).ok());
  QByteArray data;
  EXPECT_TRUE(accountstest::spooled(to, &data));
}

TEST(CTCoreAccountSmtp, ExplicitEnvelopeSendsTheBytesUnchanged) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  auto c = smtpConnection(accountstest::serverAccount(46));
  const QString to = accountstest::recipient();
  // The To header names somebody else on purpose. If the recipients came from the headers, nothing
  // would be spooled under `to`.
  const QByteArray data = message(QStringLiteral("someone-else@example.org"));
  ASSERT_TRUE(c->sendMessage(MCOAddress::addressWithMailbox(QStringLiteral("user46@example.org")),
                             {MCOAddress::addressWithMailbox(to)}, {}, {}, data)
                  .ok());
  QByteArray got;
  ASSERT_TRUE(accountstest::spooled(to, &got));
  EXPECT_EQ(got, data);
}

// No server is needed: the address is reserved for documentation and the refusal must come from
// the settings alone.
TEST(CTCoreAccountSmtp, NoPasswordInTheClearToAnotherMachine) {
  AccountEnv env;
  auto account = accountstest::newAccount(QStringLiteral("far@example.org"));
  account->provider()->setSServer(QStringLiteral("192.0.2.1"));
  account->provider()->setSTls(0);
  account->provider()->setSAuth(true);
  // With a password present, the result cannot be the missing-password error instead.
  account->provider()->setSPswd(QStringLiteral("pw"));
  auto c = smtpConnection(account);
  const Error e = c->checkAccount();
  EXPECT_EQ(e.domain, kConnectionErrorDomain);
  EXPECT_EQ(e.code, ConnectionErrorClearText);
}

}  // namespace
}  // namespace skylark
