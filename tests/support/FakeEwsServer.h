// The loopback stand-in for an Exchange server's EWS endpoint (tests/servers/ews_server.py),
// started by the test that needs it: its port, its address for a path mode, and its request log.
#pragma once

#include "support/EndsWithTest.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include "support/TestServers.h"

namespace skylark::testing {

struct FakeEws {
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
  bool tls = false;

  QString logPath() const { return dir.filePath(QStringLiteral("log")); }
  // `extra`: more of the stand-in's switches (--extended-protection); `certificate`: the name of
  // the test CA's certificate and key it serves TLS with.
  bool start(bool withTls, const QStringList& extra = {}, const QString& certificate = QStringLiteral("server")) {
    tls = withTls;
    QStringList args{QStringLiteral(SKYLARK_TESTS_DIR "/servers/ews_server.py"), QStringLiteral("--log"), logPath()};
    args += extra;
    if (tls) {
      const QDir certs = QFileInfo(TestServers::get().caFile).dir();
      args += {QStringLiteral("--cert"), certs.filePath(certificate + QStringLiteral(".crt")), QStringLiteral("--key"),
               certs.filePath(certificate + QStringLiteral(".key"))};
    }
    skylark::testing::endsWithTest(process);
    process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    port = process.readLine().trimmed().mid(5).toInt();
    return port > 0;
  }
  QUrl url(const QString& mode = {}) const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3/EWS/Exchange.asmx")
                    .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port)
                    .arg(mode.isEmpty() ? QString() : QLatin1Char('/') + mode));
  }
  // A command of the mailbox's control path (tests/servers/ews_mailbox.py): its answer; an empty
  // object when it failed.
  QJsonObject control(const QString& command, const QJsonObject& args = {}) const {
    QProcess client;
    client.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(SKYLARK_TESTS_DIR "/servers/ews_mailbox.py"), QStringLiteral("control"),
                  QStringLiteral("%1://127.0.0.1:%2").arg(tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port), command,
                  QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))});
    if (!client.waitForFinished(60000) || client.exitCode() != 0) return {};
    return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
  }
  QStringList log() const {
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  ~FakeEws() {
    process.kill();
    process.waitForFinished(5000);
  }
};

}  // namespace skylark::testing
