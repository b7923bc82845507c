// The Exchange check behind a proxy: through Debian's squid on loopback, chosen by https_proxy,
// to the Exchange stand-in.
#include "backends/exchange/ews/EwsConnection.h"

#include "AutodiscoverFake.h"
#include "platform/net/LoopbackPeers.h"
#include "support/RequirePeer.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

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

}  // namespace
