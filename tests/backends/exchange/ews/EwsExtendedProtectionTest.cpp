// Signing in to a server that requires Extended Protection: the NTLM answer bound to the TLS
// channel, against the stand-in checking the binding with its own certificate (hashed as its
// signature was) and the message integrity code over the three messages. libcurl's NTLM, which
// sends no binding, is run too, so the gap it leaves stays visible.
#include "backends/exchange/ews/EwsConnection.h"
#include "platform/net/HttpErrors.h"

#include "EwsFake.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace skylark;
using namespace skylark::ews;
using namespace std::chrono_literals;

namespace {

const QByteArray kGetFolder =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>GetFolder</s:Body></s:Envelope>";

class EwsExtendedProtection : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(server.start(true));
    engine = http::HttpEngine::create();
  }
  std::shared_ptr<EwsTransport> transport(const QUrl& url, const QString& password = QStringLiteral("alice-secret")) {
    return std::make_shared<EwsTransport>(engine, policy, aliceAt(url, password));
  }
  // A POST signed in with the given methods straight through the engine.
  http::HttpResult post(const QUrl& url, unsigned methods, bool fresh = false) {
    http::HttpRequestSpec spec;
    spec.url = url;
    spec.method = "POST";
    spec.body = kGetFolder;
    spec.user = QStringLiteral("CORP\\alice");
    spec.password = QStringLiteral("alice-secret");
    spec.authMethods = methods;
    spec.freshConnection = fresh;
    spec.caFile = skylark::testing::TestServers::get().caFile;
    return engine->start(spec)->wait(30s);
  }
  int count(const QString& what) const {
    int n = 0;
    for (const QString& line : server.log()) n += line.contains(what) ? 1 : 0;
    return n;
  }
  // A relay in front of the stand-in ending TLS with the test CA's certificate `certificate`;
  // its port, or 0.
  int startRelay(QProcess& relay, const QString& certificate, const QStringList& extra = {}) {
    const QDir certs = QFileInfo(skylark::testing::TestServers::get().caFile).dir();
    relay.start(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral(SKYLARK_TESTS_DIR "/servers/tls_relay.py"), QStringLiteral("--cert"),
                            certs.filePath(certificate + QStringLiteral(".crt")), QStringLiteral("--key"),
                            certs.filePath(certificate + QStringLiteral(".key")), QStringLiteral("--to"), QString::number(server.port)} +
                    extra);
    if (!relay.waitForStarted(10000) || !relay.waitForReadyRead(10000)) return 0;
    return relay.readLine().trimmed().mid(5).toInt();
  }

  FakeEws server;
  std::shared_ptr<EwsAuthPolicy> policy = std::make_shared<EwsAuthPolicy>();
  std::shared_ptr<http::HttpEngine> engine;
};

}  // namespace

TEST_F(EwsExtendedProtection, TheCheckPassesWithOurNtlmAndFailsWithLibcurls) {
  EwsConnection connection(transport(server.url(QStringLiteral("ep"))));
  const EwsCheckResult result = connection.checkAccount();
  ASSERT_FALSE(result.error) << result.error.description.toStdString();
  EXPECT_EQ(result.method, QStringLiteral("NTLM"));
  EXPECT_EQ(result.inboxTotal, 42);
  EXPECT_EQ(count(QStringLiteral("auth=NTLM-3 user=CORP\\alice op=GetFolder -> 200")), 1);

  const http::HttpResult ours = post(server.url(QStringLiteral("ep")), http::kAuthNtlm | http::kAuthNtlmBound);
  EXPECT_EQ(ours.status, 200) << ours.error.description.toStdString();
  // A request asking for a new connection keeps it through its legs.
  const http::HttpResult fresh = post(server.url(QStringLiteral("ep")), http::kAuthNtlm | http::kAuthNtlmBound, true);
  EXPECT_EQ(fresh.status, 200) << fresh.error.description.toStdString();
  EXPECT_EQ(fresh.newConnections, 1);
  // libcurl's NTLM proves the password but binds nothing: the server refuses it.
  const http::HttpResult curls = post(server.url(QStringLiteral("ep")), http::kAuthNtlm);
  EXPECT_FALSE(curls.error) << curls.error.description.toStdString();
  EXPECT_EQ(curls.status, 401);
}

TEST_F(EwsExtendedProtection, WithoutExtendedProtectionBothClientsPass) {
  for (const unsigned methods : {http::kAuthNtlm | http::kAuthNtlmBound, unsigned(http::kAuthNtlm),
                                 http::kAuthNtlm | http::kAuthBasic | http::kAuthNtlmBound}) {
    SCOPED_TRACE(methods);
    const http::HttpResult r = post(server.url(), methods);
    EXPECT_FALSE(r.error) << r.error.description.toStdString();
    EXPECT_EQ(r.status, 200);
  }
  EXPECT_EQ(count(QStringLiteral("auth=NTLM-3 user=CORP\\alice op=GetFolder -> 200")), 3);
}

TEST_F(EwsExtendedProtection, AWrongPasswordIsRefusedOnceWithOneAuthenticate) {
  EwsConnection connection(transport(server.url(QStringLiteral("ep")), QStringLiteral("wrong")));
  const EwsCheckResult first = connection.checkAccount();
  EXPECT_EQ(first.error.description, QStringLiteral("The server refused the password"));
  EwsConnection again(transport(server.url(QStringLiteral("ep")), QStringLiteral("wrong")));
  EXPECT_EQ(again.checkAccount().error.description, QStringLiteral("The server refused the password"));
  EXPECT_EQ(count(QStringLiteral("auth=NTLM-3")), 1);
  EXPECT_EQ(count(QStringLiteral("auth=NTLM-3 -> 401 refused")), 1);
}

TEST_F(EwsExtendedProtection, AConnectionClosedBetweenTheLegsFailsTheSignIn) {
  EwsConnection connection(transport(server.url(QStringLiteral("epclose"))));
  const EwsCheckResult result = connection.checkAccount();
  EXPECT_EQ(result.error.description, QStringLiteral("The connection changed during sign-in"));
  // Not a refusal: the password may be tried again.
  EXPECT_FALSE(policy->admit(QStringLiteral("CORP\\alice"), QStringLiteral("alice-secret"), EwsAuthPolicy::Clock::now()));
}

// Several sign-ins at once each keep their legs on their own connection, also where the server
// drops every connection after its answer: none fails and none reaches the server twice.
TEST_F(EwsExtendedProtection, SeveralSignInsAtOnceEachKeepTheirConnection) {
  for (const char* path : {"ep", "idleclose"}) {
    SCOPED_TRACE(path);
    const int before = count(QStringLiteral("op=GetFolder -> 200"));
    constexpr int kRounds = 4, kAtOnce = 6;
    for (int round = 0; round < kRounds; ++round) {
      std::vector<std::shared_ptr<http::HttpCall>> calls;
      for (int i = 0; i < kAtOnce; ++i) {
        http::HttpRequestSpec spec;
        spec.url = server.url(QString::fromLatin1(path));
        spec.method = "POST";
        spec.body = kGetFolder;
        spec.user = QStringLiteral("CORP\\alice");
        spec.password = QStringLiteral("alice-secret");
        spec.authMethods = http::kAuthNtlm | http::kAuthNtlmBound;
        spec.caFile = skylark::testing::TestServers::get().caFile;
        calls.push_back(engine->start(spec));
      }
      for (auto& call : calls) {
        const http::HttpResult r = call->wait(30s);
        EXPECT_FALSE(r.error) << round << ": " << r.error.description.toStdString();
        EXPECT_EQ(r.status, 200) << round;
      }
    }
    EXPECT_EQ(count(QStringLiteral("op=GetFolder -> 200")) - before, kRounds * kAtOnce);
  }
}

TEST_F(EwsExtendedProtection, ARelayEndingTlsWithAnotherCertificateIsRefused) {
  QProcess relay;
  const int port = startRelay(relay, QStringLiteral("exchange"));
  ASSERT_GT(port, 0);
  const QUrl through(QStringLiteral("https://127.0.0.1:%1/ep/EWS/Exchange.asmx").arg(port));
  EwsConnection connection(transport(through));
  EXPECT_EQ(connection.checkAccount().error.description, QStringLiteral("The server refused the password"));
  EXPECT_EQ(count(QStringLiteral("auth=NTLM-3 -> 401 refused")), 1);
  relay.kill();
  relay.waitForFinished(5000);
}

// A server whose certificate was signed with SHA-384 or SHA-512 takes the binding of that hash
// (SHA-256 of such a certificate is refused, as the stand-in refuses it).
TEST_F(EwsExtendedProtection, TheBindingHashesTheCertificateWithItsSignaturesHash) {
  for (const QString& certificate : {QStringLiteral("server-sha384"), QStringLiteral("server-sha512")}) {
    SCOPED_TRACE(certificate.toStdString());
    FakeEws signedWith;
    ASSERT_TRUE(signedWith.start(true, {}, certificate)) << "the stand-in did not start with " << certificate.toStdString();
    EwsConnection connection(std::make_shared<EwsTransport>(engine, std::make_shared<EwsAuthPolicy>(),
                                                            aliceAt(signedWith.url(QStringLiteral("ep")), QStringLiteral("alice-secret"))));
    const EwsCheckResult result = connection.checkAccount();
    EXPECT_FALSE(result.error) << result.error.description.toStdString();
    EXPECT_EQ(result.method, QStringLiteral("NTLM"));
    EXPECT_EQ(result.inboxTotal, 42);
  }
}

// A relay holding the server's own certificate (so the binding matches) that changes the
// AUTHENTICATE message's integrity code is refused; the same relay changing nothing passes.
TEST_F(EwsExtendedProtection, AnAuthenticateWhoseIntegrityCodeWasChangedIsRefused) {
  QProcess altering;
  const int port = startRelay(altering, QStringLiteral("server"), {QStringLiteral("--alter-mic")});
  ASSERT_GT(port, 0);
  EwsConnection connection(transport(QUrl(QStringLiteral("https://127.0.0.1:%1/ep/EWS/Exchange.asmx").arg(port))));
  EXPECT_EQ(connection.checkAccount().error.description, QStringLiteral("The server refused the password"));
  EXPECT_EQ(count(QStringLiteral("auth=NTLM-3 -> 401 refused")), 1);
  altering.kill();
  altering.waitForFinished(5000);
  const QByteArray said = altering.readAllStandardOutput() + altering.readAllStandardError();
  EXPECT_TRUE(said.contains("altered")) << said.toStdString();

  QProcess faithful;
  const int through = startRelay(faithful, QStringLiteral("server"));
  ASSERT_GT(through, 0);
  EwsConnection passed(std::make_shared<EwsTransport>(
      engine, std::make_shared<EwsAuthPolicy>(),
      aliceAt(QUrl(QStringLiteral("https://127.0.0.1:%1/ep/EWS/Exchange.asmx").arg(through)), QStringLiteral("alice-secret"))));
  const EwsCheckResult result = passed.checkAccount();
  EXPECT_FALSE(result.error) << result.error.description.toStdString();
  EXPECT_EQ(count(QStringLiteral("auth=NTLM-3 user=CORP\\alice op=GetFolder -> 200")), 1);
  faithful.kill();
  faithful.waitForFinished(5000);
}
