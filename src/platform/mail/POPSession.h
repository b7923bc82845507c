// A POP3 session over libetpan: settings that only store, and synchronous operations that
// connect and log in by themselves. Used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

#include "platform/foundation/Error.h"
#include "platform/mail/ConnectionLogger.h"
#include "platform/mail/MCOMessageHeader.h"

struct mailpop3;

namespace skylark {

class MailStream;

// One message of the maildrop as this session lists it. The index is valid only within the
// session that listed it: after a disconnect the server numbers its messages anew.
struct POPMessageInfo {
  unsigned index = 0;  // from 1
  QString uid;         // the UIDL text
  unsigned size = 0;   // bytes
};

class POPSession {
 public:
  POPSession();
  ~POPSession();  // ends the session with QUIT, so marked deletions become final
  POPSession(const POPSession&) = delete;
  POPSession& operator=(const POPSession&) = delete;

  void setHostname(const QString& host) { hostname_ = host; }
  const QString& hostname() const { return hostname_; }
  void setPort(unsigned port) { port_ = port; }
  unsigned port() const { return port_; }
  void setUsername(const QString& user) { username_ = user; }
  const QString& username() const { return username_; }
  void setPassword(const QString& password) { password_ = password; }
  const QString& password() const { return password_; }
  // 0 the best the server offers, 1 CRAM-MD5, 2 PLAIN, 16 LOGIN (other SASL bits by name).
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
  void setConnectionLogger(ConnectionLogger logger);

  Error checkAccount();
  Error fetchMessages(QList<POPMessageInfo>* messages);
  // TOP n 0: the header only, as raw bytes and, when asked, read into a header record.
  Error fetchHeader(unsigned index, QByteArray* rawHeader, std::shared_ptr<MCOMessageHeader>* header = nullptr);
  Error fetchMessage(unsigned index, QByteArray* data);
  // Marks for deletion; final only when the session ends with QUIT (disconnect). A refused DELE
  // keeps the session and the marks made before it.
  Error deleteMessage(unsigned index);
  void disconnect();
  bool isDisconnected() const;

 private:
  Error connectIfNeeded();
  Error login();
  Error failed(int fallbackCode, int etpanCode);
  void drop();

  QString hostname_;
  unsigned port_ = 110;
  QString username_;
  QString password_;
  int authType_ = 0;
  int connectionType_ = 1;
  int timeout_ = 30;
  bool checkCertificate_ = true;
  std::shared_ptr<MailStream> link_;
  mailpop3* pop3_ = nullptr;
};

}  // namespace skylark
