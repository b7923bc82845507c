// Probing the loopback servers through the port map: the standard ports mapped onto the test
// servers' own. What went over the wire is read from the fault proxy's log.
#include <gtest/gtest.h>

#include <QTcpServer>

#include <chrono>
#include <thread>

#include "SetupFakes.h"
#include "accounts/AccountTestSupport.h"
#include "backends/imap/ImapBackendFixture.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KPopUpButton.h"
#include "settings/setup/AddAccountView.h"
#include "settings/setup/ServerDiscovery.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using setuptest::FakeForm;
using testing::TestServers;

// Probes a few local mail servers with a ServerDiscovery whose checks go over the network, while a
// FakeForm stands in for the sheet. A test builds a ServerProbe, which fills the provider, then
// calls map() to lead the standard ports to the ports it wants to exercise, and then run(). The
// outcome is read from two places: the ProbeResult, and the provider, which the probe leaves
// holding the port and security that worked. The port map has to be complete before run(), since
// the probe looks up its ports there.
struct ServerProbe {
  accountstest::AccountEnv env;
  FakeForm form;
  ServerDiscovery d{&form, std::make_shared<ServerSetupChecks>(), {}};

  ServerProbe() {
    const TestServers& s = TestServers::get();
    // Set before a probe connects, because the certificates shown in the TLS handshakes are
    // checked with this file's help.
    TlsVerifier::setAdditionalCaFile(s.caFile);
    auto p = ProviderModel::init();
    p->setKeyProvider(kProviderGenericImap);
    p->setMail(QStringLiteral("alice@example.org"));
    p->setUserName(QStringLiteral("Alice"));
    p->setRServer(QStringLiteral("localhost"));
    p->setSServer(QStringLiteral("localhost"));
    p->setRUser(s.user);
    p->setSUser(s.user);
    p->setRPswd(s.password);
    p->setSPswd(s.password);
    p->setRAuthType(QStringLiteral("NONE"));
    p->setSAuth(true);
    p->setSAuthType(QStringLiteral("PLAIN"));
    d.setProvider(p);
    // Puts the discovery on the server page, so PopulateProvider takes the server names set above
    // and run() can go straight on to the probe.
    d.genericImapMode = true;
  }
  // The two STARTTLS rows for sending, 587 and 25, lead to the same server. The provider ends up
  // with the mapped number, not the standard one, which is why the tests compare rPort() with
  // s.imaps and not with 993.
  void map(int imaps, int imap, int smtps, int smtp) {
    d.portMap().map(993, imaps);
    d.portMap().map(143, imap);
    d.portMap().map(465, smtps);
    d.portMap().map(587, smtp);
    d.portMap().map(25, smtp);
  }
  ProbeResult run() {
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. A
    // refusal marks the test failed and the probe still runs.
    EXPECT_TRUE(d.PopulateProvider(false, {}));
    return d.TestImapPopExchangeSmtp();
  }
};

// Nothing listens there (the servers keep the port free).
int closedPort() { return TestServers::get().smtp + 2; }

// The add-account window then shows what the probe found: the incoming login with the password
// (stored as no SASL mechanism), not a login called "NONE", and Cancel apart from Add.
TEST(ProbeServers, TheMainServersAnswerOnTheFirstTries) {
  SKYLARK_REQUIRE_SERVERS();
  const TestServers& s = TestServers::get();
  ServerProbe pr;
  pr.map(s.imaps, s.imap, s.smtps, s.smtp);
  const ProbeResult r = pr.run();
  EXPECT_EQ(r.res, 0) << qPrintable(r.err.description);
  EXPECT_FALSE(r.hasErr);
  EXPECT_EQ(pr.d.provider()->rPort(), s.imaps);
  // Security codes: 2 is TLS from the first byte, 1 is STARTTLS, 0 is no encryption.
  EXPECT_EQ(pr.d.provider()->rTls(), 2);
  EXPECT_EQ(pr.d.provider()->sPort(), s.smtps);

  AddAccountView::Delegate d;
  const ProviderPtr probed = pr.d.provider();
  d.provider = [probed] { return probed; };
  AddAccountView view(QRectF(0, 0, 700, 380), d);
  view.SynchProviderToFields();
  EXPECT_EQ(probed->rAuthType(), QStringLiteral("NONE"));
  EXPECT_EQ(view.imapBoxBtn->titleOfSelectedItem(), QStringLiteral("Password"));
  // The provider's incoming type is "NONE", so "PLAIN" here can come only from the outgoing side.
  EXPECT_EQ(view.popBoxBtn->titleOfSelectedItem(), QStringLiteral("PLAIN"));
  // Distance from Cancel's right edge to Add's left edge. Overlapping buttons give a negative
  // number and fail as well.
  EXPECT_GE(view.addBtn->frame().x() - view.cancelBtn->frame().right(), 6.0) << "Cancel and Add touch";
}

TEST(ProbeServers, WithTheTLSPortsClosedSTARTTLSIsUsed) {
  SKYLARK_REQUIRE_SERVERS();
  const TestServers& s = TestServers::get();
  ServerProbe pr;
  // 993 and 465 lead to a port where nobody listens, so those rows fail to connect and the probe
  // moves on to 143 and 587.
  pr.map(closedPort(), s.imap, closedPort(), s.smtp);
  const ProbeResult r = pr.run();
  EXPECT_EQ(r.res, 0) << qPrintable(r.err.description);
  EXPECT_EQ(pr.d.provider()->rPort(), s.imap);
  EXPECT_EQ(pr.d.provider()->rTls(), 1);
  EXPECT_EQ(pr.d.provider()->sPort(), s.smtp);
  EXPECT_EQ(pr.d.provider()->sTls(), 1);
  EXPECT_TRUE(r.hasErr);  // the closed ports' errors are kept
}

TEST(ProbeServers, TheTrimServerWithoutSTARTTLSSucceedsOverTLS) {
  SKYLARK_REQUIRE_SERVERS();
  const TestServers& s = TestServers::get();
  ServerProbe pr;
  pr.map(s.imapsTrim, s.imapTrim, s.smtps, s.smtp);
  const ProbeResult r = pr.run();
  EXPECT_EQ(r.res, 0) << qPrintable(r.err.description);
  EXPECT_EQ(pr.d.provider()->rPort(), s.imapsTrim);
}

TEST(ProbeServers, APlainOnlyServerFailsBeforeAnyLogIn) {
  SKYLARK_REQUIRE_SERVERS();
  testing::FaultProxy proxy;
  // The proxy removes STARTTLS from what the server offers. With 993 closed below, the row on 143
  // is the last one left and it cannot be encrypted.
  ASSERT_TRUE(proxy.start({}, {QStringLiteral("--strip"), QStringLiteral("STARTTLS")}));
  ServerProbe pr;
  // The outgoing ports stay reachable, so a result of 1 can come only from the incoming side.
  pr.map(closedPort(), proxy.port, TestServers::get().smtps, TestServers::get().smtp);
  const ProbeResult r = pr.run();
  EXPECT_EQ(r.res, 1);
  EXPECT_TRUE(r.hasErr);
  // LOGIN and AUTHENTICATE are the two IMAP commands that start a log-in; neither may have crossed
  // the unencrypted connection.
  EXPECT_TRUE(proxy.commands("LOGIN").isEmpty());
  EXPECT_TRUE(proxy.commands("AUTHENTICATE").isEmpty());
}

// Accepts connections and never says a word.
struct SilentListener {
  QTcpServer server;
  // No port is given, so the system picks a free one. The system also completes incoming
  // connections by itself, so clients connect without an event loop serving this object.
  SilentListener() { server.listen(QHostAddress::LocalHost); }
  // 0 when listening failed, which the test rules out before it maps anything.
  int port() const { return server.serverPort(); }
};

TEST(ProbeServers, ASilentServerFailsWithinTheLimitsAndCancelStopsItSooner) {
  SKYLARK_REQUIRE_SERVERS();
  SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  {
    ServerProbe pr;
    pr.map(silent.port(), silent.port(), silent.port(), silent.port());
    const auto t0 = std::chrono::steady_clock::now();
    ProbeResult r;
    std::atomic<bool> done{false};
    // Probing asks the sheet on the main thread: this one serves while it runs.
    std::thread t([&] {
      r = pr.run();
      // Set after r is written. The main thread reads r only after join().
      done = true;
    });
    MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(60));
    t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.res, 1);
    // Two incoming rows, each bounded by the connect-and-greet limit: the side within 20 s.
    EXPECT_LE(seconds, ServerSetupChecks::kTrySeconds);
    // The lower bound shows that the probe waited for a greeting and did not fail at once, with a
    // second of slack.
    EXPECT_GE(seconds, ServerSetupChecks::kConnectSeconds - 1);
  }
  {
    ServerProbe pr;
    pr.map(silent.port(), silent.port(), silent.port(), silent.port());
    ProbeResult r;
    std::atomic<bool> done{false};
    std::thread t([&] {
      r = pr.run();
      done = true;
    });
    // The condition is never true, so this serves the main queue for the whole second and gives
    // the probe time to be waiting on the silent server.
    MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::seconds(1));
    // Started right before the cancel, so the second spent pumping is not counted. The 30 s below
    // is just a ceiling; the 500 ms check is the actual bound.
    const auto t0 = std::chrono::steady_clock::now();
    pr.d.cancelToken()->cancel();
    MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(30));
    t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_TRUE(r.cancelled);
  }
}

}  // namespace
}  // namespace skylark
