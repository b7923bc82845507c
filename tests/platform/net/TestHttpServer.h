// One instance of tests/servers/http_test_server.py for the HTTP client's tests, plain or with a
// certificate of the test CA.
#pragma once

#include "support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace skylark::http {

// One instance of tests/servers/http_test_server.py, plain or with a certificate.
struct TestHttpServer {
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
  QString host = QStringLiteral("127.0.0.1");

  QString logPath() const { return dir.filePath(QStringLiteral("log")); }
  bool start(QStringList extra) {
    QStringList args{QStringLiteral(SKYLARK_TESTS_DIR "/servers/http_test_server.py"), QStringLiteral("--log"),
                     logPath(), QStringLiteral("--host"), host};
    args += extra;
    process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    port = process.readLine().trimmed().mid(5).toInt();
    return port > 0;
  }
  QStringList log() const {
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  QUrl url(const QString& scheme, const QString& pathAndQuery) const {
    return QUrl(QStringLiteral("%1://%2:%3%4").arg(scheme, host).arg(port).arg(pathAndQuery));
  }
  ~TestHttpServer() {
    process.kill();
    process.waitForFinished(5000);
  }
};

inline QString certFile(const QString& name) {
  return QFileInfo(skylark::testing::TestServers::get().caFile).dir().filePath(name);
}

inline QStringList tlsArgs(const QString& stem = QStringLiteral("server")) {
  return {QStringLiteral("--cert"), certFile(stem + QStringLiteral(".crt")), QStringLiteral("--key"),
          certFile(stem + QStringLiteral(".key"))};
}

}  // namespace skylark::http
