// The people and distribution lists a name resolution finds, and the members a list's expansion
// gives: plain records copied out of the answer, drawn and stored only as plain text.
#pragma once

#include <QList>
#include <QString>

#include "model/AddressModel.h"

namespace skylark::ews {

struct EXResolution {
  bool hasMailbox = false;
  EXMailbox mailbox;
  QString mailboxType;  // "Mailbox", "PublicDL", "PrivateDL", "Contact", … as the server names it
  QString contactName;  // the contact's display name; empty when the answer carried none
  QString accountMail;  // the Exchange account that found it; set by the search that asked

  bool isGroup() const {
    return hasMailbox && (mailboxType == QLatin1String("PublicDL") || mailboxType == QLatin1String("PrivateDL"));
  }
  QString mail() const { return hasMailbox ? mailbox.mail : QString(); }
  QString fullName() const { return contactName.isEmpty() ? mailbox.name : contactName; }
};

// An answer names at most this many entries or members; the rest is not read (a real server
// gives at most 100 resolutions).
inline constexpr qsizetype kMaxResolutions = 500;
inline constexpr qsizetype kMaxExpansion = 5000;

}  // namespace skylark::ews
