// A Dovecot of a test's own, with a configuration made for the case: the folders every user's
// mailbox starts with, with or without SPECIAL-USE flags, on a port of its own below the test
// servers' base. The test servers' users and passwords; plain IMAP, no TLS.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include "support/TestServers.h"
#include "support/WaitFor.h"

namespace skylark::testing {

class OwnDovecot {
 public:
  struct Box {
    QString name;
    QString specialUse;  // "" for none, else "Sent", "Trash"...
  };
  // `slot` picks the port: the test servers' base + 40 + slot (0..9).
  OwnDovecot(int slot, const QList<Box>& boxes) {
    port = qEnvironmentVariableIntValue("SKYLARK_TEST_PORT_BASE") + 40 + slot;
    const QString users = qEnvironmentVariable("SKYLARK_TEST_SERVERS_DIR") + QStringLiteral("/users");
    if (!dir.isValid() || port <= 40 || !QFile::exists(users)) return;
    const QString root = dir.filePath(QStringLiteral("mail"));
    QDir().mkpath(root);
    QDir().mkpath(dir.filePath(QStringLiteral("run")));
    QDir().mkpath(dir.filePath(QStringLiteral("state")));
    give(dir.path());
    give(root);
    conf = dir.filePath(QStringLiteral("dovecot.conf"));
    QString text = QStringLiteral(
                       "instance_name = skylark-own-%1\nprotocols = imap\nlisten = 127.0.0.1\nbase_dir = %2/run\n"
                       "state_dir = %2/state\nlog_path = %2/log\ninfo_log_path = %2/log\ndefault_login_user = dovenull\n"
                       "default_internal_user = dovecot\nfirst_valid_uid = 1\nfirst_valid_gid = 1\n"
                       "disable_plaintext_auth = no\nauth_mechanisms = plain login\nauth_failure_delay = 0\nssl = no\n"
                       "mail_location = maildir:%3/%n/Maildir:LAYOUT=fs:INBOX=%3/%n/Maildir/INBOX\nmail_fsync = never\n"
                       "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN %4\n}\n"
                       "userdb {\n  driver = static\n  args = uid=dovecot gid=dovecot home=%3/%n\n}\n"
                       "namespace inbox {\n  inbox = yes\n  prefix =\n  separator = /\n")
                       .arg(port)
                       .arg(dir.path(), root, users);
    for (const Box& b : boxes) {
      text += QStringLiteral("  mailbox \"%1\" {\n    auto = subscribe\n").arg(b.name);
      if (!b.specialUse.isEmpty()) text += QStringLiteral("    special_use = \\%1\n").arg(b.specialUse);
      text += QStringLiteral("  }\n");
    }
    text += QStringLiteral(
                "}\nservice imap-login {\n  inet_listener imap {\n    port = %1\n  }\n  inet_listener imaps {\n    port = 0\n  }\n}\n"
                "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
                "service submission-login {\n  inet_listener submission {\n    port = 0\n  }\n}\n")
                .arg(port);
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0) return;
    f.close();
    QProcess p;
    p.start(QStringLiteral("/usr/sbin/dovecot"), {QStringLiteral("-c"), conf});
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return;
    started = true;
    up = waitFor([this] {
      QTcpSocket s;
      s.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
      return s.waitForConnected(500);
    });
  }
  ~OwnDovecot() {
    if (!started) return;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/doveadm"), {QStringLiteral("-c"), conf, QStringLiteral("stop")});
    p.waitForFinished(20000);
  }
  bool doveadm(const QStringList& args) const {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/doveadm"), QStringList{QStringLiteral("-c"), conf} + args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  QTemporaryDir dir;
  QString conf;
  int port = 0;
  bool started = false, up = false;

 private:
  static void give(const QString& path) {
    if (const passwd* pw = getpwnam("dovecot")) (void)!chown(path.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup);
  }
};

}  // namespace skylark::testing
