// The HTTP client's throttling: 1 MB at 256 KiB/s from the loopback peer
// (tests/servers/http_test_server.py), against the ideal 4.0 s.
#include "platform/net/HttpEngine.h"
#include "platform/net/HttpThrottle.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace skylark;
using namespace skylark::http;
using Wall = std::chrono::steady_clock;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  QProcess server;
  server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SKYLARK_SOURCE_DIR "/tests/servers/http_test_server.py"),
                                                    QStringLiteral("--log"), dir.filePath(QStringLiteral("log"))});
  if (!server.waitForStarted(10000) || !server.waitForReadyRead(10000)) {
    std::printf("http: the peer did not start\n");
    return 1;
  }
  const int port = server.readLine().trimmed().mid(5).toInt();
  auto throttle = std::make_shared<HttpThrottle>(Clock::system());
  throttle->setMaxBandwidthPerSecond(256 * 1024);
  HttpEngine::Options options;
  options.throttle = throttle;
  auto engine = HttpEngine::create(options);
  HttpRequestSpec spec;
  spec.url = QUrl(QStringLiteral("http://127.0.0.1:%1/file?n=%2").arg(port).arg(1024 * 1024));
  const auto start = Wall::now();
  const HttpResult r = engine->start(spec)->wait(std::chrono::seconds(60));
  const double seconds = std::chrono::duration<double>(Wall::now() - start).count();
  if (r.error || r.body.size() != 1024 * 1024) {
    std::printf("http: the download failed: %s\n", qPrintable(r.error.description));
    return 1;
  }
  std::printf("throttle_seconds: %.3f (ideal 4.000)\n", seconds);
  std::printf("throttle_error_pct: %.1f (limit +-12)\n", (seconds - 4.0) / 4.0 * 100);
  server.kill();
  server.waitForFinished(5000);
  return 0;
}
