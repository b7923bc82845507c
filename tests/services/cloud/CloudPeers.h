// The loopback Nextcloud stand-in the tests share files through (tests/servers/nextcloud_share_fake.py),
// with TLS from the test CA, in a folder of the test's own; Debian's Apache is support/ApacheDav.h.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/ApacheDav.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

namespace skylark::cloud::testing {

inline QString testCert(const QString& name) {
  return QFileInfo(skylark::testing::TestServers::get().caFile).dir().filePath(name);
}

using skylark::testing::ApacheDav;

struct FakeNextcloud {
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
  QString store() const { return dir.filePath(QStringLiteral("files")); }
  bool start(const QString& mode) {
    QDir().mkpath(store());
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(SKYLARK_TESTS_DIR "/servers/nextcloud_share_fake.py"), QStringLiteral("--store"), store(),
                   QStringLiteral("--ocs"), mode, QStringLiteral("--cert"), testCert(QStringLiteral("server.crt")),
                   QStringLiteral("--key"), testCert(QStringLiteral("server.key")), QStringLiteral("--log"),
                   dir.filePath(QStringLiteral("log"))});
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    port = process.readLine().trimmed().mid(5).toInt();
    return port > 0;
  }
  QString log() const {
    QFile f(dir.filePath(QStringLiteral("log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  ~FakeNextcloud() {
    process.kill();
    process.waitForFinished(5000);
  }
};

}  // namespace skylark::cloud::testing
