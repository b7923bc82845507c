// The sessions' link: certificate trust and host name, the per-account switch, and time-outs.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "ScriptedServer.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailStream.h"
#include "platform/mail/TlsVerifier.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using testing::TestServers;

// A loopback port that accepts connections (the kernel does) and never says a word.
class SilentServer {
 public:
  // Only listens and has no accept call: a client's connect succeeds, but whatever it then waits
  // to read does not come. The helper fills in port_, which port() hands to the tests.
  SilentServer() { fd_ = testing::listenOnLoopback(&port_, 8); }
  // Closing the listening socket leaves the port without a listener, which the refused-port test
  // relies on.
  ~SilentServer() { ::close(fd_); }
  unsigned port() const { return port_; }

 private:
  int fd_ = -1;
  unsigned port_ = 0;
};

// Each label is converted on its own: in mail.bücher.example only the middle one gains the xn--
// form, while in the Japanese name both do.
TEST(MailStreamTest, TlsServerNameIsTheALabel) {
  EXPECT_EQ(MailStream::tlsServerName(QStringLiteral("imap.example.org")), QByteArray("imap.example.org"));
  EXPECT_EQ(MailStream::tlsServerName(QString::fromUtf8("mail.b\u00fccher.example")), QByteArray("mail.xn--bcher-kva.example"));
  EXPECT_EQ(MailStream::tlsServerName(QString::fromUtf8("\u4f8b\u3048.\u30c6\u30b9\u30c8")), QByteArray("xn--r8jz45g.xn--zckzah"));
  // Addresses are never sent as names.
  EXPECT_TRUE(MailStream::tlsServerName(QStringLiteral("127.0.0.1")).isEmpty());
  EXPECT_TRUE(MailStream::tlsServerName(QStringLiteral("::1")).isEmpty());
}

struct CertCase {
  const char* name;
  const char* host;
  // Chooses the port only: true connects to the imapsBadCert server, false to the imaps one.
  bool badCertInstance;
  // Passed on as the endpoint's last field; with false, a wrong host name and an untrusted
  // certificate are both accepted.
  bool check;
  int expected;
};

class MailStreamCertTest : public ::testing::TestWithParam<CertCase> {};

TEST_P(MailStreamCertTest, TrustAndHostName) {
  SKYLARK_REQUIRE_SERVERS();
  const CertCase& c = GetParam();
  const TestServers& s = TestServers::get();
  // Set before open, since the handshake needs it, and set in each case so that the result does
  // not hang on which test ran earlier.
  TlsVerifier::setAdditionalCaFile(s.caFile);
  auto link = MailStream::create();
  mailstream* stream = nullptr;
  const MailEndpoint ep{QString::fromLatin1(c.host), static_cast<unsigned>(c.badCertInstance ? s.imapsBadCert : s.imaps),
                        kConnectionTypeTLS, 10, c.check};
  const Error e = link->open(ep, &stream);
  EXPECT_EQ(e.code, c.expected) << e.description.toStdString();
  if (c.expected != 0) {
    // A failure must also carry a text, not just a code.
    EXPECT_FALSE(e.description.isEmpty());
  }
  // Accepting a bad certificate must still give an encrypted link, not a clear one. The stream is
  // the caller's to close.
  if (stream) {
    EXPECT_TRUE(MailStream::isEncrypted(stream));
    mailstream_close(stream);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailStreamCertTest,
    ::testing::Values(CertCase{"trusted", "127.0.0.1", false, true, 0},
                      CertCase{"hostMismatch", "127.0.0.2", false, true, MailErrorCertificate},
                      CertCase{"hostMismatchAccepted", "127.0.0.2", false, false, 0},
                      CertCase{"untrusted", "127.0.0.1", true, true, MailErrorCertificate},
                      CertCase{"untrustedAccepted", "127.0.0.1", true, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The same server and address as the "trusted" row, with the added CA file taken away, so the
// failure shows that trust came from that file alone.
TEST(MailStreamTest, UntrustedWithoutTheTestCa) {
  SKYLARK_REQUIRE_SERVERS();
  TlsVerifier::setAdditionalCaFile({});
  auto link = MailStream::create();
  mailstream* stream = nullptr;
  const Error e = link->open({QStringLiteral("127.0.0.1"), static_cast<unsigned>(TestServers::get().imaps),
                              kConnectionTypeTLS, 10, true},
                             &stream);
  EXPECT_EQ(e.code, MailErrorCertificate);
  // Puts the CA file back for tests that run later in this process. The check above is an EXPECT,
  // so this line is reached even when it fails.
  TlsVerifier::setAdditionalCaFile(TestServers::get().caFile);
}

// A server that accepts and then stays silent: the handshake and the first read give up.
TEST(MailStreamTest, StallingServerTimesOut) {
  SilentServer silent;
  auto link = MailStream::create();
  mailstream* stream = nullptr;
  // TLS needs an answer from the server, so open itself runs into the time-out.
  Error e = link->open({QStringLiteral("127.0.0.1"), silent.port(), kConnectionTypeTLS, 1, true}, &stream);
  EXPECT_EQ(e.code, MailErrorTimeout);
  // A clear link is open once TCP connects, so the same silent server now succeeds and the
  // time-out moves to the first read.
  ASSERT_TRUE(link->open({QStringLiteral("127.0.0.1"), silent.port(), kConnectionTypeClear, 1, true}, &stream).ok());
  char buf[16];
  EXPECT_LT(mailstream_read(stream, buf, sizeof buf), 0);
  // The read reports only a negative count; the reason is kept in the link.
  EXPECT_EQ(link->failure().code, MailErrorTimeout);
  mailstream_close(stream);
}

TEST(MailStreamTest, CancelStopsABlockedRead) {
  SilentServer silent;
  auto link = MailStream::create();
  mailstream* stream = nullptr;
  // The time-out is far longer than in the stalling test, so a quick end can only come from the
  // cancel.
  ASSERT_TRUE(link->open({QStringLiteral("127.0.0.1"), silent.port(), kConnectionTypeClear, 60, true}, &stream).ok());
  link->cancel();  // before the read: still honoured
  char buf[16];
  EXPECT_LT(mailstream_read(stream, buf, sizeof buf), 0);
  EXPECT_EQ(link->failure().code, MailErrorCancelled);
  mailstream_close(stream);
}

// An interrupt that arrives while nobody waits is held for the next wait, and that wait uses it
// up: the first returns Interrupted, the second runs to its own limit and returns Timeout.
TEST(MailStreamTest, InterruptBeforeTheWaitIsKept) {
  SilentServer silent;
  auto link = MailStream::create();
  mailstream* stream = nullptr;
  ASSERT_TRUE(link->open({QStringLiteral("127.0.0.1"), silent.port(), kConnectionTypeClear, 60, true}, &stream).ok());
  link->interrupt();
  EXPECT_EQ(link->waitForData(stream, 60000), MailStream::WaitResult::Interrupted);
  EXPECT_EQ(link->waitForData(stream, 10), MailStream::WaitResult::Timeout);
  mailstream_close(stream);
}

TEST(MailStreamTest, RefusedPortAndMissingSettings) {
  auto link = MailStream::create();
  mailstream* stream = nullptr;
  SilentServer* gone = new SilentServer;
  const unsigned port = gone->port();
  // Deleting the server frees a port that was valid a moment ago, so connecting to it is refused
  // rather than left to time out.
  delete gone;
  EXPECT_EQ(link->open({QStringLiteral("127.0.0.1"), port, kConnectionTypeClear, 5, true}, &stream).code, MailErrorConnection);
  EXPECT_EQ(link->open({QString(), 25, kConnectionTypeClear, 5, true}, &stream).code, MailErrorInvalidAccount);
  // Neither failed open may leave a stream behind, or a caller could take it for a usable one.
  EXPECT_EQ(stream, nullptr);
}

TEST(MailStreamTest, SigPipeIsIgnored) {
  // The returned link is dropped at once: ignoring the signal is a process-wide effect that
  // outlasts it. Without it, writing to a connection the peer has closed would end the process.
  MailStream::create();
  struct sigaction current {};
  // With a null new action, sigaction only reads the current one.
  sigaction(SIGPIPE, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace skylark
