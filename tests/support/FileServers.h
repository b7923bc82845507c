// The user's own file servers, started by a test, a benchmark or a journey on a free loopback port
// in a folder of their own and stopped with it: pyftpdlib with explicit TLS (or with none, to
// see that nothing is sent to it), and Debian's OpenSSH server with a configuration, host key and
// authorized key of its own, serving SFTP only.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include "support/ApacheDav.h"
#include "support/EndsWithTest.h"
#include "support/WaitFor.h"

namespace skylark::testing {

inline bool runTool(const QString& program, const QStringList& args, QString* why) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
  *why = program + QStringLiteral(" failed: ") + QString::fromUtf8(p.readAll());
  return false;
}

// pyftpdlib: one user, its files in root(); every command it received in log().
struct FtpsServer {
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
  QString why;
  bool tls13 = false;  // set before start: pyftpdlib's own TLS 1.3 context, which may lose a file's end
  QString root() const { return dir.filePath(QStringLiteral("files")); }
  QString log() const {
    QFile f(dir.filePath(QStringLiteral("ftp.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // Without a certificate the server speaks plain FTP only.
  bool start(const QString& user, const QString& password, const QString& cert = {}, const QString& key = {}) {
    QDir().mkpath(root());
    QStringList args{QStringLiteral(SKYLARK_TESTS_DIR "/servers/ftps_server.py"), QStringLiteral("--root"), root(),
                     QStringLiteral("--user"), user, QStringLiteral("--password"), password, QStringLiteral("--log"),
                     dir.filePath(QStringLiteral("ftp.log"))};
    if (cert.isEmpty()) args << QStringLiteral("--plain");
    else args << QStringLiteral("--cert") << cert << QStringLiteral("--key") << key;
    if (tls13) args << QStringLiteral("--tls13");
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endsWithTest(process);
    process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!process.waitForStarted(10000) || !waitFor([&] { return process.canReadLine() || process.waitForReadyRead(100) || process.state() == QProcess::NotRunning; }))
      return why = QStringLiteral("pyftpdlib did not start (python3-pyftpdlib, scripts/setup-deps)"), false;
    const QByteArray line = process.readLine().trimmed();
    port = line.startsWith("PORT ") ? line.mid(5).toInt() : 0;
    if (port <= 0) return why = QStringLiteral("pyftpdlib named no port: ") + QString::fromUtf8(line), false;
    return true;
  }
  void stop() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  ~FtpsServer() { stop(); }
};

// OpenSSH's sshd serving SFTP only, to the user the test runs as, who signs in with userKey();
// files land in root().
struct SftpServer {
  static constexpr const char* kBinary = "/usr/sbin/sshd";
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
  QString why;
  QString user;
  QString root() const { return dir.filePath(QStringLiteral("files")); }
  QString userKey() const { return dir.filePath(QStringLiteral("user_key")); }
  QString hostKey() const { return dir.filePath(QStringLiteral("host_key")); }

  bool prepare() {
    if (!QFileInfo(QLatin1String(kBinary)).isExecutable()) return why = QStringLiteral("openssh-server is not installed (scripts/setup-deps)"), false;
    const passwd* me = ::getpwuid(::geteuid());
    if (!me) return why = QStringLiteral("no user name"), false;
    user = QString::fromLocal8Bit(me->pw_name);
    QDir().mkpath(root());
    if (::geteuid() == 0) QDir().mkpath(QStringLiteral("/run/sshd"));
    if (!runTool(QStringLiteral("/usr/bin/ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
                                                         QStringLiteral("-f"), userKey()}, &why))
      return false;
    QFile::remove(dir.filePath(QStringLiteral("authorized_keys")));
    return QFile::copy(userKey() + QStringLiteral(".pub"), dir.filePath(QStringLiteral("authorized_keys"))) ||
           (why = QStringLiteral("no authorized key"), false);
  }
  // A host key of its own, made anew each call: a restart after it shows another key.
  bool start(int onPort = 0) {
    if (user.isEmpty() && !prepare()) return false;
    QFile::remove(hostKey());
    QFile::remove(hostKey() + QStringLiteral(".pub"));
    if (!runTool(QStringLiteral("/usr/bin/ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
                                                         QStringLiteral("-f"), hostKey()}, &why))
      return false;
    port = onPort > 0 ? onPort : freePort();
    const QString conf = QStringLiteral(
                             "Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3/sshd.pid\nAuthorizedKeysFile %3/authorized_keys\n"
                             "StrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                             "PubkeyAuthentication yes\nPermitRootLogin prohibit-password\nAllowUsers %4\nSubsystem sftp internal-sftp\n"
                             "ForceCommand internal-sftp -d %5\nLogLevel VERBOSE\n")
                             .arg(port)
                             .arg(hostKey(), dir.path(), user, root());
    QFile f(dir.filePath(QStringLiteral("sshd_config")));
    if (!f.open(QIODevice::WriteOnly) || f.write(conf.toUtf8()) < 0) return why = QStringLiteral("no configuration"), false;
    f.close();
    process.setProcessChannelMode(QProcess::MergedChannels);
    endsWithTest(process);
    process.start(QLatin1String(kBinary), {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), f.fileName()});
    if (!process.waitForStarted(10000) || !answersOn(port) || process.state() != QProcess::Running)
      return why = QStringLiteral("sshd did not start: ") + QString::fromUtf8(process.readAll()), false;
    return true;
  }
  QString hostKeyFingerprint() const {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
                                                    hostKey() + QStringLiteral(".pub")});
    p.waitForFinished(10000);
    const QList<QByteArray> parts = p.readAll().split(' ');
    return parts.size() > 1 ? QString::fromLatin1(parts[1]) : QString();
  }
  void stop() {
    if (process.state() != QProcess::NotRunning) {
      process.terminate();
      if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
      }
    }
  }
  ~SftpServer() { stop(); }
};

}  // namespace skylark::testing
