// The Exchange transport against tests/servers/ews_server.py, a loopback stand-in answering as
// the published EWS documents show (NTLMv2, Basic, TLS from the test CA): no Exchange server can
// run here.
#include "accounts/AccountModel.h"
#include "accounts/ProviderModel.h"
#include "backends/exchange/ews/EwsChecker.h"
#include "backends/exchange/ews/EwsConnection.h"
#include "platform/mail/TlsVerifier.h"
#include "backends/exchange/ews/EwsNames.h"
#include "platform/net/HttpErrors.h"

#include "EwsFake.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace skylark;
using namespace skylark::ews;
using namespace std::chrono_literals;

namespace {

class EwsTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(tlsServer.start(true));
    ASSERT_TRUE(plainServer.start(false));
    engine = http::HttpEngine::create();
  }
  std::shared_ptr<EwsTransport> transport(const QUrl& url, const QString& password = QStringLiteral("alice-secret"),
                                          std::shared_ptr<EwsAuthPolicy> policy = std::make_shared<EwsAuthPolicy>()) {
    return std::make_shared<EwsTransport>(engine, std::move(policy), aliceAt(url, password));
  }

  FakeEws tlsServer, plainServer;
  std::shared_ptr<http::HttpEngine> engine;
};

TEST_F(EwsTransportTest, TheCheckSignsInWithNtlmAndSendsTheBodyWithTheLastLegOnly) {
  EwsConnection connection(transport(tlsServer.url()));
  const EwsCheckResult result = connection.checkAccount();
  ASSERT_FALSE(result.error) << result.error.description.toStdString();
  EXPECT_EQ(result.method, QStringLiteral("NTLM"));
  EXPECT_EQ(result.inboxTotal, 42);
  const QStringList log = tlsServer.log();
  ASSERT_EQ(log.size(), 3) << log.join(QLatin1Char('\n')).toStdString();
  // Basic and NTLM are offered on the first request: libcurl asks once without credentials,
  // then runs the NTLM legs; once NTLM is learned, the body goes with the third leg alone.
  EXPECT_TRUE(log[0].contains(QStringLiteral("auth=- -> 401")));
  EXPECT_TRUE(log[1].contains(QStringLiteral("len=0 auth=NTLM-1")));
  EXPECT_TRUE(log[2].contains(QStringLiteral("auth=NTLM-3 user=CORP\\alice op=GetFolder -> 200")));

  // A second connection of the account on a fresh link: the learned method alone.
  auto policy = std::make_shared<EwsAuthPolicy>();
  policy->accepted(http::kAuthNtlm, http::kAuthNtlm);
  FakeEws fresh;
  ASSERT_TRUE(fresh.start(true));
  EwsConnection second(transport(fresh.url(), QStringLiteral("alice-secret"), policy));
  ASSERT_FALSE(second.checkAccount().error);
  const QStringList legs = fresh.log();
  ASSERT_EQ(legs.size(), 2);
  EXPECT_TRUE(legs[0].contains(QStringLiteral("len=0 auth=NTLM-1")));
  EXPECT_FALSE(legs[1].contains(QStringLiteral("len=0")));
}

TEST_F(EwsTransportTest, BasicGoesOverTlsWhenOfferedAndNeverOverHttp) {
  EwsConnection overTls(transport(tlsServer.url(QStringLiteral("basic"))));
  const EwsCheckResult ok = overTls.checkAccount();
  ASSERT_FALSE(ok.error) << ok.error.description.toStdString();
  EXPECT_EQ(ok.method, QStringLiteral("Basic"));

  EwsConnection overHttp(transport(plainServer.url(QStringLiteral("basic"))));
  const EwsCheckResult refused = overHttp.checkAccount();
  EXPECT_EQ(refused.error.code, http::kAuthentication);
  EXPECT_TRUE(plainServer.log().filter(QStringLiteral("auth=Basic")).isEmpty());
}

TEST_F(EwsTransportTest, ARefusedPasswordIsTriedOnceAcrossConnectionsUntilItChanges) {
  auto policy = std::make_shared<EwsAuthPolicy>();
  EwsConnection first(transport(tlsServer.url(), QStringLiteral("wrong"), policy));
  const EwsCheckResult refused = first.checkAccount();
  EXPECT_EQ(refused.error.description, QStringLiteral("The server refused the password"));
  EXPECT_TRUE(refused.error.userInfo.value(QStringLiteral("PasswordRefused")).toBool());

  std::atomic<int> refusals{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      EwsConnection c(transport(tlsServer.url(), QStringLiteral("wrong"), policy));
      for (int i = 0; i < 5; ++i)
        if (c.checkAccount().error.userInfo.value(QStringLiteral("PasswordRefused")).toBool()) refusals++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(refusals.load(), 20);
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("refused")).size(), 1);

  // A changed password goes out again.
  EwsConnection changed(transport(tlsServer.url(), QStringLiteral("alice-secret"), policy));
  EXPECT_FALSE(changed.checkAccount().error);
}

TEST_F(EwsTransportTest, HundredCallsShareOneConnection) {
  auto t = transport(tlsServer.url());
  EwsConnection connection(t);
  long connections = 0;
  for (int i = 0; i < 100; ++i) {
    const EwsOutcome out = t->post(getFolderEnvelope(QStringLiteral("inbox"), true), false);
    ASSERT_FALSE(out.error) << i << out.error.description.toStdString();
    connections += out.newConnections;
  }
  EXPECT_EQ(connections, 1);
  EXPECT_TRUE(tlsServer.log().filter(QStringLiteral("conn=1 ")).size() == tlsServer.log().size());
}

TEST_F(EwsTransportTest, AMovedEndpointIsReportedAndNothingIsPostedThere) {
  EwsConnection connection(transport(tlsServer.url(QStringLiteral("moved"))));
  const EwsCheckResult r = connection.checkAccount();
  EXPECT_EQ(r.error.userInfo.value(QStringLiteral("Location")).toString(),
            QStringLiteral("https://elsewhere.test/EWS/Exchange.asmx"));
  EXPECT_TRUE(r.error.description.startsWith(QStringLiteral("The server moved the Exchange address to")));
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("-> 301")).size(), 1);
}

TEST_F(EwsTransportTest, AnAnswerThatIsNotEwsOrHoldsNoInboxFailsTheCheck) {
  for (const QString mode : {QStringLiteral("notews"), QStringLiteral("noinbox")}) {
    EwsConnection connection(transport(tlsServer.url(mode)));
    const EwsCheckResult r = connection.checkAccount();
    EXPECT_EQ(r.error.code, kEwsErrorCode) << mode.toStdString();
  }
}

TEST_F(EwsTransportTest, ServerBusyStartsABackOffThatSendsNothing) {
  auto t = transport(tlsServer.url(QStringLiteral("busy")));
  const EwsOutcome busy = t->post(getFolderEnvelope(QStringLiteral("inbox"), true), false);
  EXPECT_EQ(busy.error.userInfo.value(QStringLiteral("ResponseCode")).toString(), QStringLiteral("ErrorServerBusy"));
  EXPECT_EQ(busy.error.userInfo.value(QStringLiteral("BackOffMs")).toLongLong(), 2000);
  const qsizetype sent = tlsServer.log().size();
  const EwsOutcome held = t->post(getFolderEnvelope(QStringLiteral("inbox"), true), false);
  EXPECT_EQ(held.error.userInfo.value(QStringLiteral("ResponseCode")).toString(), QStringLiteral("ErrorServerBusy"));
  EXPECT_GT(held.error.userInfo.value(QStringLiteral("BackOffMs")).toLongLong(), 0);
  EXPECT_EQ(tlsServer.log().size(), sent);
  // Once the back-off has passed, the call goes out again.
  EXPECT_TRUE(skylark::testing::waitFor(
      [&] { return !t->policy().admit(QStringLiteral("CORP\\alice"), QStringLiteral("alice-secret"), EwsAuthPolicy::Clock::now()); }));
  EXPECT_FALSE(t->post(getFolderEnvelope(QStringLiteral("inbox"), true), false).error);
}

// The checker the root sets: the account's settings, the combined trust, one policy per account.
TEST_F(EwsTransportTest, TheCheckerChecksAnAccountFromItsSettingsAndKeepsItsRefusal) {
  const QString previousCa = TlsVerifier::additionalCaFile();
  TlsVerifier::setAdditionalCaFile(skylark::testing::TestServers::get().caFile);
  QTemporaryDir trust;
  EwsChecker checker(engine, trust.path());
  auto account = std::make_shared<AccountModelExchange>();
  auto provider = std::make_shared<ProviderModel>();
  provider->setEndPoint(tlsServer.url().toString());
  provider->setRUser(QStringLiteral("CORP\\alice"));
  provider->setMail(QStringLiteral("alice@corp.test"));
  provider->setRPswd(QStringLiteral("wrong"));
  account->setProvider(provider);
  EXPECT_EQ(checker.CheckAccount(account, 20).description, QStringLiteral("The server refused the password"));
  EXPECT_EQ(checker.CheckAccount(account, 20).description, QStringLiteral("The server refused the password"));
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("refused")).size(), 1);
  provider->setRPswd(QStringLiteral("alice-secret"));
  const EwsCheckResult ok = checker.check(account, 20);
  EXPECT_FALSE(ok.error) << ok.error.description.toStdString();
  EXPECT_EQ(ok.method, QStringLiteral("NTLM"));
  EXPECT_EQ(ok.inboxTotal, 42);
  TlsVerifier::setAdditionalCaFile(previousCa);
}

}  // namespace
