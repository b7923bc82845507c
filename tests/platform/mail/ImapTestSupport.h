// Helpers of the IMAP session tests: a session set up for a test user, small messages, and
// server-side actions (kicking a user's sessions) through the test Dovecot's own tools.
#pragma once

#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/TlsVerifier.h"
#include "support/TestServers.h"

#include <QProcess>
#include <memory>

namespace skylark::testing {

inline std::unique_ptr<MCOIMAPSession> imapSession(int userIndex, int port = 0, int connectionType = 1,
                                                   int authType = 0) {
  const TestServers& s = TestServers::get();
  TlsVerifier::setAdditionalCaFile(s.caFile);
  auto session = std::make_unique<MCOIMAPSession>();
  session->setHostname(s.host);
  session->setPort(unsigned(port ? port : s.imap));
  session->setConnectionType(connectionType);
  session->setAuthType(authType);
  session->setTimeout(20);
  const QString user = TestServers::userAt(userIndex);
  session->setUsername(user);
  session->setPassword(TestServers::passwordFor(user));
  return session;
}

// A small message with CRLF line ends; extra header lines go before the body.
inline QByteArray imapTestMessage(const QString& subject, const QByteArray& extraHeaders = {},
                                  const QByteArray& body = "Hello.\r\n") {
  return "From: Sender <sender@example.org>\r\nTo: Someone <someone@example.org>\r\n"
         "Date: Mon, 3 Jun 2024 10:00:00 +0200\r\nSubject: " +
         subject.toUtf8() + "\r\nMessage-ID: <" + subject.toUtf8().toHex() + "@example.org>\r\n" + extraHeaders +
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

// Ends every session of the user on the instance ("main" or "trim"), as an administrator would.
inline bool kickImapUser(const QString& instance, const QString& user) {
  const QString conf = qEnvironmentVariable("SKYLARK_TEST_SERVERS_DIR") + QStringLiteral("/dovecot/") + instance +
                       QStringLiteral("/dovecot.conf");
  QProcess p;
  p.start(QStringLiteral("/usr/bin/doveadm"), {QStringLiteral("-c"), conf, QStringLiteral("kick"), user});
  return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace skylark::testing
