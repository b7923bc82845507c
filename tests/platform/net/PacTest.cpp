// PAC scripts and the desktop's proxy settings: the helper functions against known answers, the
// script's bounds (a loop, a 2 MiB script), the answer's order; GNOME's settings from a keyfile
// and KDE's file choosing squid; a PAC file served on loopback choosing squid for *.corp.test and
// direct for the rest; and cancels while the script is fetched leaving 4 transfers at a time.
#include "platform/net/HttpEngine.h"
#include "platform/net/HttpErrors.h"
#include "platform/net/pac/DesktopProxies.h"
#include "platform/net/pac/PacScript.h"

#include "LoopbackPeers.h"
#include "TestHttpServer.h"
#include "support/RequirePeer.h"
#include "support/WaitFor.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace skylark;
using namespace skylark::http;
using namespace std::chrono_literals;

namespace {

QString answerOf(const QByteArray& script, const QString& url, Error* error = nullptr) {
  PacScript pac;
  QString answer;
  Error e = pac.load(script);
  if (!e) e = pac.find(QUrl(url), &answer);
  if (error) *error = e;
  return e ? QStringLiteral("error: ") + e.description : answer;
}

TEST(PacScript, TheHelperFunctionsGiveTheKnownAnswers) {
  const struct {
    const char* expression;
    const char* answer;
  } cases[] = {
      {"isPlainHostName('www')", "true"},
      {"isPlainHostName('www.corp.test')", "false"},
      {"dnsDomainIs('www.corp.test', '.corp.test')", "true"},
      {"dnsDomainIs('www.CORP.test', '.corp.test')", "true"},
      {"dnsDomainIs('www.other.test', '.corp.test')", "false"},
      {"localHostOrDomainIs('www.corp.test', 'www.corp.test')", "true"},
      {"localHostOrDomainIs('www', 'www.corp.test')", "true"},
      {"localHostOrDomainIs('www.other.test', 'www.corp.test')", "false"},
      {"dnsDomainLevels('www')", "0"},
      {"dnsDomainLevels('www.corp.test')", "2"},
      {"shExpMatch('http://a.corp.test/x', '*.corp.test/*')", "true"},
      {"shExpMatch('a.b', 'a?b')", "true"},
      {"shExpMatch('axxb', 'a?b')", "false"},
      {"shExpMatch('a+b(c)', 'a+b(c)')", "true"},
      {"shExpMatch('abc', 'a.c')", "false"},
      {"isInNet('10.1.2.3', '10.1.0.0', '255.255.0.0')", "true"},
      {"isInNet('10.2.2.3', '10.1.0.0', '255.255.0.0')", "false"},
      {"isInNet('localhost', '127.0.0.0', '255.0.0.0')", "true"},
      {"dnsResolve('127.0.0.1')", "127.0.0.1"},
      {"dnsResolve('localhost')", "127.0.0.1"},
      {"isResolvable('no-such-host.invalid')", "false"},
      {"/^\\d+\\.\\d+\\.\\d+\\.\\d+$/.test(myIpAddress())", "true"},
      {"weekdayRange('SUN', 'SAT')", "true"},
      {"weekdayRange('SUN', 'SAT', 'GMT')", "true"},
      {"weekdayRange('FOO')", "false"},
      {"timeRange(0, 23)", "true"},
      {"dateRange('JAN', 'DEC')", "true"},
      {"dateRange(1, 31)", "true"},
      // Nothing reaches the network, the disk or the native object's own slots.
      {"typeof XMLHttpRequest", "undefined"},
      {"typeof __native", "undefined"},
      {"typeof n", "undefined"},
  };
  for (const auto& c : cases) {
    const QByteArray script = QByteArray("function FindProxyForURL(url, host) { return String(") + c.expression + "); }";
    EXPECT_EQ(answerOf(script, QStringLiteral("http://a.test/")), QString::fromLatin1(c.answer)) << c.expression;
  }
  // The script sees an https URL's scheme and host only.
  EXPECT_EQ(answerOf("function FindProxyForURL(url, host) { return url + ' ' + host; }",
                     QStringLiteral("https://u:pw@mail.corp.test/ews/secret?token=1")),
            QStringLiteral("https://mail.corp.test/ mail.corp.test"));
}

TEST(PacScript, ItsBoundsAndItsAnswers) {
  // A script that loops for ever is stopped, at its load or in its function.
  for (const QByteArray& looping : {QByteArray("function FindProxyForURL(u, h) { while (true) {} }"), QByteArray("while (true) {}")}) {
    const auto start = std::chrono::steady_clock::now();
    Error e;
    answerOf(looping, QStringLiteral("http://a.test/"), &e);
    EXPECT_TRUE(e) << looping.constData();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  // A script that grows without end is stopped too.
  Error grown;
  answerOf("function FindProxyForURL(u, h) { var a = []; while (true) a.push(new Array(100000).join('x') + a.length); }",
           QStringLiteral("http://a.test/"), &grown);
  EXPECT_TRUE(grown);
  Error large;
  answerOf(QByteArray("// ") + QByteArray(2 * 1024 * 1024, 'x') + "\nfunction FindProxyForURL(u, h) { return 'DIRECT'; }",
           QStringLiteral("http://a.test/"), &large);
  EXPECT_TRUE(large.description.contains(QLatin1String("larger"))) << large.description.toStdString();
  Error none;
  answerOf("var x = 1;", QStringLiteral("http://a.test/"), &none);
  EXPECT_TRUE(none);
  // ISO 8859-1 that is not UTF-8 still runs.
  EXPECT_EQ(answerOf("// caf\xe9\nfunction FindProxyForURL(u, h) { return 'DIRECT'; }", QStringLiteral("http://a.test/")),
            QStringLiteral("DIRECT"));

  const struct {
    const char* answer;
    QStringList choices;
  } answers[] = {
      {"PROXY a:1; DIRECT", {QStringLiteral("http://a:1"), QString()}},
      {"SOCKS s.test:1080", {QStringLiteral("socks5h://s.test:1080")}},
      {"HTTPS h.test:443; PROXY b.test:3128", {QStringLiteral("http://b.test:3128")}},
      {"  proxy   c.test:8080 ;; direct ", {QStringLiteral("http://c.test:8080"), QString()}},
      {"PROXY noport; nonsense x:1", {}},
  };
  for (const auto& a : answers) {
    QStringList got;
    for (const ProxyChoice& c : PacScript::parseAnswer(QString::fromLatin1(a.answer), QStringLiteral("pac"))) got.append(c.curlProxy());
    EXPECT_EQ(got, a.choices) << a.answer;
  }
}

// A loopback HTTP server of files (Python's http.server over a folder of the test's own).
struct FileServer {
  QTemporaryDir dir;
  QProcess process;
  quint16 port = 0;
  bool start() {
    port = freePort();
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                                                      QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), dir.path(),
                                                      QString::number(port)});
    return process.waitForStarted(10000) && skylark::testing::waitFor([&] { return accepting(port); });
  }
  QUrl put(const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(name));
  }
  ~FileServer() {
    process.kill();
    process.waitForFinished(5000);
  }
};

ProxyResolver::Sources noEnvironment(const QString& kioslaverc, std::shared_ptr<DesktopProxySource> desktop) {
  ProxyResolver::Sources s;
  s.env = [](const char*) { return QString(); };
  s.kioslaverc = kioslaverc;
  s.desktop = std::move(desktop);
  return s;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile f(dir.filePath(name));
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  f.close();
  return f.fileName();
}

TEST(DesktopProxies, GnomeSettingsFromAKeyfile) {
  QTemporaryDir tmp;
  const QString keyfile = writeFile(tmp, QStringLiteral("keyfile"),
                                    "[system/proxy]\nmode='manual'\nignore-hosts=['localhost', '10.0.0.0/8', '*.inside.test']\n"
                                    "[system/proxy/http]\nhost='web.test'\nport=3128\nuse-authentication=true\n"
                                    "authentication-user='bob'\nauthentication-password='pw'\n"
                                    "[system/proxy/https]\nhost='web.test'\nport=3129\n");
  const GnomeProxySettings g = GnomeProxySettings::read(keyfile);
  if (!g.present) SKYLARK_MISSING_PEER("GNOME's proxy schema is not installed (gsettings-desktop-schemas)");
  EXPECT_EQ(g.mode, QStringLiteral("manual"));
  EXPECT_EQ(g.httpsPort, 3129);
  DesktopProxies::Options o;
  o.gnomeKeyfile = keyfile;
  const ProxyResolver resolver(noEnvironment(tmp.filePath(QStringLiteral("none")), DesktopProxies::create(o)));
  const struct {
    const char* url;
    const char* proxy;
  } cases[] = {
      {"https://mail.corp.test/", "http://web.test:3129"},
      {"http://mail.corp.test/", "http://web.test:3128"},
      {"https://a.inside.test/", ""},
      {"https://10.1.2.3/", ""},
      {"https://11.1.2.3/", "http://web.test:3129"},
      {"https://localhost/", ""},
  };
  for (const auto& c : cases) {
    const ProxyChoice p = resolver.resolve(QUrl(QString::fromLatin1(c.url)));
    EXPECT_EQ(p.curlProxy(), QString::fromLatin1(c.proxy)) << c.url;
    EXPECT_EQ(p.source, QStringLiteral("gnome")) << c.url;
  }
  EXPECT_EQ(resolver.resolve(QUrl(QStringLiteral("http://a.test/"))).user, QStringLiteral("bob"));
  // Mode "none": KDE's file is read next.
  const QString none = writeFile(tmp, QStringLiteral("none-keyfile"), "[system/proxy]\nmode='none'\n");
  const QString kde = writeFile(tmp, QStringLiteral("kioslaverc"), "[Proxy Settings]\nProxyType=1\nhttpsProxy=http://kde.test 3130\n");
  o.gnomeKeyfile = none;
  const ProxyResolver second(noEnvironment(kde, DesktopProxies::create(o)));
  EXPECT_EQ(second.resolve(QUrl(QStringLiteral("https://a.test/"))).curlProxy(), QStringLiteral("http://kde.test:3130"));
}

class PacThroughSquid : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(plain.start({}));
    ASSERT_TRUE(files.start());
  }
  HttpResult post(const std::shared_ptr<HttpEngine>& engine, const QUrl& url) {
    HttpRequestSpec s;
    s.url = url;
    s.method = "POST";
    s.body = QByteArray(100, 'x');
    s.proxyUser = QStringLiteral("bob");
    s.proxyPassword = QStringLiteral("proxy-secret");
    s.keepAlive = false;
    return engine->start(std::move(s))->wait(30s);
  }
  TestHttpServer plain;
  FileServer files;
  SquidProxy squid;
};

TEST_F(PacThroughSquid, APacFileChoosesSquidForCorpAndDirectForTheRest) {
  if (!squid.start(QStringLiteral("proxy-secret"), plain.port, {QStringLiteral("mail.corp.test")}))
    SKYLARK_MISSING_PEER("squid did not start");
  const QUrl pacUrl = files.put(QStringLiteral("proxy.pac"),
                                QStringLiteral("function FindProxyForURL(url, host) {\n"
                                               "  if (shExpMatch(host, '*.corp.test')) return 'PROXY 127.0.0.1:%1; DIRECT';\n"
                                               "  return 'DIRECT';\n}\n")
                                    .arg(squid.port())
                                    .toUtf8());
  QTemporaryDir tmp;
  const QString keyfile =
      writeFile(tmp, QStringLiteral("keyfile"), "[system/proxy]\nmode='auto'\nautoconfig-url='" + pacUrl.toEncoded() + "'\n");
  DesktopProxies::Options o;
  o.gnomeKeyfile = keyfile;
  const auto desktop = DesktopProxies::create(o);
  if (!GnomeProxySettings::read(keyfile).present) SKYLARK_MISSING_PEER("GNOME's proxy schema is not installed");
  HttpEngine::Options e;
  e.proxies = std::make_shared<ProxyResolver>(noEnvironment(tmp.filePath(QStringLiteral("none")), desktop));
  const auto engine = HttpEngine::create(e);

  const QUrl corp(QStringLiteral("http://mail.corp.test:%1/echo").arg(plain.port));
  const HttpResult viaSquid = post(engine, corp);
  ASSERT_FALSE(viaSquid.error) << viaSquid.error.description.toStdString();
  EXPECT_EQ(viaSquid.body.size(), 100);
  ASSERT_TRUE(skylark::testing::waitFor([&] { return !squid.access().filter(QStringLiteral("mail.corp.test")).isEmpty(); }));
  const HttpResult direct = post(engine, plain.url(QStringLiteral("http"), QStringLiteral("/echo")));
  ASSERT_FALSE(direct.error) << direct.error.description.toStdString();
  EXPECT_EQ(plain.log().filter(QStringLiteral("POST /echo")).size(), 2);
  EXPECT_TRUE(squid.access().filter(QStringLiteral("127.0.0.1:%1").arg(plain.port)).isEmpty()) << squid.access().join('\n').toStdString();
  // The script was fetched once; the second request to the corp host is answered from the cache.
  ASSERT_FALSE(post(engine, corp).error);
  EXPECT_EQ(desktop->fetches(), 1);

  // The proxy session store: a request without a sign-in of its own presents the one squid took.
  HttpRequestSpec bare;
  bare.url = corp;
  bare.keepAlive = false;
  const HttpResult kept = engine->start(std::move(bare))->wait(30s);
  EXPECT_FALSE(kept.error) << kept.error.description.toStdString();
  EXPECT_EQ(kept.status, 200);
  ASSERT_TRUE(ProxySessionStore::find(QStringLiteral("127.0.0.1"), squid.port()));
  // A refused one is taken out of it.
  HttpRequestSpec wrong;
  wrong.url = corp;
  wrong.keepAlive = false;
  wrong.proxyUser = QStringLiteral("bob");
  wrong.proxyPassword = QStringLiteral("wrong");
  EXPECT_EQ(engine->start(std::move(wrong))->wait(30s).status, 407);
  EXPECT_FALSE(ProxySessionStore::find(QStringLiteral("127.0.0.1"), squid.port()));
}

TEST_F(PacThroughSquid, KdesFileChoosesSquidAndBrokenScriptsGoDirect) {
  if (!squid.start(QStringLiteral("proxy-secret"), plain.port, {QStringLiteral("mail.corp.test")}))
    SKYLARK_MISSING_PEER("squid did not start");
  QTemporaryDir tmp;
  const QString kde = writeFile(tmp, QStringLiteral("kioslaverc"),
                                QStringLiteral("[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.1 %1\n").arg(squid.port()).toUtf8());
  HttpEngine::Options byHand;
  byHand.proxies = std::make_shared<ProxyResolver>(noEnvironment(kde, nullptr));
  const auto engine = HttpEngine::create(byHand);
  const HttpResult viaSquid = post(engine, QUrl(QStringLiteral("http://mail.corp.test:%1/echo").arg(plain.port)));
  ASSERT_FALSE(viaSquid.error) << viaSquid.error.description.toStdString();

  // Scripts that loop, are too large, or are not there: the request goes direct.
  const QUrl looping = files.put(QStringLiteral("loop.pac"), "function FindProxyForURL(u, h) { while (true) {} }");
  const QUrl large = files.put(QStringLiteral("large.pac"), QByteArray(2 * 1024 * 1024, ' ') + "function FindProxyForURL(u, h) { return 'PROXY x:1'; }");
  const QUrl missing(QStringLiteral("http://127.0.0.1:%1/missing.pac").arg(files.port));
  for (const QUrl& script : {looping, large, missing}) {
    const QString rc = writeFile(tmp, QStringLiteral("kioslaverc-pac"), "[Proxy Settings]\nProxyType=2\nProxy Config Script=" + script.toEncoded() + "\n");
    DesktopProxies::Options o;
    o.readGnome = false;
    const auto desktop = DesktopProxies::create(o);
    HttpEngine::Options e;
    e.proxies = std::make_shared<ProxyResolver>(noEnvironment(rc, desktop));
    const auto direct = HttpEngine::create(e);
    const auto start = std::chrono::steady_clock::now();
    const HttpResult r = post(direct, plain.url(QStringLiteral("http"), QStringLiteral("/echo")));
    EXPECT_FALSE(r.error) << script.toString().toStdString() << ": " << r.error.description.toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << script.toString().toStdString();
    EXPECT_EQ(desktop->fetches(), 1);
  }
  EXPECT_EQ(plain.log().filter(QStringLiteral("POST /echo")).size(), 4);
}

TEST_F(PacThroughSquid, CancelsWhileTheScriptIsFetchedKeepFourAtATime) {
  // The script's server holds every fetch: the requests wait for their proxy meanwhile.
  TestHttpServer holding;
  ASSERT_TRUE(holding.start({}));
  QTemporaryDir tmp;
  const QString rc = writeFile(tmp, QStringLiteral("kioslaverc"),
                               "[Proxy Settings]\nProxyType=2\nProxy Config Script=" +
                                   holding.url(QStringLiteral("http"), QStringLiteral("/hold")).toEncoded() + "\n");
  DesktopProxies::Options o;
  o.readGnome = false;
  HttpEngine::Options e;
  e.proxies = std::make_shared<ProxyResolver>(noEnvironment(rc, DesktopProxies::create(o)));
  const auto engine = HttpEngine::create(e);
  std::vector<std::shared_ptr<HttpCall>> calls;
  for (int i = 0; i < 100; ++i) {
    HttpRequestSpec s;
    s.url = QUrl(QStringLiteral("http://h%1.corp.test:%2/echo").arg(i).arg(plain.port));
    calls.push_back(engine->start(std::move(s)));
  }
  ASSERT_TRUE(skylark::testing::waitFor([&] { return !holding.log().filter(QStringLiteral("GET /hold")).isEmpty(); }));
  for (auto& c : calls) c->cancel();
  for (auto& c : calls) EXPECT_EQ(c->wait(10s).error.code, kCancelled);
  ASSERT_TRUE(skylark::testing::waitFor([&] { return engine->running() == 0; }));

  // Six held requests: four go, and a fifth only when one of them ends.
  std::vector<std::shared_ptr<HttpCall>> held;
  for (int i = 0; i < 6; ++i) {
    HttpRequestSpec s;
    s.url = plain.url(QStringLiteral("http"), QStringLiteral("/hold"));
    s.proxy = QStringLiteral("direct");
    held.push_back(engine->start(std::move(s)));
  }
  auto arrived = [&] { return plain.log().filter(QStringLiteral("GET /hold")).size(); };
  ASSERT_TRUE(skylark::testing::waitFor([&] { return arrived() == 4; }));
  held[0]->cancel();
  ASSERT_TRUE(skylark::testing::waitFor([&] { return arrived() == 5; }));
  EXPECT_EQ(held[0]->wait(10s).error.code, kCancelled);
  EXPECT_EQ(arrived(), 5);
  for (auto& c : held) c->cancel();
}

}  // namespace
