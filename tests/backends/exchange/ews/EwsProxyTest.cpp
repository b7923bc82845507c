// The Exchange check behind a proxy, to the Exchange stand-in: through Debian's squid on loopback
// (CONNECT, Basic proxy sign-in) chosen by https_proxy, and through microsocks (SOCKS5 with a user
// and password) chosen by all_proxy.
#include "accounts/AccountModel.h"
#include "accounts/ProviderModel.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "backends/exchange/ews/EwsChecker.h"
#include "backends/exchange/ews/EwsConnection.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/net/HttpErrors.h"
#include "platform/net/ProxyResolver.h"

#include "AutodiscoverFake.h"
#include "EwsFake.h"
#include "platform/net/LoopbackPeers.h"
#include "support/RequirePeer.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace skylark;
using namespace skylark::ews;

namespace {

TEST(EwsThroughAProxy, TheCheckGoesThroughSquidsConnectSigningInToTheProxyOnce) {
  SKYLARK_REQUIRE_SERVERS();
  ewstest::AutodiscoverFake fake{skylark::testing::TestServers::get().caFile, QStringLiteral(SKYLARK_TESTS_DIR "/servers/ews_server.py")};
  ASSERT_TRUE(fake.start());
  http::SquidProxy squid;
  if (!squid.start(QStringLiteral("proxy-secret"), fake.tlsPort())) SKYLARK_MISSING_PEER("squid did not start");
  qputenv("https_proxy", squid.url(QStringLiteral("proxy-secret")).toUtf8());
  auto engine = http::HttpEngine::create();
  EwsEndpoint endpoint;
  endpoint.url = QUrl(QStringLiteral("https://127.0.0.1:%1/EWS/Exchange.asmx").arg(fake.tlsPort()));
  endpoint.user = QStringLiteral("CORP\\alice");
  endpoint.password = QStringLiteral("alice-secret");
  endpoint.mail = QStringLiteral("alice@corp.test");
  endpoint.caFile = skylark::testing::TestServers::get().caFile;
  {
    EwsConnection connection(std::make_shared<EwsTransport>(engine, std::make_shared<EwsAuthPolicy>(), endpoint));
    const EwsCheckResult result = connection.checkAccount();
    qunsetenv("https_proxy");
    ASSERT_FALSE(result.error) << result.error.description.toStdString();
    EXPECT_EQ(result.method, QStringLiteral("NTLM"));
    EXPECT_EQ(result.inboxTotal, 42);
  }
  engine.reset();  // the tunnel closes, and squid writes its line
  ASSERT_TRUE(skylark::testing::waitFor([&] { return !squid.access().filter(QStringLiteral("/200 ")).isEmpty(); }))
      << squid.access().join(QLatin1Char('\n')).toStdString();
  const QStringList connects = squid.access().filter(QStringLiteral("CONNECT 127.0.0.1:%1").arg(fake.tlsPort()));
  EXPECT_EQ(connects.filter(QStringLiteral("/200 ")).size(), 1);
  EXPECT_LE(connects.filter(QStringLiteral("/407 ")).size(), 1);
  EXPECT_FALSE(fake.log().filter(QStringLiteral("op=GetFolder -> 200")).isEmpty());
}

class ThroughProxies : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    // The certificate naming *.corp.test as well as 127.0.0.1.
    ASSERT_TRUE(fake.start(true, {}, QStringLiteral("exchange")));
    previousCa = TlsVerifier::additionalCaFile();
    TlsVerifier::setAdditionalCaFile(skylark::testing::TestServers::get().caFile);
    http::ProxySessionStore::clear();
    engine = http::HttpEngine::create();
    checker = std::make_shared<EwsChecker>(engine, trust.path());
  }
  void TearDown() override {
    checker.reset();
    if (engine) engine->shutdown();
    qunsetenv("https_proxy");
    qunsetenv("all_proxy");
    qunsetenv("SKYLARK_TEST_CONNECT_TO");
    http::ProxySessionStore::clear();
    TlsVerifier::setAdditionalCaFile(previousCa);
    if (socks.state() == QProcess::NotRunning) return;
    socks.terminate();
    if (!socks.waitForFinished(5000)) socks.kill();
    socks.waitForFinished(5000);
  }
  // alice's Exchange account at `endpoint`.
  std::shared_ptr<AccountModelExchange> alice(const QUrl& endpoint) const {
    auto account = std::make_shared<AccountModelExchange>();
    auto provider = std::make_shared<ProviderModel>();
    provider->setEndPoint(endpoint.toString());
    provider->setRUser(QStringLiteral("CORP\\alice"));
    provider->setMail(QStringLiteral("alice@corp.test"));
    provider->setRPswd(QStringLiteral("alice-secret"));
    account->setProvider(provider);
    return account;
  }

  FakeEws fake;
  QTemporaryDir trust;
  QString previousCa;
  QProcess socks;
  std::shared_ptr<http::HttpEngine> engine;
  std::shared_ptr<EwsChecker> checker;
};

TEST_F(ThroughProxies, TheExchangeCheckGoesThroughSquidAnsweringItsChallengeOnce) {
  http::SquidProxy squid;
  if (!squid.start(QStringLiteral("proxy-secret"), fake.port)) SKYLARK_MISSING_PEER("squid did not start");
  qputenv("https_proxy", squid.url(QStringLiteral("proxy-secret")).toUtf8());
  const EwsCheckResult ok = checker->check(alice(fake.url()), 20);
  ASSERT_FALSE(ok.error) << ok.error.description.toStdString();
  EXPECT_EQ(ok.method, QStringLiteral("NTLM"));
  EXPECT_EQ(ok.inboxTotal, 42);
  // squid writes a tunnel's line once it is closed.
  checker.reset();
  engine->shutdown();
  engine.reset();
  ASSERT_TRUE(skylark::testing::waitFor([&] { return !squid.access().filter(QStringLiteral("TCP_TUNNEL/200")).isEmpty(); }))
      << squid.access().join(QLatin1Char('\n')).toStdString();
  const QStringList connects = squid.access().filter(QStringLiteral(" CONNECT "));
  const QStringList toFake = connects.filter(QStringLiteral("CONNECT 127.0.0.1:%1 ").arg(fake.port));
  EXPECT_EQ(toFake.filter(QStringLiteral("TCP_TUNNEL/200")).size(), 1) << connects.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(toFake.filter(QStringLiteral("TCP_TUNNEL/200")).filter(QStringLiteral(" bob ")).size(), 1);
  // The proxy's challenge is answered once: at most one refused CONNECT before the tunnel.
  EXPECT_LE(toFake.filter(QStringLiteral("/407 ")).size(), 1) << connects.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(connects.size(), toFake.size());
  EXPECT_FALSE(fake.log().filter(QStringLiteral("op=GetFolder -> 200")).isEmpty());
}

TEST_F(ThroughProxies, AWrongProxyPasswordFailsWithTheProxysRefusalAndTheServerSeesNothing) {
  http::SquidProxy squid;
  if (!squid.start(QStringLiteral("proxy-secret"), fake.port)) SKYLARK_MISSING_PEER("squid did not start");
  qputenv("https_proxy", squid.url(QStringLiteral("wrong")).toUtf8());
  const EwsCheckResult refused = checker->check(alice(fake.url()), 20);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error.description, QStringLiteral("The proxy refused the password"));
  EXPECT_EQ(refused.error.userInfo.value(QStringLiteral("ProxyStatus")).toInt(), 407);
  EXPECT_TRUE(fake.log().isEmpty()) << fake.log().join(QLatin1Char('\n')).toStdString();
  // The refusal names no password.
  EXPECT_FALSE(refused.error.description.contains(QStringLiteral("wrong")));
}

TEST_F(ThroughProxies, TheExchangeCheckGoesThroughSocks5WithANameOnlyTheProxyResolves) {
  const QString exe = QStandardPaths::findExecutable(QStringLiteral("microsocks"));
  if (exe.isEmpty()) SKYLARK_MISSING_PEER("microsocks is not installed");
  const quint16 port = http::freePort();
  socks.setProcessChannelMode(QProcess::MergedChannels);
  socks.start(exe, {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port), QStringLiteral("-u"),
                    QStringLiteral("carol"), QStringLiteral("-P"), QStringLiteral("socks-secret")});
  ASSERT_TRUE(socks.waitForStarted(10000) && skylark::testing::waitFor([&] { return http::accepting(port); }));
  // mail.corp.test names nothing here: this process never looks it up. The knob has it hand the
  // proxy 127.0.0.1 for it (not "localhost": where that name is ::1 first, the proxy reaches a port
  // nothing listens on); the TLS check and Host still see mail.corp.test.
  qputenv("SKYLARK_TEST_CONNECT_TO", QStringLiteral("mail.corp.test:%1:127.0.0.1:%1").arg(fake.port).toUtf8());
  qputenv("all_proxy", QStringLiteral("socks5://carol:socks-secret@127.0.0.1:%1").arg(port).toUtf8());
  const QUrl endpoint(QStringLiteral("https://mail.corp.test:%1/EWS/Exchange.asmx").arg(fake.port));
  const EwsCheckResult ok = checker->check(alice(endpoint), 20);
  ASSERT_FALSE(ok.error) << ok.error.description.toStdString();
  EXPECT_EQ(ok.inboxTotal, 42);
  EXPECT_FALSE(fake.log().filter(QStringLiteral("op=GetFolder -> 200")).isEmpty());
  // The proxy says whom it reached, from its side.
  QString said;
  EXPECT_TRUE(skylark::testing::waitFor([&] {
    socks.waitForReadyRead(0);
    said += QString::fromUtf8(socks.readAll());
    return said.contains(QStringLiteral("connected to 127.0.0.1:%1").arg(fake.port));
  })) << said.toStdString();

  // A wrong SOCKS password: refused at the proxy, and the server sees nothing more.
  const qsizetype before = fake.log().size();
  qputenv("all_proxy", QStringLiteral("socks5://carol:wrong@127.0.0.1:%1").arg(port).toUtf8());
  EXPECT_TRUE(checker->check(alice(endpoint), 20).error);
  EXPECT_EQ(fake.log().size(), before);
}

}  // namespace
