// One connection to an outgoing server over the mail layer's SMTP session: the account check,
// the two sends (envelope from the header, or explicit for a redirect), upload progress and a
// cancel from another thread. Made afresh for every send, bounce or check; never pooled.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>
#include <memory>

#include "accounts/CTCoreAccountBase.h"
#include "platform/mail/ConnectionLogger.h"
#include "platform/mail/MCOAddress.h"

namespace skylark {

class SMTPSession;
class CTCoreAccountSmtp;

// Upload progress of a send: this connection, bytes so far, bytes in all; on the sending thread.
using SmtpProgress = std::function<void(CTCoreAccountSmtp& connection, uint32_t current, uint32_t maximum)>;

class CTCoreAccountSmtp : public CTCoreAccountBase {
 public:
  CTCoreAccountSmtp();
  ~CTCoreAccountSmtp() override;

  void InitSession() override;
  void InitStorage(const ProviderPtr& provider) override;
  bool isDisconnected() const override;
  Error checkAccount() override;
  void disconnect() override;
  SMTPSession* session() const { return session_.get(); }
  QString sessionDesc() const;
  void setConnectionLogger(ConnectionLogger logger);

  Error sendMessage(const QByteArray& data, SmtpProgress progress = {});
  // The bytes go out unchanged; the envelope is the given sender and the three lists.
  Error sendMessage(const MCOAddress& from, const QList<MCOAddress>& to, const QList<MCOAddress>& cc,
                    const QList<MCOAddress>& bcc, const QByteArray& data, SmtpProgress progress = {});
  // From any thread: the send in progress ends with the cancelled error.
  void cancel();

 private:
  bool ready(Error* err) const;
  std::unique_ptr<SMTPSession> session_;
  Error refusal_;
};

}  // namespace skylark
