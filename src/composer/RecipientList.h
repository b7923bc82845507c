// The recipients of one address field as entries: what typed, pasted and dropped text becomes.
// Text is split into lines before it is parsed, so no line break (nor any other control character)
// reaches an entry, and a mailbox must be a plain addr-spec: an entry that fails keeps its text and
// is counted as invalid, so the user sees it and Send refuses it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/mail/MCOAddress.h"

namespace skylark {

struct RecipientEntry {
  QString name;  // as given, case kept, control characters gone
  QString mail;  // lower case; empty for an invalid entry
  QString text;  // an invalid entry's text as shown (control characters gone)
  bool invalid = false;

  MCOAddress address() const { return MCOAddress::addressWithDisplayName(name, mail); }
  // What the token reads and what editing it gives back: "Name <mail>", the mail, or the text.
  QString editText() const;
  QString label() const { return invalid ? text : (name.isEmpty() ? mail : name); }
  bool operator==(const RecipientEntry&) const = default;
};

class RecipientList {
 public:
  // Most entries one text gives; the rest is dropped.
  static constexpr int kMaxEntries = 10000;

  // Every entry of a text: lines, then ";", TAB and "," outside quotes, brackets and comments.
  static QList<RecipientEntry> parse(const QString& text);
  // What text left in a field becomes when the field is left: its entries (none for blank text).
  static QList<RecipientEntry> autoTokenize(const QString& text) { return parse(text); }
  // local@domain: no white space or control characters, a domain with a dot or an address literal.
  static bool isAddrSpec(const QString& mail);
  // The entries as an RFC 5322 list, names quoted as needed; invalid entries as their text.
  static QString rfc5322Text(const QList<RecipientEntry>& entries);

  const QList<RecipientEntry>& entries() const { return entries_; }
  void setEntries(QList<RecipientEntry> entries) { entries_ = std::move(entries); }
  void insert(int at, const QList<RecipientEntry>& entries);
  // Removes the entries at the given positions (any order, duplicates ignored).
  void remove(QList<int> positions);
  // Moves the entries at `positions` to stand before `to` (a position of the list as it was).
  void move(QList<int> positions, int to);

  int invalidTokens() const;
  QList<MCOAddress> addresses() const;
  QStringList invalidTexts() const;

 private:
  QList<RecipientEntry> entries_;
};

}  // namespace skylark
