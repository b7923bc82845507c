// POP3 session against the loopback Dovecot: log-in matrix, errors, listing, fetching and
// deletions that become final only at QUIT.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ScriptedServer.h"
#include "SessionTestSupport.h"
#include "platform/mail/MailAuthType.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailStream.h"
#include "platform/mail/POPSession.h"
#include "platform/mail/TlsVerifier.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using testing::TestServers;

// Callers that need a wrong password, another port or another host name change it after this call,
// since it overwrites all of them. The CA file goes in through a static call, so it is not bound
// to this one session.
void configure(POPSession& pop, const QString& user, int connectionType, int authType = MailAuthTypeAuto) {
  const TestServers& s = TestServers::get();
  TlsVerifier::setAdditionalCaFile(s.caFile);
  pop.setHostname(s.host);
  // Only implicit TLS has its own port. STARTTLS begins in clear text and upgrades later, so it
  // shares the plain port with clear connections.
  pop.setPort(static_cast<unsigned>(connectionType == kConnectionTypeTLS ? s.pop3s : s.pop3));
  pop.setConnectionType(connectionType);
  pop.setAuthType(authType);
  pop.setUsername(user);
  pop.setPassword(TestServers::passwordFor(user));
  pop.setTimeout(10);
}

// One cell of the log-in matrix. The name becomes the last part of the test's name, so it must be
// unique and hold only letters, digits and underscores, as GoogleTest requires.
struct AuthCase {
  const char* name;
  int connectionType;
  int authType;
};

class POPAuthTest : public ::testing::TestWithParam<AuthCase> {};

TEST_P(POPAuthTest, LogsInAndKeepsCredentialsPrivate) {
  SKYLARK_REQUIRE_SERVERS();
  testing::LogRecorder log;
  POPSession pop;
  configure(pop, TestServers::get().user, GetParam().connectionType, GetParam().authType);
  // The logger has to be attached before checkAccount(), or the log-in would go unrecorded.
  pop.setConnectionLogger(log.logger());
  const Error e = pop.checkAccount();
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_FALSE(pop.isDisconnected());
  // A log that recorded nothing would leak nothing either, so a private record is required before
  // the leak check means anything.
  EXPECT_TRUE(log.hasPrivateRecord());
  EXPECT_TRUE(log.leaks(TestServers::get().user.toUtf8(), TestServers::get().password.toUtf8()).isEmpty());
}

// Three connection types times four log-in types give twelve cases. The lambda names each after
// its struct, so a failure shows as ".../startTlsPlain" instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Matrix, POPAuthTest,
                         ::testing::Values(AuthCase{"clearLogin", kConnectionTypeClear, MailAuthTypeLogin},
                                           AuthCase{"clearPlain", kConnectionTypeClear, MailAuthTypePlain},
                                           AuthCase{"clearCramMd5", kConnectionTypeClear, MailAuthTypeCRAMMD5},
                                           AuthCase{"clearAuto", kConnectionTypeClear, MailAuthTypeAuto},
                                           AuthCase{"startTlsLogin", kConnectionTypeStartTLS, MailAuthTypeLogin},
                                           AuthCase{"startTlsPlain", kConnectionTypeStartTLS, MailAuthTypePlain},
                                           AuthCase{"startTlsCramMd5", kConnectionTypeStartTLS, MailAuthTypeCRAMMD5},
                                           AuthCase{"startTlsAuto", kConnectionTypeStartTLS, MailAuthTypeAuto},
                                           AuthCase{"tlsLogin", kConnectionTypeTLS, MailAuthTypeLogin},
                                           AuthCase{"tlsPlain", kConnectionTypeTLS, MailAuthTypePlain},
                                           AuthCase{"tlsCramMd5", kConnectionTypeTLS, MailAuthTypeCRAMMD5},
                                           AuthCase{"tlsAuto", kConnectionTypeTLS, MailAuthTypeAuto}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(POPSessionTest, WrongPasswordCarriesTheServerText) {
  SKYLARK_REQUIRE_SERVERS();
  // Both paths must report a refusal the same way: the one where the session picks the mechanism
  // and the one where it is fixed.
  for (int auth : {MailAuthTypeAuto, MailAuthTypePlain}) {
    POPSession pop;
    configure(pop, TestServers::get().user, kConnectionTypeClear, auth);
    // Replaces the right password that configure() has just set; nothing is sent before
    // checkAccount(), so the order is enough.
    pop.setPassword(QStringLiteral("not-the-password"));
    const Error e = pop.checkAccount();
    EXPECT_EQ(e.code, MailErrorAuthentication);
    EXPECT_FALSE(e.userInfo.value(QStringLiteral("serverText")).toString().isEmpty());
    EXPECT_TRUE(pop.isDisconnected());
  }
}

TEST(POPSessionTest, StartTlsNotOfferedIsAnError) {
  SKYLARK_REQUIRE_SERVERS();
  testing::LogRecorder log;
  POPSession pop;
  configure(pop, TestServers::get().user, kConnectionTypeStartTLS);
  // Moves the session to the server's other POP3 port, where the upgrade is expected to be
  // missing. This must follow configure(), which sets the usual port.
  pop.setPort(static_cast<unsigned>(TestServers::get().pop3Trim));
  pop.setConnectionLogger(log.logger());
  EXPECT_EQ(pop.checkAccount().code, MailErrorStartTLSNotAvailable);
  EXPECT_FALSE(log.hasPrivateRecord());  // nothing of the log-in went out in clear text
}

TEST(POPSessionTest, HostMismatchRefusedUnlessAccepted) {
  SKYLARK_REQUIRE_SERVERS();
  POPSession pop;
  configure(pop, TestServers::get().user, kConnectionTypeTLS);
  // Still a loopback address, but not the name the certificate is checked against. The same
  // session succeeds below once checking is off, which shows that the server was reachable and
  // only the certificate stood in the way.
  pop.setHostname(QStringLiteral("127.0.0.2"));
  EXPECT_EQ(pop.checkAccount().code, MailErrorCertificate);
  pop.setCheckCertificate(false);
  EXPECT_TRUE(pop.checkAccount().ok());
}

TEST(POPSessionTest, StallingServerTimesOut) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);  // accepts through the backlog, never speaks
  // Zeroed, so the port is 0 and the kernel picks a free one at bind(). getsockname() below reads
  // it back for the session.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(listener, 4);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  POPSession pop;
  pop.setHostname(QStringLiteral("127.0.0.1"));
  pop.setPort(ntohs(a.sin_port));
  // One second bounds the wait for the greeting that never comes, and so the run time of this
  // test. No user or password is set because the log-in is never reached.
  pop.setTimeout(1);
  EXPECT_EQ(pop.checkAccount().code, MailErrorTimeout);
  EXPECT_TRUE(pop.isDisconnected());
  ::close(listener);
}

// A server that never ends its answer: the session stops reading at the command's budget and
// drops the link, instead of allocating until it is killed.
TEST(POPSessionTest, EndlessAnswerIsCutAtTheReadBudget) {
  // The script answers just enough for a session to log in and ask for message 1, then floods the
  // answer to TOP. The closing "." line is never sent, so the client cannot find a regular end.
  testing::ScriptedServer server("+OK scripted\r\n", [](const std::string& line, testing::ScriptedServer& s) {
    if (line.rfind("TOP ", 0) == 0) {
      if (!s.send("+OK here it comes\r\n")) return false;
      // One block of 4096 lines of 70 bytes, about 280 KiB, built once per TOP so that the loop
      // below spends its time on sending.
      const std::string lines = [] {
        std::string l;
        for (int i = 0; i < 4096; ++i) l += "X-Filler: 0123456789012345678901234567890123456789012345678901234567\r\n";
        return l;
      }();
      // The ceiling of 200 MiB ends the test even if the client reads on for ever. A send that
      // fails because the client has closed leaves the loop earlier, which is the expected way
      // out.
      while (s.bytesSent() < (size_t(200) << 20))
        if (!s.send(lines)) return false;
      return false;
    }
    // Refusing CAPA leaves the session without a capability list, so it has to log in with
    // commands that the catch-all +OK below accepts.
    if (line.rfind("CAPA", 0) == 0) return s.send("-ERR no\r\n");
    // LIST and UIDL agree on a single message numbered 1, the one fetchHeader() asks for.
    if (line.rfind("LIST", 0) == 0) return s.send("+OK\r\n1 100\r\n.\r\n");
    if (line.rfind("UIDL", 0) == 0) return s.send("+OK\r\n1 abc\r\n.\r\n");
    return s.send("+OK\r\n");
  });
  POPSession pop;
  pop.setHostname(QStringLiteral("127.0.0.1"));
  pop.setPort(server.port());
  pop.setUsername(QStringLiteral("u"));
  pop.setPassword(QStringLiteral("p"));
  pop.setTimeout(10);
  QByteArray raw;
  const Error e = pop.fetchHeader(1, &raw);
  EXPECT_EQ(e.code, MailErrorParse) << e.description.toStdString();
  // What was read before the cut is not handed out as if it were a whole header.
  EXPECT_TRUE(raw.isEmpty());
  EXPECT_TRUE(pop.isDisconnected());
  // Staying under the script's own ceiling proves that the client ended the transfer, not the
  // server.
  EXPECT_LT(server.bytesSent(), size_t(200) << 20);
}

// Gives each test an empty maildrop. SetUp() deletes everything the user has, so this user must
// not be shared with tests that run at the same time.
class POPMailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    user_ = TestServers::userAt(58);
    // Start from an empty maildrop, whatever an earlier run left.
    POPSession pop;
    configure(pop, user_, kConnectionTypeClear);
    QList<POPMessageInfo> list;
    ASSERT_TRUE(pop.fetchMessages(&list).ok());
    for (const POPMessageInfo& m : list) ASSERT_TRUE(pop.deleteMessage(m.index).ok());
    // The deletions are only marks until QUIT, so without this disconnect the test body would
    // still find the old messages.
    pop.disconnect();
  }
  // The number stands in subject, Message-ID and body, so a test can tell which message it got.
  // The line that starts with a dot is sent with a second dot in POP3, which the session has to
  // take off again.
  static QByteArray message(int n) {
    return QStringLiteral("From: a@example.org\r\nTo: b@example.org\r\nSubject: pop %1\r\nMessage-ID: <pop%1@example.org>\r\n\r\n"
                          "Body %1\r\n.line with a dot\r\n")
        .arg(n)
        .toUtf8();
  }
  QString user_;
};

TEST_F(POPMailboxTest, ListsFetchesAndDeletesAtQuit) {
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(testing::appendToInbox(user_, message(n)));
  POPSession pop;
  configure(pop, user_, kConnectionTypeClear);
  QList<POPMessageInfo> list;
  ASSERT_TRUE(pop.fetchMessages(&list).ok());
  ASSERT_EQ(list.size(), 3);
  QStringList uids;
  for (int i = 0; i < 3; ++i) {
    // POP3 numbers messages from 1, so list[0] has index 1.
    EXPECT_EQ(list[i].index, static_cast<unsigned>(i + 1));
    EXPECT_FALSE(list[i].uid.isEmpty());
    EXPECT_GT(list[i].size, 0u);
    uids.append(list[i].uid);
  }
  EXPECT_EQ(QSet<QString>(uids.begin(), uids.end()).size(), 3);

  QByteArray data;
  ASSERT_TRUE(pop.fetchMessage(2, &data).ok());
  EXPECT_TRUE(data.contains("Subject: pop 2"));
  EXPECT_TRUE(data.contains("\r\n.line with a dot"));  // un-stuffed
  // A stuffed dot left in place would make the data one byte longer than the size the server
  // listed.
  EXPECT_EQ(static_cast<unsigned>(data.size()), list[1].size);
  QByteArray raw;
  std::shared_ptr<MCOMessageHeader> header;
  ASSERT_TRUE(pop.fetchHeader(3, &raw, &header).ok());
  EXPECT_FALSE(raw.contains("Body 3"));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->subject(), QStringLiteral("pop 3"));
  // Only 1 to 3 exist. An error answer to one command must not cost the session, which goes on to
  // delete below.
  EXPECT_EQ(pop.fetchMessage(9, &data).code, MailErrorNoSuchMessage);
  EXPECT_FALSE(pop.isDisconnected());

  ASSERT_TRUE(pop.deleteMessage(1).ok());
  // Marked twice: refused, and the session with its first mark stays.
  EXPECT_NE(pop.deleteMessage(1).code, 0);
  EXPECT_FALSE(pop.isDisconnected());

  // Another session sees nothing deleted until this one has ended with QUIT.
  {
    POPSession other;
    configure(other, user_, kConnectionTypeClear);
    QList<POPMessageInfo> seen;
    const Error e = other.fetchMessages(&seen);
    if (e.ok()) {  // Dovecot may also refuse a second session while the maildrop is locked
      EXPECT_EQ(seen.size(), 3);
    }
  }
  pop.disconnect();
  EXPECT_TRUE(pop.isDisconnected());
  QList<POPMessageInfo> after;
  ASSERT_TRUE(pop.fetchMessages(&after).ok());  // a new session, numbered anew
  // Message 1 is gone and the former 2 and 3 are now 1 and 2. The indexes have shifted, so the
  // check for the deleted message goes by its uid.
  ASSERT_EQ(after.size(), 2);
  EXPECT_EQ(after[0].index, 1u);
  EXPECT_FALSE(QStringList({after[0].uid, after[1].uid}).contains(uids[0]));
}

}  // namespace
}  // namespace skylark
