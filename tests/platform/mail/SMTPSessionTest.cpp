// SMTP session against the loopback SMTP server: log-in matrix, both envelopes, dot-stuffing,
// progress, cancel during a stalled DATA and the server's refusals and hang-ups.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <atomic>
#include <thread>

#include "ScriptedServer.h"
#include "SessionTestSupport.h"
#include "platform/mail/MailAuthType.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailStream.h"
#include "platform/mail/SMTPSession.h"
#include "platform/mail/TlsVerifier.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using testing::TestServers;

// Clear and STARTTLS sessions share the s.smtp port, since STARTTLS begins in the clear and
// upgrades later; only direct TLS takes s.smtps. The CA file is set through a static call and not
// on the session, so a test that changes it affects the sessions after it until it is set again.
void configure(SMTPSession& smtp, int connectionType, int authType = MailAuthTypeAuto) {
  const TestServers& s = TestServers::get();
  TlsVerifier::setAdditionalCaFile(s.caFile);
  smtp.setHostname(s.host);
  smtp.setPort(static_cast<unsigned>(connectionType == kConnectionTypeTLS ? s.smtps : s.smtp));
  smtp.setConnectionType(connectionType);
  smtp.setAuthType(authType);
  smtp.setUsername(s.user);
  smtp.setPassword(s.password);
  smtp.setTimeout(20);
}

QByteArray message(const QString& to, const QByteArray& extraHeaders = {}, const QByteArray& body = "Hello\r\n") {
  return "From: Alice <alice@example.org>\r\nTo: " + to.toUtf8() + "\r\n" + extraHeaders +
         "Subject: test\r\nMessage-ID: <" + to.toUtf8() + ">\r\n\r\n" + body;
}

// Keeps the order in which the server recorded the recipients, so the tests can compare order as
// well as content. Metadata without the key gives an empty list.
QStringList recipientsOf(const testing::SpooledMessage& m) {
  QStringList out;
  for (const auto& v : m.meta.value(QStringLiteral("rcpt_tos")).toArray()) out.append(v.toString());
  return out;
}

// Endless "250-" lines after EHLO: the session stops at the command's read budget.
TEST(SMTPSessionScriptedTest, EndlessReplyIsCutAtTheReadBudget) {
  testing::ScriptedServer server("220 scripted\r\n", [](const std::string& line, testing::ScriptedServer& s) {
    if (line.rfind("EHLO", 0) == 0) {
      // One batch is 4096 lines of 68 bytes, roughly 270 KB. No line has the "250 " form that ends
      // a reply, so the client can never finish reading this one.
      std::string lines;
      for (int i = 0; i < 4096; ++i) lines += "250-EXTENSION-0123456789012345678901234567890123456789012345678901\r\n";
      // The loop normally ends when send() fails because the client has hung up. The 200 MiB cap
      // is for a client that reads on without limit: the server then stops by itself and the last
      // expectation of the test fails instead of the test running forever.
      while (s.bytesSent() < (size_t(200) << 20))
        if (!s.send(lines)) return false;
      return false;
    }
    return s.send("250 ok\r\n");
  });
  SMTPSession smtp;
  smtp.setHostname(QStringLiteral("127.0.0.1"));
  smtp.setPort(server.port());
  smtp.setTimeout(10);
  const Error e = smtp.checkAccount(MCOAddress::addressWithMailbox(QStringLiteral("a@example.org")));
  EXPECT_EQ(e.code, MailErrorParse) << e.description.toStdString();
  // The connection can't be kept: the unread rest of the reply would be taken for the answer to
  // the next command.
  EXPECT_TRUE(smtp.isDisconnected());
  EXPECT_LT(server.bytesSent(), size_t(200) << 20);
}

// An expected code of 0 means success. The name becomes the suffix of the test's name, so it must
// be unique in the table and made of letters and digits.
struct AuthCase {
  const char* name;
  int connectionType;
  int authType;
  int expected;
};

class SMTPAuthTest : public ::testing::TestWithParam<AuthCase> {};

TEST_P(SMTPAuthTest, ChecksTheAccountWithoutLeakingCredentials) {
  SKYLARK_REQUIRE_SERVERS();
  // Declared before the session, so it is destroyed after it and the logger taken from it outlives
  // its user.
  testing::LogRecorder log;
  SMTPSession smtp;
  configure(smtp, GetParam().connectionType, GetParam().authType);
  smtp.setConnectionLogger(log.logger());
  const Error e = smtp.checkAccount(MCOAddress::addressWithMailbox(QStringLiteral("alice@example.org")));
  EXPECT_EQ(e.code, GetParam().expected) << e.description.toStdString();
  // A private record is asked for only after a log-in that worked; a mechanism refused beforehand
  // has sent no credentials to record. The leak check below holds for both outcomes.
  if (e.ok()) {
    EXPECT_TRUE(log.hasPrivateRecord());
  }
  EXPECT_TRUE(log.leaks(TestServers::get().user.toUtf8(), TestServers::get().password.toUtf8()).isEmpty());
}

// The test server offers PLAIN and LOGIN only: CRAM-MD5 is refused before anything is sent.
INSTANTIATE_TEST_SUITE_P(
    Matrix, SMTPAuthTest,
    ::testing::Values(AuthCase{"clearLogin", kConnectionTypeClear, MailAuthTypeLogin, 0},
                      AuthCase{"clearPlain", kConnectionTypeClear, MailAuthTypePlain, 0},
                      AuthCase{"clearCramMd5", kConnectionTypeClear, MailAuthTypeCRAMMD5, MailErrorAuthMechanismNotSupported},
                      AuthCase{"clearAuto", kConnectionTypeClear, MailAuthTypeAuto, 0},
                      AuthCase{"startTlsLogin", kConnectionTypeStartTLS, MailAuthTypeLogin, 0},
                      AuthCase{"startTlsPlain", kConnectionTypeStartTLS, MailAuthTypePlain, 0},
                      AuthCase{"startTlsCramMd5", kConnectionTypeStartTLS, MailAuthTypeCRAMMD5,
                               MailErrorAuthMechanismNotSupported},
                      AuthCase{"startTlsAuto", kConnectionTypeStartTLS, MailAuthTypeAuto, 0},
                      AuthCase{"tlsLogin", kConnectionTypeTLS, MailAuthTypeLogin, 0},
                      AuthCase{"tlsPlain", kConnectionTypeTLS, MailAuthTypePlain, 0},
                      AuthCase{"tlsCramMd5", kConnectionTypeTLS, MailAuthTypeCRAMMD5, MailErrorAuthMechanismNotSupported},
                      AuthCase{"tlsAuto", kConnectionTypeTLS, MailAuthTypeAuto, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SMTPSessionTest, WrongPasswordCarriesTheServerText) {
  SKYLARK_REQUIRE_SERVERS();
  SMTPSession smtp;
  configure(smtp, kConnectionTypeClear, MailAuthTypePlain);
  // Must come after configure(), which sets the right password.
  smtp.setPassword(QStringLiteral("wrong"));
  const Error e = smtp.checkAccount(MCOAddress::addressWithMailbox(QStringLiteral("alice@example.org")));
  EXPECT_EQ(e.code, MailErrorAuthentication);
  // The reply is kept with its code in front, so a caller can show or examine what the server
  // really said.
  EXPECT_TRUE(e.userInfo.value(QStringLiteral("serverText")).toString().startsWith(QStringLiteral("535")));
}

// The same host name passes while the test CA is known and fails once it is not, so the refusal
// comes from the chain of trust. Turning the check off then lets the same certificate through.
TEST(SMTPSessionTest, CertificateHostMismatchRefusedUnlessAccepted) {
  SKYLARK_REQUIRE_SERVERS();
  SMTPSession smtp;
  configure(smtp, kConnectionTypeStartTLS);
  smtp.setHostname(QStringLiteral("localhost"));
  EXPECT_TRUE(smtp.checkAccount(MCOAddress::addressWithMailbox(QStringLiteral("a@example.org"))).ok());
  // A certificate is judged in the TLS handshake, so the open connection has to go before a
  // changed CA setting can show any effect.
  smtp.disconnect();
  TlsVerifier::setAdditionalCaFile({});  // the test CA unknown: untrusted
  const Error e = smtp.checkAccount(MCOAddress::addressWithMailbox(QStringLiteral("a@example.org")));
  EXPECT_EQ(e.code, MailErrorCertificate);
  smtp.setCheckCertificate(false);
  EXPECT_TRUE(smtp.checkAccount(MCOAddress::addressWithMailbox(QStringLiteral("a@example.org"))).ok());
  // Puts the shared setting back for later tests. The checks above are EXPECTs and not ASSERTs, so
  // a failed one still reaches this line.
  TlsVerifier::setAdditionalCaFile(TestServers::get().caFile);
}

TEST(SMTPSessionTest, EnvelopeFromHeadersStripsBcc) {
  SKYLARK_REQUIRE_SERVERS();
  SMTPSession smtp;
  configure(smtp, kConnectionTypeStartTLS);
  const QString to = testing::uniqueRecipient(), cc = testing::uniqueRecipient(), bcc = testing::uniqueRecipient();
  // Cc repeats the To address in upper case, which must not yield a second recipient. Bcc is
  // folded, with the name on one line and the address on the next, so cutting only its first line
  // would leave the address in the message.
  const QByteArray data = message(to, "Cc: " + cc.toUtf8() + ", " + to.toUpper().toUtf8() + "\r\nBcc: Hidden\r\n <" +
                                          bcc.toUtf8() + ">\r\n");
  ASSERT_TRUE(smtp.sendMessage(data).ok());
  testing::SpooledMessage got;
  ASSERT_TRUE(testing::findSpooled(to, &got));
  EXPECT_EQ(got.meta.value(QStringLiteral("mail_from")).toString(), QStringLiteral("alice@example.org"));
  EXPECT_EQ(recipientsOf(got), QStringList({to, cc, bcc}));
  EXPECT_FALSE(got.data.contains("Bcc"));
  EXPECT_FALSE(got.data.contains(bcc.toUtf8()));
  QByteArray expected = data;
  // Cuts from "Bcc:" through the first CR LF that follows a ">", the 3 being the length of
  // ">\r\n". With "Bcc:" at 100 and the ">" at 150, 53 bytes go and Subject moves up to 100. The
  // search has to start at Bcc, because the From line also ends in ">\r\n".
  expected.remove(expected.indexOf("Bcc:"), expected.indexOf(">\r\n", expected.indexOf("Bcc:")) + 3 - expected.indexOf("Bcc:"));
  EXPECT_EQ(got.data, expected);
}

// With the envelope given by the caller, the header fields have no say: neither the To nor the Bcc
// address in the data becomes a recipient, and the Bcc field stays in the message.
TEST(SMTPSessionTest, ExplicitEnvelopeSendsDataUnchanged) {
  SKYLARK_REQUIRE_SERVERS();
  SMTPSession smtp;
  configure(smtp, kConnectionTypeTLS);
  const QString to = testing::uniqueRecipient(), bcc = testing::uniqueRecipient();
  const QByteArray data = message(QStringLiteral("someone-else@example.org"), "Bcc: kept@example.org\r\n");
  ASSERT_TRUE(smtp.sendMessage(MCOAddress::addressWithDisplayName(QStringLiteral("Bounce"), QStringLiteral("bouncer@example.org")),
                               {MCOAddress::addressWithMailbox(to)}, {}, {MCOAddress::addressWithMailbox(bcc)}, data)
                  .ok());
  testing::SpooledMessage got;
  ASSERT_TRUE(testing::findSpooled(to, &got));
  EXPECT_EQ(got.meta.value(QStringLiteral("mail_from")).toString(), QStringLiteral("bouncer@example.org"));
  EXPECT_EQ(recipientsOf(got), QStringList({to, bcc}));
  EXPECT_EQ(got.data, data);
}

TEST(SMTPSessionTest, DotStuffingAndProgressEndAtTheTotal) {
  SKYLARK_REQUIRE_SERVERS();
  SMTPSession smtp;
  configure(smtp, kConnectionTypeClear);
  const QString to = testing::uniqueRecipient();
  // On the wire a line that begins with a dot gets one more: "." goes as "..", "..two" as "...two"
  // and ".start" as "..start", while the dot inside a line is left alone. The server takes one dot
  // off again, so the spooled data must equal the original.
  QByteArray body = ".\r\n..two\r\n.start\r\nmiddle . dot\r\n";
  // Each round adds another lone dot at a new offset, so stuffing is also tried far into a longer
  // upload.
  for (int i = 0; i < 2000; ++i) body += "line " + QByteArray::number(i) + " of a longer message\r\n.\r\n";
  const QByteArray data = message(to, {}, body);
  std::vector<std::pair<uint32_t, uint32_t>> reports;
  ASSERT_TRUE(smtp.sendMessage(data, [&](SMTPSession* s, uint32_t cur, uint32_t max) {
                    EXPECT_EQ(s, &smtp);
                    reports.emplace_back(cur, max);
                  }).ok());
  testing::SpooledMessage got;
  ASSERT_TRUE(testing::findSpooled(to, &got));
  EXPECT_EQ(got.data, data);
  ASSERT_FALSE(reports.empty());
  // Equal neighbours are allowed; only a step backwards is an error.
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].first, reports[i - 1].first);
  EXPECT_EQ(reports.back().first, reports.back().second);
  // Progress counts the bytes of the message and not those on the wire: a lone dot line counts 3
  // although 4 are sent. The total is therefore known before the upload starts.
  EXPECT_EQ(reports.back().second, static_cast<uint32_t>(data.size()));
}

TEST(SMTPSessionTest, CancelDuringStalledData) {
  SKYLARK_REQUIRE_SERVERS();
  SMTPSession smtp;
  configure(smtp, kConnectionTypeStartTLS);
  smtp.setTimeout(30);  // the server stalls for longer; only the cancel ends the wait in time
  std::atomic<bool> uploaded{false};
  // The cancel comes from a second thread, because sendMessage() blocks this one. It waits for the
  // report that all data is out, so that it hits the wait for the server's answer and not the
  // upload.
  std::thread canceller([&] {
    while (!uploaded) std::this_thread::yield();
    smtp.cancelMessageSending();
  });
  const Error e = smtp.sendMessage(message(testing::uniqueRecipient(QStringLiteral("stall-data"))),
                                   [&](SMTPSession*, uint32_t cur, uint32_t max) {
                                     if (cur == max) uploaded = true;
                                   });
  // If the send fails before the full upload, the callback never sets the flag. Without this line
  // the canceller would spin forever and join() would not return.
  uploaded = true;
  canceller.join();
  EXPECT_EQ(e.code, MailErrorCancelled);
  // The server is still busy with the cancelled message, so the connection can't carry another
  // command. The send below must open a new one, and must not be stopped by the earlier cancel.
  EXPECT_TRUE(smtp.isDisconnected());
  // The session serves the next send.
  const QString to = testing::uniqueRecipient();
  EXPECT_TRUE(smtp.sendMessage(message(to)).ok());
}

TEST(SMTPSessionTest, RecipientRefusedKeepsTheSession) {
  SKYLARK_REQUIRE_SERVERS();
  SMTPSession smtp;
  configure(smtp, kConnectionTypeClear);
  const Error e = smtp.sendMessage(message(testing::uniqueRecipient(QStringLiteral("reject-rcpt"))));
  EXPECT_EQ(e.code, MailErrorRecipientRejected);
  EXPECT_TRUE(e.userInfo.value(QStringLiteral("serverText")).toString().startsWith(QStringLiteral("550")));
  // A 550 answers one RCPT command and leaves the connection usable. The second send shows that
  // the refused transaction doesn't get in the way of the next.
  EXPECT_FALSE(smtp.isDisconnected());
  const QString to = testing::uniqueRecipient();
  ASSERT_TRUE(smtp.sendMessage(message(to)).ok());
  testing::SpooledMessage got;
  EXPECT_TRUE(testing::findSpooled(to, &got));
}

// The magic word goes into the recipient's address, and expected is the error code the send must
// give.
struct HangUpCase {
  const char* name;
  const char* magic;
  int expected;
};

class SMTPHangUpTest : public ::testing::TestWithParam<HangUpCase> {};

// The server closes on us (421 on RCPT, or in the middle of DATA): an error, never a success,
// and the next send opens a new connection.
TEST_P(SMTPHangUpTest, FailsAndRecovers) {
  SKYLARK_REQUIRE_SERVERS();
  SMTPSession smtp;
  configure(smtp, kConnectionTypeClear);
  QByteArray body;
  // 20000 lines of 38 bytes make 760 KB, long enough for the server to close while the upload is
  // still going on.
  for (int i = 0; i < 20000; ++i) body += "filler line to keep the upload going\r\n";
  const Error e = smtp.sendMessage(message(testing::uniqueRecipient(QString::fromLatin1(GetParam().magic)), {}, body));
  EXPECT_EQ(e.code, GetParam().expected) << e.description.toStdString();
  EXPECT_TRUE(smtp.isDisconnected());
  const QString to = testing::uniqueRecipient();
  EXPECT_TRUE(smtp.sendMessage(message(to)).ok());
}

// A 421 is an answer and gets its own code. A close in the middle of DATA comes before the
// terminator, so the message can't have been accepted, and a plain connection error is right.
INSTANTIATE_TEST_SUITE_P(Cases, SMTPHangUpTest,
                         ::testing::Values(HangUpCase{"serviceClosing421", "fail-421", MailErrorServiceNotAvailable},
                                           HangUpCase{"closedMidData", "drop-data", MailErrorConnection}),
                         [](const auto& info) { return std::string(info.param.name); });

// A scripted one-connection SMTP server on loopback that offers XOAUTH2 and no STARTTLS, and
// keeps every line it received.
class FakeSmtpServer {
 public:
  // The socket listens before the thread starts, so port() is valid when the constructor returns
  // and a client may connect before accept() is reached.
  FakeSmtpServer() {
    listener_ = testing::listenOnLoopback(&port_);
    thread_ = std::thread([this] { serve(); });
  }
  // The shutdown wakes a thread still waiting in accept(). One that already serves a client ends
  // on QUIT or when the client closes, so declare the server before the session: the session is
  // then destroyed first. The listener is closed only after the join, when the thread no longer
  // uses it.
  ~FakeSmtpServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  unsigned port() const { return port_; }
  // Returns a copy taken under the lock, as the serving thread may be appending at the same time.
  QList<QByteArray> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void serve() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    // MSG_NOSIGNAL turns a write to a client that has gone into an error; otherwise SIGPIPE would
    // end the whole test program.
    auto say = [fd](const char* text) { ::send(fd, text, strlen(text), MSG_NOSIGNAL); };
    say("220 fake ready\r\n");
    QByteArray buffer;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, n);
      qsizetype end;
      // TCP keeps no line boundaries, so one read may hold several lines or part of one. "EHLO
      // x\r\nAUT" gives one line here and leaves "AUT" in the buffer for the next read.
      while ((end = buffer.indexOf("\r\n")) >= 0) {
        const QByteArray line = buffer.left(end);
        buffer.remove(0, end + 2);
        {
          std::lock_guard lock(mutex_);
          // Stored before the answer goes out, so a client that has its reply can rely on the line
          // being in lines().
          lines_.append(line);
        }
        // Four letters are enough to tell the verbs handled here. AUTH is accepted whatever the
        // credentials, and DATA would get the plain 250, so this server suits account checks and
        // not sending.
        const QByteArray verb = line.left(4).toUpper();
        if (verb == "EHLO") say("250-fake\r\n250 AUTH XOAUTH2 PLAIN\r\n");
        else if (verb == "AUTH") say("235 2.7.0 Accepted\r\n");
        else if (verb == "QUIT") {
          say("221 bye\r\n");
          ::close(fd);
          return;
        } else say("250 OK\r\n");
      }
    }
    ::close(fd);
  }

  int listener_ = -1;
  unsigned port_ = 0;
  // Started in the constructor's body, when the members declared after it already exist.
  std::thread thread_;
  std::mutex mutex_;
  QList<QByteArray> lines_;
};

TEST(SMTPSessionTest, XOAuth2TokenGoesOnlyIntoPrivateRecords) {
  FakeSmtpServer server;
  testing::LogRecorder log;
  SMTPSession smtp;
  smtp.setHostname(QStringLiteral("127.0.0.1"));
  smtp.setPort(server.port());
  smtp.setAuthType(MailAuthTypeXOAuth2);
  smtp.setUsername(QStringLiteral("alice@example.org"));
  smtp.setOAuth2Token(QStringLiteral("ya29.secret-token"));
  smtp.setConnectionLogger(log.logger());
  ASSERT_TRUE(smtp.checkAccount(MCOAddress::addressWithMailbox(QStringLiteral("alice@example.org"))).ok());
  smtp.disconnect();
  QByteArray authLine;
  for (const QByteArray& l : server.lines())
    if (l.startsWith("AUTH XOAUTH2 ")) authLine = l;
  ASSERT_FALSE(authLine.isEmpty());
  // 13 is the length of "AUTH XOAUTH2 ". The separators are octal escapes, which stop after three
  // digits; a hex escape would swallow the "a" of "auth".
  EXPECT_EQ(QByteArray::fromBase64(authLine.mid(13)), "user=alice@example.org\001auth=Bearer ya29.secret-token\001\001");
  EXPECT_TRUE(log.hasPrivateRecord());
  EXPECT_TRUE(log.leaks("alice@example.org", "ya29.secret-token").isEmpty());
  for (const auto& r : log.records()) {
    if (r.type != ConnectionLogTypeSentPrivate) {
      // Base64 hides the token from a search for its plain text, yet anyone can decode it, so the
      // encoded form must stay out of the other records too.
      EXPECT_FALSE(r.data.contains(authLine.mid(13)));
    }
  }
}

// The server offers AUTH but no STARTTLS, so a session that fell back to clear text could log in.
// It must give up instead, before any AUTH line is sent.
TEST(SMTPSessionTest, StartTlsNotOfferedSendsNoCredentials) {
  FakeSmtpServer server;
  SMTPSession smtp;
  smtp.setHostname(QStringLiteral("127.0.0.1"));
  smtp.setPort(server.port());
  smtp.setConnectionType(kConnectionTypeStartTLS);
  smtp.setUsername(QStringLiteral("alice"));
  smtp.setPassword(QStringLiteral("alice-secret"));
  EXPECT_EQ(smtp.checkAccount(MCOAddress::addressWithMailbox(QStringLiteral("alice@example.org"))).code,
            MailErrorStartTLSNotAvailable);
  for (const QByteArray& l : server.lines()) EXPECT_FALSE(l.startsWith("AUTH")) << l.constData();
}

}  // namespace
}  // namespace skylark
