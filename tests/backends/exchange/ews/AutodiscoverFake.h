// The Exchange stand-in in its Autodiscover mode: one TLS and one plain instance answering from
// the same routes file into one log, with made-up domains reached on loopback through the HTTP
// client's connect-to knob (so Host, SNI and the certificate check see the real names).
#pragma once

#include "platform/net/LoopbackPeers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace skylark::ewstest {

class AutodiscoverFake {
 public:
  // caFile: the test CA, beside which the stand-in's certificate lies; script: ews_server.py.
  AutodiscoverFake(QString caFile, QString script) : caFile_(std::move(caFile)), script_(std::move(script)) {}
  ~AutodiscoverFake() {
    for (auto* p : {&tls_, &plain_}) {
      p->kill();
      p->waitForFinished(5000);
    }
    qunsetenv("SKYLARK_TEST_CONNECT_TO");
  }

  bool start() {
    if (!dir_.isValid()) return false;
    routes(QJsonObject());
    // A port that refuses: listened on once, then closed.
    refusedPort_ = http::freePort();
    if (!refusedPort_) return false;
    return launch(tls_, true, &tlsPort_) && launch(plain_, false, &plainPort_);
  }

  // Answers by "host path" (see ews_server.py).
  void routes(const QJsonObject& table) {
    QFile f(dir_.filePath(QStringLiteral("routes.json")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(QJsonDocument(table).toJson());
  }

  // Where each name's https (443) and http (80) port goes: the fake, or the refusing port;
  // `httpOnly` names answer on port 80 and refuse on 443.
  void reach(const QStringList& answering, const QStringList& refusing, const QStringList& httpOnly = {}) {
    QStringList map;
    auto to = [&](const QString& host, int https, int http) {
      map << QStringLiteral("%1:443:127.0.0.1:%2").arg(host).arg(https) << QStringLiteral("%1:80:127.0.0.1:%2").arg(host).arg(http);
    };
    for (const QString& host : answering) to(host, tlsPort_, plainPort_);
    for (const QString& host : refusing) to(host, refusedPort_, refusedPort_);
    for (const QString& host : httpOnly) to(host, refusedPort_, plainPort_);
    qputenv("SKYLARK_TEST_CONNECT_TO", map.join(QLatin1Char(',')).toUtf8());
  }

  int tlsPort() const { return tlsPort_; }

  QStringList log() const {
    QFile f(dir_.filePath(QStringLiteral("log")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // The requests that reached a host and path ("corp.test/autodiscover/..."), their end lines aside.
  QStringList requestsTo(const QString& where) const {
    QStringList out;
    for (const QString& line : log())
      if (line.contains(QStringLiteral(" AD ")) && line.contains(QLatin1Char(' ') + where) && !line.contains(QStringLiteral(" AD end ")) &&
          !line.contains(QStringLiteral(" AD released ")))
        out << line;
    return out;
  }
  // Requests whose handling has not ended yet.
  int open() const {
    int n = 0;
    for (const QString& line : log()) {
      if (line.contains(QStringLiteral(" AD end "))) --n;
      else if (line.contains(QStringLiteral(" AD ")) && !line.contains(QStringLiteral(" AD released "))) ++n;
    }
    return n;
  }

 private:
  bool launch(QProcess& process, bool tls, int* port) {
    const QDir certs = QFileInfo(caFile_).dir();
    QStringList args{script_, QStringLiteral("--log"), dir_.filePath(QStringLiteral("log")),
                     QStringLiteral("--routes"), dir_.filePath(QStringLiteral("routes.json"))};
    if (tls)
      args += {QStringLiteral("--cert"), certs.filePath(QStringLiteral("exchange.crt")), QStringLiteral("--key"),
               certs.filePath(QStringLiteral("exchange.key"))};
    process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    *port = process.readLine().trimmed().mid(5).toInt();
    return *port > 0;
  }

  QString caFile_, script_;
  QTemporaryDir dir_;
  QProcess tls_, plain_;
  int tlsPort_ = 0, plainPort_ = 0;
  quint16 refusedPort_ = 0;
};

}  // namespace skylark::ewstest
