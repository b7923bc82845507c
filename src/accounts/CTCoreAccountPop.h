// One connection to a POP3 account's incoming server over the mail layer's session: the check,
// the listing by unique id, fetching by number, and deletion series that are all or nothing.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

#include "accounts/CTCoreAccountBase.h"
#include "platform/mail/ConnectionLogger.h"
#include "platform/mail/MCOIndexSet.h"
#include "platform/mail/POPSession.h"

namespace skylark {

class CTCoreAccountPop : public CTCoreAccountBase {
 public:
  CTCoreAccountPop();
  ~CTCoreAccountPop() override;

  void InitSession() override;
  void InitStorage(const ProviderPtr& provider) override;
  bool isDisconnected() const override;
  Error checkAccount() override;
  void disconnect() override;
  QString currentSelectedFolder() const override { return QStringLiteral("Inbox"); }
  POPSession* session() const { return session_.get(); }
  QString sessionDesc() const;
  void setConnectionLogger(ConnectionLogger logger);

  std::optional<QList<POPMessageInfo>> fetchMessages(Error* err);
  std::optional<QByteArray> fetchHeaderWithIndex(unsigned index, Error* err);
  std::optional<QByteArray> fetchMessageWithIndex(unsigned index, Error* err);
  // Numbers of the listing made in this same session; after a reconnect (the server numbers
  // anew) they are refused unsent. Every number is marked, then QUIT makes them final; when one
  // is refused the session ends without QUIT, so none of the series is deleted; a QUIT the
  // server refuses is the answer too (nothing was deleted then), and one left unanswered for
  // two minutes leaves the series unknown (MailErrorOutcomeUnknown): the next listing says.
  Error deleteMessagesWithIndexes(const MCOIndexSet& indexes);
  // By unique id: lists again in the session that deletes, so the numbers always match.
  // Unique ids no longer on the server are passed over.
  Error deleteMessagesWithUids(const QStringList& uids);

 private:
  bool ready(Error* err) const;
  std::unique_ptr<POPSession> session_;
  Error refusal_;
  quint64 listedIn_ = 0;  // the session's connection number at the last listing; 0 for none
};

}  // namespace skylark
