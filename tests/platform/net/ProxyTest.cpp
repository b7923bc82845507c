// Which proxy a request takes (a table over environments and a KDE settings file), and requests
// through Debian's squid (CONNECT, Basic proxy sign-in over a password file of the test's own) and
// microsocks (SOCKS5 with a user and password), each started by the test on loopback.
#include "platform/foundation/SecretStore.h"
#include "platform/net/HttpEngine.h"
#include "platform/net/HttpErrors.h"
#include "platform/net/ProxyResolver.h"

#include "LoopbackPeers.h"
#include "TestHttpServer.h"
#include "support/RequirePeer.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>

using namespace skylark;
using namespace skylark::http;
using namespace std::chrono_literals;

namespace {

TEST(ProxyResolver, TheSourcesInTheirOrder) {
  QTemporaryDir tmp;
  const QString kde = tmp.filePath(QStringLiteral("kioslaverc"));
  QFile f(kde);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Proxy Settings]\nProxyType=1\nhttpProxy=http://kde.test 3128\nhttpsProxy=http://kde.test 3129\n"
          "NoProxyFor=.inside.test,localhost\n");
  f.close();
  struct Case {
    const char* name;
    std::map<std::string, QString> env;
    QString url, requestProxy, kioslaverc;
    QString proxy, source;
  } cases[] = {
      {"the request's own", {{"https_proxy", "http://env.test:1"}}, "https://a.test/", "socks5://s.test:9", kde, "socks5h://s.test:9", "request"},
      {"direct on the request", {{"https_proxy", "http://env.test:1"}}, "https://a.test/", "direct", kde, "", "request"},
      {"https_proxy for https", {{"https_proxy", "http://env.test:1"}, {"http_proxy", "http://plain.test:2"}}, "https://a.test/", "", kde, "http://env.test:1", "environment"},
      {"http_proxy for http", {{"https_proxy", "http://env.test:1"}, {"http_proxy", "http://plain.test:2"}}, "http://a.test/", "", kde, "http://plain.test:2", "environment"},
      {"HTTP_PROXY in capitals is not read", {{"HTTP_PROXY", "http://cgi.test:2"}}, "http://a.test/", "", {}, "", "direct"},
      {"all_proxy at last", {{"ALL_PROXY", "socks5://all.test:5"}}, "https://a.test/", "", {}, "socks5h://all.test:5", "environment"},
      {"no_proxy by suffix", {{"https_proxy", "env.test:1"}, {"no_proxy", "corp.test, other"}}, "https://mail.corp.test/", "", kde, "", "environment"},
      {"no_proxy star", {{"https_proxy", "env.test:1"}, {"no_proxy", "*"}}, "https://a.test/", "", kde, "", "environment"},
      {"no_proxy not matching a longer name", {{"https_proxy", "env.test:1"}, {"no_proxy", "corp.test"}}, "https://evilcorp.test/", "", kde, "http://env.test:1", "environment"},
      {"KDE by hand", {}, "https://a.test/", "", kde, "http://kde.test:3129", "kde"},
      {"KDE's exceptions", {}, "http://b.inside.test/", "", kde, "", "kde"},
      {"nothing: direct", {}, "https://a.test/", "", tmp.filePath(QStringLiteral("none")), "", "direct"},
  };
  for (const Case& c : cases) {
    ProxyResolver::Sources sources;
    const auto env = c.env;
    sources.env = [env](const char* name) {
      const auto it = env.find(name);
      return it == env.end() ? QString() : it->second;
    };
    sources.kioslaverc = c.kioslaverc.isEmpty() ? tmp.filePath(QStringLiteral("none")) : c.kioslaverc;
    const ProxyChoice p = ProxyResolver(sources).resolve(QUrl(c.url), c.requestProxy);
    EXPECT_EQ(p.curlProxy(), c.proxy) << c.name;
    EXPECT_EQ(p.source, c.source) << c.name;
  }
  const ProxyChoice withUser = ProxyResolver::parse(QStringLiteral("socks5://u%40x:p%3A@h.test"), QStringLiteral("request"));
  EXPECT_EQ(withUser.user, QStringLiteral("u@x"));
  EXPECT_EQ(withUser.password, QStringLiteral("p:"));
  EXPECT_EQ(withUser.port, 1080);
  EXPECT_EQ(ProxyResolver::parse(QStringLiteral("socks4://h.test:1"), QStringLiteral("request")).kind, ProxyChoice::Kind::Direct);
}

// KDE's file is read on the resolver's own thread: a caller is never held up by it, and what it
// chooses comes later, from another thread, to whoever asked before it was read.
TEST(ProxyResolver, KdesFileIsReadOffTheCallersThread) {
  QTemporaryDir tmp;
  const QString kde = tmp.filePath(QStringLiteral("kioslaverc"));
  // A named pipe: the reader waits on it until the test writes the settings.
  ASSERT_EQ(::mkfifo(kde.toUtf8().constData(), 0600), 0);
  ProxyResolver::Sources sources;
  sources.env = [](const char*) { return QString(); };
  sources.kioslaverc = kde;
  std::optional<ProxyChoice> came;
  Qt::HANDLE cameOn = nullptr;
  std::mutex m;
  {
    ProxyResolver resolver(sources);
    const auto now = resolver.resolveNow(QUrl(QStringLiteral("https://a.test/")), {}, [&](ProxyChoice c) {
      std::lock_guard lock(m);
      came = std::move(c);
      cameOn = QThread::currentThreadId();
    });
    EXPECT_FALSE(now.has_value());
    QFile f(kde);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Proxy Settings]\nProxyType=1\nhttpsProxy[$e]=http://kde.test 3129\nNoProxyFor=.inside.test,localhost\n");
    f.close();
    ASSERT_TRUE(skylark::testing::waitFor([&] {
      std::lock_guard lock(m);
      return came.has_value();
    }));
    EXPECT_EQ(came->curlProxy(), QStringLiteral("http://kde.test:3129"));
    EXPECT_EQ(came->source, QStringLiteral("kde"));
    EXPECT_NE(cameOn, QThread::currentThreadId());
    // Once read, the file's answers come at once, and no file is read again.
    const auto again = resolver.resolveNow(QUrl(QStringLiteral("https://b.inside.test/")), {}, [](ProxyChoice) {});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->kind, ProxyChoice::Kind::Direct);
    EXPECT_EQ(again->source, QStringLiteral("kde"));
  }
}

class ThroughProxies : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(tls.start(tlsArgs()));
    ASSERT_TRUE(plain.start({}));
    engine = HttpEngine::create();
  }
  void TearDown() override {
    qunsetenv("https_proxy");
    if (socks.state() == QProcess::NotRunning) return;
    socks.terminate();
    if (!socks.waitForFinished(5000)) socks.kill();
    socks.waitForFinished(5000);
  }
  HttpResult get(const QUrl& url, const QString& proxy = {}) {
    HttpRequestSpec s;
    s.url = url;
    s.method = "POST";
    s.body = QByteArray(2000, 'x');
    s.caFile = skylark::testing::TestServers::get().caFile;
    s.proxy = proxy;
    s.keepAlive = false;  // squid logs a tunnel once it is closed
    return engine->start(std::move(s))->wait(30s);
  }

  TestHttpServer tls, plain;
  SquidProxy squid;
  QProcess socks;
  std::shared_ptr<HttpEngine> engine;
};

TEST_F(ThroughProxies, HttpsGoesThroughSquidsConnectSigningInOnce) {
  if (!squid.start(QStringLiteral("proxy-secret"), tls.port)) SKYLARK_MISSING_PEER("squid did not start");
  qputenv("https_proxy", squid.url(QStringLiteral("proxy-secret")).toUtf8());
  const HttpResult r = get(tls.url(QStringLiteral("https"), QStringLiteral("/echo")));
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_EQ(r.body.size(), 2000);
  ASSERT_TRUE(skylark::testing::waitFor([&] { return !squid.access().filter(QStringLiteral("/200 ")).isEmpty(); }))
      << squid.access().join(QLatin1Char('\n')).toStdString();
  const QStringList connects = squid.access().filter(QStringLiteral("CONNECT 127.0.0.1:%1").arg(tls.port));
  EXPECT_EQ(connects.filter(QStringLiteral("/200 ")).size(), 1) << squid.access().join(QLatin1Char('\n')).toStdString();
  EXPECT_LE(connects.filter(QStringLiteral("/407 ")).size(), 1);

  // A wrong proxy password: the proxy's refusal, and nothing reaches the server.
  const qsizetype before = tls.log().size();
  qputenv("https_proxy", squid.url(QStringLiteral("wrong")).toUtf8());
  const HttpResult refused = get(tls.url(QStringLiteral("https"), QStringLiteral("/echo")));
  EXPECT_EQ(refused.error.code, kAuthentication) << refused.error.description.toStdString();
  EXPECT_EQ(refused.error.description, QStringLiteral("The proxy refused the password"));
  EXPECT_EQ(tls.log().size(), before);
}

TEST_F(ThroughProxies, Socks5WithAUserAndPassword) {
  const QString exe = QStandardPaths::findExecutable(QStringLiteral("microsocks"));
  if (exe.isEmpty()) SKYLARK_MISSING_PEER("microsocks is not installed");
  const quint16 port = freePort();
  socks.start(exe, {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port), QStringLiteral("-u"),
                    QStringLiteral("carol"), QStringLiteral("-P"), QStringLiteral("socks-secret")});
  ASSERT_TRUE(socks.waitForStarted(10000) && skylark::testing::waitFor([&] { return accepting(port); }));
  // The host goes to the proxy as a name (socks5h) for it to resolve. The loopback address itself:
  // where "localhost" names ::1 first (a new Debian root), the proxy would knock on IPv6, and the
  // test server listens on 127.0.0.1 only.
  const QUrl url(QStringLiteral("http://127.0.0.1:%1/echo").arg(plain.port));
  const HttpResult r = get(url, QStringLiteral("socks5://carol:socks-secret@127.0.0.1:%1").arg(port));
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_EQ(plain.log().filter(QStringLiteral("POST /echo")).size(), 1);
  const HttpResult refused = get(url, QStringLiteral("socks5://carol:wrong@127.0.0.1:%1").arg(port));
  EXPECT_TRUE(refused.error);
  EXPECT_EQ(plain.log().filter(QStringLiteral("POST /echo")).size(), 1);
}

// A sign-in squid accepted is kept in the keychain: a later process (its session store empty)
// presents it to that proxy without being given one; a refused one is taken out of the keychain.
TEST_F(ThroughProxies, AProxySignInTheProxyAcceptedIsKeptInTheKeychain) {
  if (!squid.start(QStringLiteral("proxy-secret"), tls.port)) SKYLARK_MISSING_PEER("squid did not start");
  QTemporaryDir folder;
  const std::shared_ptr<SecretStore> store = SecretStore::create(folder.path());
  ProxyKeychain::install([store] { return store; });
  ProxySessionStore::clear();
  const QString service = QStringLiteral("proxy_pswd");
  const QString account = ProxyKeychain::account(QStringLiteral("127.0.0.1"), squid.port());
  qputenv("https_proxy", squid.url(QStringLiteral("proxy-secret")).toUtf8());
  const HttpResult first = get(tls.url(QStringLiteral("https"), QStringLiteral("/echo")));
  ASSERT_FALSE(first.error) << first.error.description.toStdString();
  ProxyKeychain::waitForSaves();
  EXPECT_EQ(store->get(service, account).secret.value_or(QString()), QStringLiteral("bob\nproxy-secret"));

  // As after a restart: nothing in memory, and the proxy named without a sign-in.
  ProxySessionStore::clear();
  ProxyKeychain::install([store] { return store; });
  qputenv("https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(squid.port()).toUtf8());
  const HttpResult second = get(tls.url(QStringLiteral("https"), QStringLiteral("/echo")));
  ASSERT_FALSE(second.error) << second.error.description.toStdString();
  ASSERT_TRUE(skylark::testing::waitFor([&] { return squid.access().filter(QStringLiteral("TCP_TUNNEL/200")).size() == 2; }))
      << squid.access().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(squid.access().filter(QStringLiteral("TCP_TUNNEL/200")).filter(QStringLiteral(" bob ")).size(), 2);

  // A password the proxy no longer takes: its refusal, and the keychain's item goes.
  ASSERT_FALSE(store->set(service, account, QStringLiteral("bob\nold-secret")));
  ProxySessionStore::clear();
  ProxyKeychain::install([store] { return store; });
  const qsizetype before = tls.log().size();
  const HttpResult refused = get(tls.url(QStringLiteral("https"), QStringLiteral("/echo")));
  EXPECT_EQ(refused.error.description, QStringLiteral("The proxy refused the password"));
  EXPECT_FALSE(refused.error.description.contains(QStringLiteral("old-secret")));
  EXPECT_EQ(tls.log().size(), before);
  ProxyKeychain::waitForSaves();
  const SecretLookup gone = store->get(service, account);
  EXPECT_FALSE(gone.error);
  EXPECT_FALSE(gone.found());
  ProxyKeychain::install(nullptr);
}

}  // namespace
