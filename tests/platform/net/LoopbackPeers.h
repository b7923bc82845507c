// Loopback peers of the proxy tests: Debian's squid with a configuration of the test's own (Basic
// proxy sign-in over a password file written here, CONNECT to one port only), and helpers for
// free and accepting ports.
#pragma once

#include "support/WaitFor.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace skylark::http {

inline bool accepting(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// A port nothing listens on at the moment of asking.
inline quint16 freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  if (fd >= 0) ::close(fd);
  return bound ? ntohs(addr.sin_port) : 0;
}

class SquidProxy {
 public:
  ~SquidProxy() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }

  // Listens on loopback; "bob" signs in with `password`; CONNECT goes to `connectPort` only.
  // `names` resolve to 127.0.0.1 at the proxy (and only there).
  bool start(const QString& password, int connectPort, const QStringList& names = {}) {
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("squid"), {QStringLiteral("/usr/sbin")});
    if (exe.isEmpty() || !dir_.isValid()) return false;
    // Squid drops to its own user: the folder is open to it.
    QFile::setPermissions(dir_.path(), QFileDevice::Permissions(0x7777));
    QProcess hash;
    hash.start(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-apr1"), password});
    if (!hash.waitForFinished(10000)) return false;
    QFile passwd(dir_.filePath(QStringLiteral("passwd")));
    if (!passwd.open(QIODevice::WriteOnly)) return false;
    passwd.write("bob:" + hash.readAllStandardOutput().trimmed() + "\n");
    passwd.close();
    QFile hosts(dir_.filePath(QStringLiteral("hosts")));
    if (!hosts.open(QIODevice::WriteOnly)) return false;
    hosts.write(("127.0.0.1 localhost " + names.join(QLatin1Char(' ')) + "\n").toUtf8());
    hosts.close();
    // The port is free when asked, but another test may take it before squid binds it: squid then
    // ends at once, and it is started again on another.
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = freePort();
      QFile conf(dir_.filePath(QStringLiteral("squid.conf")));
      if (!conf.open(QIODevice::WriteOnly)) return false;
      conf.write(QStringLiteral("http_port 127.0.0.1:%1\npid_filename %2/squid.pid\ncache_log %2/cache.log\naccess_log %2/access.log squid\n"
                                "coredump_dir %2\ncache deny all\nshutdown_lifetime 0 seconds\nhosts_file %2/hosts\n"
                                "auth_param basic program /usr/lib/squid/basic_ncsa_auth %2/passwd\nauth_param basic realm test\n"
                                "acl authed proxy_auth REQUIRED\nacl test_ports port %3\nacl CONNECT method CONNECT\n"
                                "http_access deny CONNECT !test_ports\nhttp_access allow authed\nhttp_access deny all\n")
                     .arg(port_)
                     .arg(dir_.path())
                     .arg(connectPort)
                     .toUtf8());
      conf.close();
      process_.setProcessChannelMode(QProcess::MergedChannels);
      process_.start(exe, {QStringLiteral("-N"), QStringLiteral("-f"), conf.fileName()});
      if (!process_.waitForStarted(10000)) return false;
      skylark::testing::waitFor([&] { return accepting(port_) || process_.waitForFinished(0); },
                                std::chrono::seconds(60));
      if (accepting(port_)) return true;
      process_.kill();
      process_.waitForFinished(5000);
    }
    return false;
  }
  quint16 port() const { return port_; }
  // "http://bob:<password>@127.0.0.1:<port>"
  QString url(const QString& password) const { return QStringLiteral("http://bob:%1@127.0.0.1:%2").arg(password).arg(port_); }
  // squid writes a tunnel's line once it is closed.
  QStringList access() const {
    QFile f(dir_.filePath(QStringLiteral("access.log")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 private:
  QTemporaryDir dir_;
  QProcess process_;
  quint16 port_ = 0;
};

}  // namespace skylark::http
