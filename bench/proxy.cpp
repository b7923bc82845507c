// Proxies: a 10 KB PAC script's first run and a cached PAC answer (against their limits), and a
// 2000-byte POST through squid's CONNECT against libcurl's easy interface through the same squid.
#include "BenchStats.h"
#include "platform/net/HttpEngine.h"
#include "platform/net/pac/DesktopProxies.h"
#include "platform/net/pac/PacScript.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <curl/curl.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace skylark;
using namespace skylark::http;
using Wall = std::chrono::steady_clock;

namespace {

// A PAC script of about 10 KB: a long list of the rules companies write.
QByteArray tenKilobyteScript() {
  QByteArray s = "function FindProxyForURL(url, host) {\n  if (isPlainHostName(host)) return 'DIRECT';\n";
  // Rules are added until the text passes 10,040 bytes. One rule is a little under 120 bytes, so
  // the last one and the closing lines bring the script to about 10 KB.
  for (int i = 0; s.size() < 10 * 1024 - 200; ++i)
    s += QStringLiteral("  if (dnsDomainIs(host, '.site%1.corp.test') || shExpMatch(url, '*://w%1.corp.test/*')) return 'PROXY p%1.test:3128';\n")
             .arg(i)
             .toUtf8();
  // The host asked for below, mail.corp.test, matches none of the numbered rules, so a run tests
  // them all before it reaches last.test. That makes it the longest path through the script.
  s += "  if (isInNet(host, '10.0.0.0', '255.0.0.0')) return 'DIRECT';\n  return 'PROXY last.test:8080; DIRECT';\n}\n";
  return s;
}

// libcurl takes a return value other than the number of bytes handed over as a write error and
// ends the transfer. Without a callback it would write the body to stdout, among the figures.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// A started process may not have bound its port yet, so this tries up to 200 times. A refused
// connection fails at once and costs only the 50 ms pause, about 10 s in all.
bool listening(quint16 port) {
  for (int i = 0; i < 200; ++i) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (s.waitForConnected(100)) return true;
    QThread::msleep(50);
  }
  return false;
}

// Gives false at the first step that fails, with the figures printed so far left standing. The
// QProcess destructors then end whichever servers are running.
bool proxies(const QTemporaryDir& dir) {
  // pac_first_eval_ms: a fresh engine, the script's load and its first answer.
  const QByteArray script = tenKilobyteScript();
  std::vector<double> first;
  for (int i = 0; i < 20; ++i) {
    const auto t0 = Wall::now();
    PacScript pac;
    QString answer;
    // Both calls return something that is true on failure, so a failed load skips the find.
    if (pac.load(script) || pac.find(QUrl(QStringLiteral("https://mail.corp.test/ews")), &answer)) {
      std::printf("http: the PAC script failed\n");
      return false;
    }
    // The sample is taken before the engine goes out of scope, so its construction counts and its
    // destruction does not.
    first.push_back(std::chrono::duration<double, std::milli>(Wall::now() - t0).count());
  }
  std::printf("pac_script_bytes: %lld\n", static_cast<long long>(script.size()));
  std::printf("pac_first_eval_ms: %.2f (median of 20; limit 50)\n", bench::median(first));

  // pac_cached_us: the resolver's answer once the script's answer for the host is kept.
  QFile pacFile(dir.filePath(QStringLiteral("proxy.pac")));
  pacFile.open(QIODevice::WriteOnly);
  pacFile.write(script);
  pacFile.close();
  QFile kde(dir.filePath(QStringLiteral("kioslaverc")));
  kde.open(QIODevice::WriteOnly);
  kde.write("[Proxy Settings]\nProxyType=2\nProxy Config Script=" + QUrl::fromLocalFile(pacFile.fileName()).toEncoded() + "\n");
  kde.close();
  DesktopProxies::Options o;
  // With GNOME's settings unread and the environment lookup replaced, the machine's own proxy
  // setup stays out of the figure and the file written above decides.
  o.readGnome = false;
  ProxyResolver::Sources sources;
  sources.env = [](const char*) { return QString(); };
  sources.kioslaverc = kde.fileName();
  sources.desktop = DesktopProxies::create(o);
  const ProxyResolver resolver(sources);
  const QUrl url(QStringLiteral("https://mail.corp.test/ews"));
  // This first call runs the script and leaves the host's answer kept for the loop below. The host
  // check proves that the answer came from the script's last line.
  if (resolver.resolve(url).host != QLatin1String("last.test")) {
    std::printf("http: the PAC answer was not the script's\n");
    return false;
  }
  std::vector<double> cached;
  for (int round = 0; round < 5; ++round) {
    constexpr int n = 20000;
    const auto t0 = Wall::now();
    for (int i = 0; i < n; ++i)
      if (!resolver.resolveNow(url, {}, [](ProxyChoice) {})) return false;
    // One call is too short to time alone, so a round is divided by its calls: 40 ms for 20,000
    // would be 2 µs each.
    cached.push_back(std::chrono::duration<double, std::micro>(Wall::now() - t0).count() / n);
  }
  std::printf("pac_cached_us: %.2f (median of 5 rounds of 20000; limit 100)\n", bench::median(cached));

  // proxy_post_ratio: squid on loopback, CONNECT to the TLS peer's port.
  const QString ca = qEnvironmentVariable("SKYLARK_TEST_CA");
  if (ca.isEmpty()) {
    std::printf("http: SKYLARK_TEST_CA is not set (source build/test-servers.env)\n");
    return false;
  }
  const QString certs = QFileInfo(ca).dir().path();
  QProcess tls;
  tls.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SKYLARK_SOURCE_DIR "/tests/servers/http_test_server.py"), QStringLiteral("--log"),
                                                 dir.filePath(QStringLiteral("tls-log")), QStringLiteral("--cert"), certs + QStringLiteral("/server.crt"),
                                                 QStringLiteral("--key"), certs + QStringLiteral("/server.key")});
  if (!tls.waitForStarted(10000) || !tls.waitForReadyRead(10000)) return false;
  // The port follows a five-character prefix on the server's first output line.
  const int tlsPort = tls.readLine().trimmed().mid(5).toInt();
  // Port 0 lets the system pick a free port. The probe must close before squid starts, because
  // squid binds that same port itself.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 squidPort = probe.serverPort();
  probe.close();
  QDir(dir.path()).mkpath(QStringLiteral("squid"));
  const QString sq = dir.filePath(QStringLiteral("squid"));
  QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
  QFile::setPermissions(sq, QFileDevice::Permissions(0x7777));
  QFile conf(sq + QStringLiteral("/squid.conf"));
  conf.open(QIODevice::WriteOnly);
  // Squid takes the first http_access rule that matches, so CONNECT to a port other than the TLS
  // server's is refused before localhost is allowed.
  conf.write(QStringLiteral("http_port 127.0.0.1:%1\npid_filename %2/squid.pid\ncache_log %2/cache.log\naccess_log %2/access.log squid\n"
                            "coredump_dir %2\ncache deny all\nshutdown_lifetime 0 seconds\nacl test_ports port %3\nacl CONNECT method CONNECT\n"
                            "http_access deny CONNECT !test_ports\nhttp_access allow localhost\nhttp_access deny all\n")
                 .arg(squidPort)
                 .arg(sq)
                 .arg(tlsPort)
                 .toUtf8());
  conf.close();
  QProcess squid;
  // -N keeps squid in the foreground as this process's child, so terminate() below reaches it.
  squid.start(QStringLiteral("/usr/sbin/squid"), {QStringLiteral("-N"), QStringLiteral("-f"), conf.fileName()});
  if (!squid.waitForStarted(10000) || !listening(squidPort)) {
    std::printf("http: squid did not start\n");
    return false;
  }
  const QString proxy = QStringLiteral("http://127.0.0.1:%1").arg(squidPort);
  const QByteArray target = QStringLiteral("https://127.0.0.1:%1/echo").arg(tlsPort).toUtf8();
  const QByteArray body(2000, 'x');
  auto engine = HttpEngine::create();
  // start() takes the request by move, so each call builds a new one. The reply is checked by
  // length only.
  auto ours = [&] {
    HttpRequestSpec s;
    s.url = QUrl(QString::fromUtf8(target));
    s.method = "POST";
    s.body = body;
    s.caFile = ca;
    s.proxy = proxy;
    const HttpResult r = engine->start(std::move(s))->wait(std::chrono::seconds(30));
    return !r.error && r.body.size() == body.size();
  };
  CURL* e = curl_easy_init();
  const QByteArray proxyBytes = proxy.toUtf8(), caBytes = ca.toUtf8();
  curl_easy_setopt(e, CURLOPT_URL, target.constData());
  curl_easy_setopt(e, CURLOPT_PROXY, proxyBytes.constData());
  curl_easy_setopt(e, CURLOPT_CAINFO, caBytes.constData());
  // libcurl keeps this pointer without copying the data, so body must outlive every perform.
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.constData());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &discard);
  auto anchor = [&] { return curl_easy_perform(e) == CURLE_OK; };
  std::vector<double> oursMs, anchorMs;
  // Untimed rounds first: the one curl handle keeps its tunnel open, so CONNECT and the TLS
  // handshake stay out of its samples.
  for (int i = 0; i < 5; ++i)
    if (!ours() || !anchor()) {
      std::printf("http: a POST through squid failed\n");
      return false;
    }
  // The two clients take turns, so a change in the machine's load falls on both.
  for (int i = 0; i < 200; ++i) {
    auto t0 = Wall::now();
    if (!ours()) return false;
    oursMs.push_back(std::chrono::duration<double, std::milli>(Wall::now() - t0).count());
    t0 = Wall::now();
    if (!anchor()) return false;
    anchorMs.push_back(std::chrono::duration<double, std::milli>(Wall::now() - t0).count());
  }
  curl_easy_cleanup(e);
  const double a = bench::median(anchorMs), m = bench::median(oursMs);
  std::printf("proxy_post_ms: %.3f\nproxy_post_anchor_libcurl_ms: %.3f\n", m, a);
  // The limit is only printed: 0.30 ms against 0.25 ms gives 1.200, and a ratio above 1.5 still
  // returns true.
  std::printf("proxy_post_ratio: %.3f (limit 1.5)\n", m / a);
  squid.terminate();
  squid.waitForFinished(5000);
  tls.kill();
  tls.waitForFinished(5000);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  // The folder outlives the call, so the servers have ended before their files are removed.
  return proxies(dir) ? 0 : 1;
}
