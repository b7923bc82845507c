// An SMTP session over libetpan: settings that only store, synchronous check and send that
// connect and log in by themselves, progress, and a cancel that works from another thread.
#pragma once

#include "platform/mail/MailSessionSettings.h"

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

class SMTPSession : public MailSessionSettings {
 public:
  SMTPSession();
  ~SMTPSession();
  SMTPSession(const SMTPSession&) = delete;
  SMTPSession& operator=(const SMTPSession&) = delete;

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
  // The commit point of the next sends: called on the sending thread just before the write that
  // completes the data's terminator. False keeps the terminator back, drops the link (the server
  // discards the data) and the send answers MailErrorCommitRefused. Once it answered true, a send
  // that gets no answer to the terminator (a broken link, a time-out, a cancel) answers
  // MailErrorOutcomeUnknown: the server may have the message. Without a gate the errors stay as
  // they were (MailErrorConnection, MailErrorCancelled ...).
  void setCommitGate(std::function<bool()> gate) { commitGate_ = std::move(gate); }
  // The largest message the server said it takes (EHLO SIZE) at the last connection; 0 unknown.
  uint64_t maxMessageSize() const;
  void disconnect();
  bool isDisconnected() const;

 private:
  Error connectIfNeeded();
  Error handshake();
  Error login();
  Error transact(const QString& from, const QStringList& recipients, const QByteArray& data,
                 const SMTPProgressCallback& progress);
  Error replyError(int fallbackCode, int etpanCode);
  QString serverReply() const;
  int resetTransaction();  // RSET within a budget of its own
  void drop();

  bool authenticationDisabled_ = false;
  std::function<bool()> commitGate_;
  std::shared_ptr<MailStream> link_;
  mailsmtp* smtp_ = nullptr;
};

}  // namespace skylark
