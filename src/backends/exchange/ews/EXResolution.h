// The people and distribution lists a name resolution finds, and the members a list's expansion
// gives: plain records copied out of the answer, drawn and stored only as plain text.
#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "model/AddressModel.h"

namespace skylark::ews {

// A match's contact data, as the directory sent it.
struct EXContact {
  QString displayname, givenname, surname, source;
};

struct EXResolution {
  bool isGroup = false;  // a public distribution list; a private one is a single address
  std::optional<EXMailbox> mailbox;
  std::optional<EXContact> contact;
  QString accountMail;  // the Exchange account that found it; set by the search that asked, never by the reader

  // Only a mailbox of type PublicDL, in any case, makes the match a group.
  void checkGroup() { isGroup = mailbox && mailbox->type.toLower() == QLatin1String("publicdl"); }
  QString mail() const { return mailbox ? mailbox->mail : QString(); }
  // The contact's display name when it has one, else the mailbox's name (possibly empty).
  QString fullName() const {
    if (contact && !contact->displayname.isEmpty()) return contact->displayname;
    return mailbox ? mailbox->name : QString();
  }
};

// An answer names at most this many entries or members; the rest is not read (a real server
// gives at most 100 resolutions).
inline constexpr qsizetype kMaxResolutions = 500;
inline constexpr qsizetype kMaxExpansion = 5000;

}  // namespace skylark::ews
