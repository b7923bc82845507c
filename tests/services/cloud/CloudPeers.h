// The servers files are shared through in the tests: the loopback Nextcloud stand-in
// (tests/servers/nextcloud_share_fake.py) and Debian's Apache with mod_dav, each with TLS from
// the test CA, on a free loopback port, in a folder of the test's own.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include "support/TestServers.h"
#include "support/WaitFor.h"

namespace skylark::cloud::testing {

inline QString testCert(const QString& name) {
  return QFileInfo(skylark::testing::TestServers::get().caFile).dir().filePath(name);
}

inline int freePort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

inline bool answersOn(int port) {
  return skylark::testing::waitFor([port] {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    return s.waitForConnected(200);
  });
}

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

// Apache with mod_dav over TLS: the tree at https://127.0.0.1:PORT/dav/, Basic sign-in.
struct ApacheDav {
  static constexpr const char* kBinary = "/usr/sbin/apache2";
  static constexpr const char* kModules = "/usr/lib/apache2/modules";
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
  QString why;
  QString tree() const { return dir.filePath(QStringLiteral("www/dav")); }

  bool start(const QString& user, const QString& password) {
    if (!QFileInfo(QLatin1String(kBinary)).isExecutable() || !QFileInfo::exists(QLatin1String(kModules) + QStringLiteral("/mod_dav.so")))
      return why = QStringLiteral("Apache with mod_dav is not installed (scripts/setup-deps)"), false;
    for (const char* sub : {"www/dav", "run", "lock"}) QDir().mkpath(dir.filePath(QLatin1String(sub)));
    QProcess htpasswd;
    htpasswd.start(QStringLiteral("/usr/bin/htpasswd"), {QStringLiteral("-bcB"), dir.filePath(QStringLiteral("users")), user, password});
    if (!htpasswd.waitForFinished(20000) || htpasswd.exitCode() != 0) return why = QStringLiteral("htpasswd failed"), false;
    // Started as root, Apache serves as www-data: the tree and the lock folder are that user's.
    const bool root = ::geteuid() == 0;
    if (root) {
      const passwd* www = ::getpwnam("www-data");
      if (!www) return why = QStringLiteral("no www-data user"), false;
      QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther);
      for (const char* sub : {"www", "www/dav", "lock"})
        if (::chown(QFile::encodeName(dir.filePath(QLatin1String(sub))).constData(), www->pw_uid, www->pw_gid) != 0)
          return why = QStringLiteral("chown failed"), false;
      QFile::setPermissions(dir.filePath(QStringLiteral("users")), QFileDevice::ReadOwner | QFileDevice::ReadOther | QFileDevice::WriteOwner);
    }
    port = freePort();
    QString conf;
    const QString m = QLatin1String(kModules);
    for (const char* mod : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic", "dav", "dav_fs", "ssl"})
      conf += QStringLiteral("LoadModule %1_module %2/mod_%1.so\n").arg(QLatin1String(mod), m);
    if (root) conf += QStringLiteral("User www-data\nGroup www-data\n");
    conf += QStringLiteral(
                "ServerName 127.0.0.1\nListen 127.0.0.1:%1\nPidFile %2/run/httpd.pid\nDefaultRuntimeDir %2/run\n"
                "ErrorLog %2/error.log\nDocumentRoot %2/www\nDavLockDB %2/lock/DavLock\nLimitRequestBody 0\n"
                "SSLEngine on\nSSLCertificateFile %3\nSSLCertificateKeyFile %4\n"
                "<Directory %2/www/dav>\n  Dav On\n  AuthType Basic\n  AuthName \"dav\"\n  AuthUserFile %2/users\n"
                "  Require valid-user\n</Directory>\n")
                .arg(port)
                .arg(dir.path(), testCert(QStringLiteral("server.crt")), testCert(QStringLiteral("server.key")));
    QFile f(dir.filePath(QStringLiteral("httpd.conf")));
    if (!f.open(QIODevice::WriteOnly) || f.write(conf.toUtf8()) < 0) return why = QStringLiteral("no configuration"), false;
    f.close();
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QLatin1String(kBinary), {QStringLiteral("-f"), f.fileName(), QStringLiteral("-DFOREGROUND")});
    // The pid file is written once the configuration is taken: a port that answers before it may
    // belong to a start that is about to fail.
    const QString pidFile = dir.filePath(QStringLiteral("run/httpd.pid"));
    const bool up = process.waitForStarted(10000) &&
                    skylark::testing::waitFor([&] { return QFileInfo::exists(pidFile) || process.state() == QProcess::NotRunning; }) &&
                    process.state() == QProcess::Running && answersOn(port);
    if (!up) {
      QFile log(dir.filePath(QStringLiteral("error.log")));
      (void)log.open(QIODevice::ReadOnly);
      return why = QStringLiteral("Apache did not start: ") + QString::fromUtf8(process.readAll() + log.readAll()), false;
    }
    return true;
  }
  ~ApacheDav() {
    if (process.state() != QProcess::NotRunning) {
      process.terminate();
      if (!process.waitForFinished(10000)) process.kill();
      process.waitForFinished(5000);
    }
  }
};

}  // namespace skylark::cloud::testing
