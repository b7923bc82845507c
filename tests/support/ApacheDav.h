// Debian's Apache with mod_dav, started by a test or a benchmark with a configuration of its own
// on a free loopback port, in a folder of its own; stopped with it.
#pragma once

#include "support/EndsWithTest.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include "support/WaitFor.h"

namespace skylark::testing {

inline int freePort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

inline bool answersOn(int port) {
  return waitFor([port] {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    return s.waitForConnected(200);
  });
}

// Apache with mod_dav: the tree at http(s)://127.0.0.1:PORT/dav/, Basic sign-in; TLS when given a
// certificate and its key. Each request is a line "REQUEST-LINE STATUS" in log().
struct ApacheDav {
  static constexpr const char* kBinary = "/usr/sbin/apache2";
  static constexpr const char* kModules = "/usr/lib/apache2/modules";
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
  QString why;
  // Set before start for a Nextcloud server's layout: the tree is the user's files at
  // /remote.php/dav/files/USER/, and /ocs/ goes to the share API on this loopback port (0: none).
  bool nextcloud = false;
  int ocsPort = 0;
  // Set before start: more modules (as "auth_digest"), and more directives, in which "@PORT@" and
  // "@DIR@" stand for the port and the server's folder.
  QStringList moreModules;
  QString moreConf;
  QString tree() const { return dir.filePath(QStringLiteral("www/dav")); }
  QString log() const {
    QFile f(dir.filePath(QStringLiteral("access.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  bool start(const QString& user, const QString& password, const QString& cert = {}, const QString& key = {}) {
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
    for (const char* mod : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic", "dav", "dav_fs"})
      conf += QStringLiteral("LoadModule %1_module %2/mod_%1.so\n").arg(QLatin1String(mod), m);
    if (!cert.isEmpty()) conf += QStringLiteral("LoadModule ssl_module %1/mod_ssl.so\n").arg(m);
    for (const QString& mod : moreModules) conf += QStringLiteral("LoadModule %1_module %2/mod_%1.so\n").arg(mod, m);
    if (nextcloud && !moreModules.contains(QStringLiteral("alias"))) conf += QStringLiteral("LoadModule alias_module %1/mod_alias.so\n").arg(m);
    if (ocsPort > 0)
      for (const char* mod : {"proxy", "proxy_http"}) conf += QStringLiteral("LoadModule %1_module %2/mod_%1.so\n").arg(QLatin1String(mod), m);
    if (root) conf += QStringLiteral("User www-data\nGroup www-data\n");
    conf += QStringLiteral(
                "ServerName 127.0.0.1\nListen 127.0.0.1:%1\nPidFile %2/run/httpd.pid\nDefaultRuntimeDir %2/run\n"
                "ErrorLog %2/error.log\nCustomLog %2/access.log \"%r %>s\"\nDocumentRoot %2/www\nDavLockDB %2/lock/DavLock\nLimitRequestBody 0\n"
                "<Directory %2/www/dav>\n  Dav On\n  AuthType Basic\n  AuthName \"dav\"\n  AuthUserFile %2/users\n"
                "  Require valid-user\n</Directory>\n")
                .arg(port)
                .arg(dir.path());
    if (nextcloud) conf += QStringLiteral("Alias /remote.php/dav/files/%1 %2\n").arg(user, tree());
    if (ocsPort > 0)
      conf += QStringLiteral("ProxyPreserveHost On\nProxyPass /ocs/ http://127.0.0.1:%1/ocs/ timeout=150\n").arg(ocsPort);
    if (!cert.isEmpty()) conf += QStringLiteral("SSLEngine on\nSSLCertificateFile %1\nSSLCertificateKeyFile %2\n").arg(cert, key);
    conf += QString(moreConf).replace(QStringLiteral("@PORT@"), QString::number(port)).replace(QStringLiteral("@DIR@"), dir.path());
    QFile f(dir.filePath(QStringLiteral("httpd.conf")));
    if (!f.open(QIODevice::WriteOnly) || f.write(conf.toUtf8()) < 0) return why = QStringLiteral("no configuration"), false;
    f.close();
    process.setProcessChannelMode(QProcess::MergedChannels);
    skylark::testing::endsWithTest(process);
    process.start(QLatin1String(kBinary), {QStringLiteral("-f"), f.fileName(), QStringLiteral("-DFOREGROUND")});
    // The pid file is written once the configuration is taken: a port that answers before it may
    // belong to a start that is about to fail.
    const QString pidFile = dir.filePath(QStringLiteral("run/httpd.pid"));
    const bool up = process.waitForStarted(10000) &&
                    waitFor([&] { return QFileInfo::exists(pidFile) || process.state() == QProcess::NotRunning; }) &&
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

}  // namespace skylark::testing
