// The loopback EWS stand-in (tests/servers/ews_server.py) over plain http for the benchmarks.
#pragma once

#include <QProcess>
#include <QString>
#include <QUrl>

namespace skylark::bench {

struct EwsServer {
  QProcess process;
  int port = 0;
  // `extra`: more of the stand-in's switches ("--log", a path).
  bool start(const QStringList& extra = {}) {
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(SKYLARK_SOURCE_DIR "/tests/servers/ews_server.py")} + extra);
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    port = process.readLine().trimmed().mid(5).toInt();
    return port > 0;
  }
  QUrl url(const QString& mode = {}) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2/EWS/Exchange.asmx").arg(port).arg(mode.isEmpty() ? QString() : u'/' + mode));
  }
  ~EwsServer() {
    process.kill();
    process.waitForFinished(5000);
  }
};

}  // namespace skylark::bench
