// An SMTP session over libetpan: settings that only store, synchronous check and send that
// connect and log in by themselves, progress, and a cancel that works from another thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/Error.h"
#include "platform/mail/ConnectionLogger.h"
#include "platform/mail/MCOAddress.h"

struct mailsmtp;

namespace skylark {

class MailStream;
class SMTPSession;

// Upload progress on the sending thread, inside the send: bytes of the message so far, of all.
// The last call of a successful send has current == maximum.
using SMTPProgressCallback = std::function<void(SMTPSession* session, uint32_t current, uint32_t maximum)>;

class SMTPSession {
 public:
  SMTPSession();
  ~SMTPSession();
  SMTPSession(const SMTPSession&) = delete;
  SMTPSession& operator=(const SMTPSession&) = delete;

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
  // 0 the best the server offers, 1 CRAM-MD5, 2 PLAIN, 16 LOGIN, 256 XOAUTH2 (others by SASL name).
  void setAuthType(int type) { authType_ = type; }
  int authType() const { return authType_; }
  // 1 clear, 2 STARTTLS (an error when the server lacks it), 4 TLS.
  void setConnectionType(int type) { connectionType_ = type; }
  int connectionType() const { return connectionType_; }
  void setTimeout(int seconds) { timeout_ = seconds; }
  int timeout() const { return timeout_; }
  void setCheckCertificate(bool check) { checkCertificate_ = check; }
  bool isCheckCertificateEnabled() const { return checkCertificate_; }
  // On: no log-in at all (a server that relays for us without one).
  void setAuthenticationDisabled(bool disabled) { authenticationDisabled_ = disabled; }
  bool isAuthenticationDisabled() const { return authenticationDisabled_; }
  void setConnectionLogger(ConnectionLogger logger);

  // Connects, logs in and has the server accept the sender (MAIL FROM, then RSET).
  Error checkAccount(const MCOAddress& from);
  // The envelope from the message's own header; the top-level Bcc field is not sent.
  Error sendMessage(const QByteArray& data, SMTPProgressCallback progress = {});
  // An explicit envelope (a redirect): the data goes out exactly as given.
  Error sendMessage(const MCOAddress& from, const QList<MCOAddress>& to, const QList<MCOAddress>& cc,
                    const QList<MCOAddress>& bcc, const QByteArray& data, SMTPProgressCallback progress = {});
  // From any thread: the send in progress stops and answers MailErrorCancelled.
  void cancelMessageSending();
  void disconnect();
  bool isDisconnected() const;

 private:
  Error connectIfNeeded();
  Error login();
  Error transact(const QString& from, const QStringList& recipients, const QByteArray& data,
                 const SMTPProgressCallback& progress);
  Error replyError(int fallbackCode, int etpanCode);
  QString serverReply() const;
  void drop();

  QString hostname_;
  unsigned port_ = 25;
  QString username_;
  QString password_;
  QString oauth2Token_;
  int authType_ = 0;
  int connectionType_ = 1;
  int timeout_ = 30;
  bool checkCertificate_ = true;
  bool authenticationDisabled_ = false;
  std::shared_ptr<MailStream> link_;
  mailsmtp* smtp_ = nullptr;
};

}  // namespace skylark
