// A Nextcloud server as the composer's links reach it, on loopback: Debian's Apache with mod_dav
// serving the user's files at /remote.php/dav/files/USER/ (the real upload), and passing /ocs/ to
// the stand-in of the share API (tests/servers/nextcloud_share_fake.py), which shares what Apache
// stored. Over TLS when given a certificate and its key; stopped with the object.
#pragma once

#include <QFile>
#include <QProcess>

#include "support/ApacheDav.h"

namespace skylark::testing {

struct NextcloudStandIn {
  ApacheDav dav;
  QProcess ocs;
  int port = 0;  // Apache's, the server's address
  QString why;

  // The user's files as Apache keeps them.
  QString store() const { return dav.tree(); }
  // While this file exists the share API answers no share (the upload stays running).
  QString holdFile() const { return dav.dir.filePath(QStringLiteral("hold")); }
  void hold() {
    QFile f(holdFile());
    (void)f.open(QIODevice::WriteOnly);
  }
  void release() { QFile::remove(holdFile()); }
  // Apache's requests, then the share API's.
  QString log() const {
    QFile f(dav.dir.filePath(QStringLiteral("ocs.log")));
    return dav.log() + (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
  }

  // mode: "share" (links that expire), "refuse-expiry" (none later than `maxDays`), "none" (no share API).
  bool start(const QString& user, const QString& password, const QString& mode, const QString& cert, const QString& key,
             int maxDays = 3) {
    if (mode != QLatin1String("none")) {
      ocs.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      ocs.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(SKYLARK_TESTS_DIR "/servers/nextcloud_share_fake.py"), QStringLiteral("--store"), store(),
                 QStringLiteral("--user"), user, QStringLiteral("--password"), password, QStringLiteral("--ocs"), mode,
                 QStringLiteral("--max-days"), QString::number(maxDays), QStringLiteral("--hold"), holdFile(),
                 QStringLiteral("--log"), dav.dir.filePath(QStringLiteral("ocs.log"))});
      if (!ocs.waitForStarted(10000) || !waitFor([&] { return ocs.canReadLine() || ocs.waitForReadyRead(100); }))
        return why = QStringLiteral("the share API's stand-in did not start"), false;
      dav.ocsPort = ocs.readLine().trimmed().mid(5).toInt();
      if (dav.ocsPort <= 0) return why = QStringLiteral("the share API's stand-in named no port"), false;
    }
    dav.nextcloud = true;
    if (!dav.start(user, password, cert, key)) return why = dav.why, false;
    port = dav.port;
    return true;
  }
  ~NextcloudStandIn() {
    release();
    if (ocs.state() != QProcess::NotRunning) {
      ocs.kill();
      ocs.waitForFinished(5000);
    }
  }
};

}  // namespace skylark::testing
