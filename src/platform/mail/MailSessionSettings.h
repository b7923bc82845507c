// The settings every protocol session stores (they only store: the next connection uses them),
// shared by the IMAP, POP and SMTP sessions.
#pragma once

#include "platform/mail/MailAuthType.h"
#include "platform/mail/MailStream.h"

#include <QString>

namespace skylark {

class MailSessionSettings {
 public:
  void setHostname(const QString& host) { hostname_ = host; }
  const QString& hostname() const { return hostname_; }
  void setPort(unsigned port) { port_ = port; }
  unsigned port() const { return port_; }
  void setUsername(const QString& user) { username_ = user; }
  const QString& username() const { return username_; }
  void setPassword(const QString& password) { password_ = password; }
  const QString& password() const { return password_; }
  void setOAuth2Token(const QString& token) { oauth2Token_ = token; }
  const QString& OAuth2Token() const { return oauth2Token_; }
  // MailAuthType bits: 0 the best the server offers, 1 CRAM-MD5, 2 PLAIN, 16 LOGIN, 256 XOAUTH2.
  void setAuthType(int type) { authType_ = type; }
  int authType() const { return authType_; }
  // 1 clear, 2 STARTTLS (an error when the server lacks it), 4 TLS.
  void setConnectionType(int type) { connectionType_ = type; }
  int connectionType() const { return connectionType_; }
  void setTimeout(int seconds) { timeout_ = seconds; }
  int timeout() const { return timeout_; }
  // false accepts an invalid certificate; on by default.
  void setCheckCertificate(bool check) { checkCertificate_ = check; }
  bool isCheckCertificateEnabled() const { return checkCertificate_; }
  // Tests put the read time-out and the stall window in milliseconds, so that a slow server's
  // case ends in moments; 0 keeps the time-out in seconds and the program's window. The wait for
  // a message's final reply likewise (0: the program's 10 minutes), and POP's QUIT after
  // deletions (0: the program's 2 minutes).
  void setTimeLimitsForTesting(int readTimeoutMs, int stallWindowMs, int finalReplyWaitMs = 0, int quitAfterDeletionsWaitMs = 0) {
    readTimeoutMs_ = readTimeoutMs;
    stallWindowMs_ = stallWindowMs > 0 ? stallWindowMs : kMailStallWindowMs;
    finalReplyWaitMs_ = finalReplyWaitMs > 0 ? finalReplyWaitMs : kMailFinalReplyWaitMs;
    quitWaitMs_ = quitAfterDeletionsWaitMs > 0 ? quitAfterDeletionsWaitMs : kMailQuitAfterDeletionsWaitMs;
  }
  int finalReplyWaitMs() const { return finalReplyWaitMs_; }

 protected:
  explicit MailSessionSettings(unsigned defaultPort) : port_(defaultPort) {}
  MailEndpoint endpoint() const {
    return {hostname_, port_, connectionType_, timeout_, checkCertificate_, readTimeoutMs_, stallWindowMs_};
  }

  QString hostname_;
  unsigned port_;
  QString username_, password_, oauth2Token_;
  int authType_ = MailAuthTypeAuto;
  int connectionType_ = 1;
  int timeout_ = 30;
  bool checkCertificate_ = true;
  int readTimeoutMs_ = 0;
  int stallWindowMs_ = kMailStallWindowMs;
  int finalReplyWaitMs_ = kMailFinalReplyWaitMs;
  int quitWaitMs_ = kMailQuitAfterDeletionsWaitMs;
};

}  // namespace skylark
