// The loopback EWS stand-in (tests/servers/ews_server.py) over plain http for the benchmarks.
#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <cstdio>
#include <functional>

namespace skylark::bench {

struct EwsServer {
  QProcess process;
  int port = 0;
  QString logPath;
  // `log`: the file of the stand-in's request log (none: no log).
  bool start(const QString& log = {}) {
    logPath = log;
    QStringList args{QStringLiteral(SKYLARK_SOURCE_DIR "/tests/servers/ews_server.py")};
    if (!log.isEmpty()) args << QStringLiteral("--log") << log;
    process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    port = process.readLine().trimmed().mid(5).toInt();
    return port > 0;
  }
  // Started for a crash driver whose children are told the port by the environment; false (and
  // said so) when it did not start.
  bool startForChildren() {
    if (!start()) {
      std::fprintf(stderr, "the EWS stand-in did not start\n");
      return false;
    }
    qputenv(kChildPortVariable, QByteArray::number(port));
    return true;
  }
  static int childPort() { return qEnvironmentVariableIntValue(kChildPortVariable); }
  static constexpr const char* kChildPortVariable = "SKYLARK_BENCH_EWS_PORT";
  // The control path as a callable.
  std::function<QJsonObject(const QString&, const QJsonObject&)> controller() const {
    return [this](const QString& command, const QJsonObject& args) { return control(command, args); };
  }
  QUrl url(const QString& mode = {}) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2/EWS/Exchange.asmx").arg(port).arg(mode.isEmpty() ? QString() : u'/' + mode));
  }
  // A command of the mailbox's control path (tests/servers/ews_mailbox.py): its answer; an empty
  // object when it failed.
  QJsonObject control(const QString& command, const QJsonObject& args = {}) const {
    QProcess client;
    client.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SKYLARK_SOURCE_DIR "/tests/servers/ews_mailbox.py"), QStringLiteral("control"),
                                                      QStringLiteral("http://127.0.0.1:%1").arg(port), command,
                                                      QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))});
    if (!client.waitForFinished(60000) || client.exitCode() != 0) return {};
    return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
  }
  // The request log's lines that hold `needle` (-1 without a log).
  qsizetype logLines(const QString& needle) const {
    QFile f(logPath);
    if (logPath.isEmpty() || !f.open(QIODevice::ReadOnly)) return -1;
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')).filter(needle).size();
  }
  ~EwsServer() {
    process.kill();
    process.waitForFinished(5000);
  }
};

}  // namespace skylark::bench
