// The recipients of one address field as entries: what typed, pasted and dropped text becomes.
// Text is split into lines before it is parsed, so no line break (nor any other control character)
// reaches an entry, and a mailbox must be a plain addr-spec: an entry that fails keeps its text and
// is counted as invalid, so the user sees it and Send refuses it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "platform/mail/MCOAddress.h"

namespace skylark {

// A group of the address store as a field sees it: its stored id, name and members in the
// group's own order.
struct RecipientGroup {
  QString idx, name;
  QList<MCOAddress> members;
  bool operator==(const RecipientGroup&) const = default;
};

// The stored group a group text names (by name, a group made in the program); none when unknown.
using GroupLookup = std::function<std::optional<RecipientGroup>(const QString& name)>;

struct RecipientEntry {
  QString name;  // as given, case kept, control characters gone; a group's name
  QString mail;  // lower case; empty for an invalid entry and a group
  QString text;  // an invalid entry's text as shown (control characters gone)
  bool invalid = false;
  QString group;              // a group token's stored id; empty for an address
  QList<MCOAddress> members;  // a group's members, in the group's order

  bool isGroup() const { return !group.isEmpty(); }
  static RecipientEntry ofAddress(QString name, QString mail) {
    RecipientEntry e;
    e.name = std::move(name);
    e.mail = std::move(mail);
    return e;
  }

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
  // A line ";;Name;a;b;;" is a group text: its members as entries, then the group, which is the
  // stored group of that name when `groups` knows one (its new members added), else a new one.
  static QList<RecipientEntry> parse(const QString& text, const GroupLookup& groups = {});
  // What text left in a field becomes when the field is left: its entries (none for blank text).
  static QList<RecipientEntry> autoTokenize(const QString& text, const GroupLookup& groups = {}) { return parse(text, groups); }
  static RecipientGroup groupOf(const RecipientEntry& entry) { return {entry.group, entry.name, entry.members}; }
  // The entries with the first token of group `idx` replaced by its members, in the group's own
  // order, and every other token of that group gone; unchanged when no token is that group.
  static QList<RecipientEntry> explode(const QList<RecipientEntry>& entries, const QString& idx);
  // local@domain: no white space or control characters, a domain with a dot or an address literal.
  static bool isAddrSpec(const QString& mail);
  // The entries as an RFC 5322 list, names quoted as needed; invalid entries as their text, and
  // groups as their group texts, each on a line of its own.
  static QString rfc5322Text(const QList<RecipientEntry>& entries);

  const QList<RecipientEntry>& entries() const { return entries_; }
  void setEntries(QList<RecipientEntry> entries) { entries_ = std::move(entries); }
  void insert(int at, const QList<RecipientEntry>& entries);
  // Removes the entries at the given positions (any order, duplicates ignored).
  void remove(QList<int> positions);
  // Moves the entries at `positions` to stand before `to` (a position of the list as it was).
  void move(QList<int> positions, int to);

  int invalidTokens() const;
  // The recipients: addresses and groups' members, each mail once (first place kept).
  QList<MCOAddress> addresses() const;
  QStringList invalidTexts() const;

 private:
  QList<RecipientEntry> entries_;
};

}  // namespace skylark
