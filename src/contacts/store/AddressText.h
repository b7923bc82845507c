// The store's rules over text, kept apart from its files so they are tested as tables: the
// domain of a mail, completion over a snapshot and the parsing of typed recipients.
#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "contacts/store/AddressSnapshot.h"

namespace skylark {

struct AddressCompletion {
  QList<AddressPtr> addresses;  // highest rank first
  QList<GroupPtr> groups;       // after every address
  bool operator==(const AddressCompletion&) const = default;
};

namespace AddressText {

// At most this many addresses come back: a keystroke never builds a list of tens of thousands.
inline constexpr qsizetype kCompletionLimit = 100;

// The text between the first "@" and the next one (or the end); "" without an "@".
QString domainOfMail(const QString& mail);
// Addresses whose mail contains the trimmed, lower-cased text, or one of whose first name, last
// name, full name, company or nickname begins with it; then the groups with members whose name
// begins with it. Empty for blank text.
AddressCompletion complete(const AddressSnapshot& snapshot, const QString& text, qsizetype limit = kCompletionLimit);
// "Name <mail>": the stored record of the mail in brackets as typed, else a new record; a text
// without brackets always gives a new record. Null for blank text or a refused mail.
AddressPtr parse(const QString& text, const std::function<AddressPtr(const QString& mail)>& stored);

}  // namespace AddressText

}  // namespace skylark
