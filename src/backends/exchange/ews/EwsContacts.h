// The contacts of a mailbox as GetItem gives them: a contact's names and addresses, a distribution
// list's name. Each text is cut at kMaxText and each contact keeps at most kMaxMails addresses.
#pragma once

#include "backends/exchange/ews/EXEnvelope.h"
#include "backends/exchange/ews/EwsTransport.h"
#include "platform/foundation/Error.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace skylark::ews {

struct EXContactItem {
  int kind = 0;  // kExItemContact or kExItemDistributionList
  QString id;
  QString displayName, givenName, surname, company, nickname;
  QStringList mails;  // SMTP addresses only, in the item's order
};

// Per id asked: the item, or the server's code for it ("ErrorItemNotFound": gone).
struct EwsContactOutcome {
  std::optional<EXContactItem> item;
  QString responseCode;
  bool gone() const { return responseCode == QLatin1String("ErrorItemNotFound"); }
};

inline constexpr int kMaxContactMails = 20;
inline constexpr int kMaxContactText = 512;

// GetItem of every property of the items (contacts and lists alike).
EXEnvelope getContactsEnvelope(const QStringList& ids);
// One outcome per id, in answer order; none when the request failed or the answer does not hold
// one message per id. None asked, none sent.
std::optional<QList<EwsContactOutcome>> getContacts(EwsTransport& transport, const QStringList& ids, Error* error);

}  // namespace skylark::ews
