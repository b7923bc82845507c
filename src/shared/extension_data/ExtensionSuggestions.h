// Address suggestions for the companions' recipient fields, over the exchange folder's address
// book: the addresses that match a typed text, highest rank first, then the groups that match; at
// most kLimit in all. The fields are lower-cased once, when the book is taken, and kept sorted by
// rank, so a keystroke walks the book once and stops as soon as the limit is reached.
#pragma once

#include <QList>
#include <QString>

#include <array>
#include <variant>

#include "shared/extension_data/ExtensionReaders.h"
#include "shared/extension_data/ExtensionRecords.h"

namespace skylark {

class ExtensionSuggestions {
 public:
  static constexpr qsizetype kLimit = 50;

  using Suggestion = std::variant<ExtensionAddress, ExtensionGroup>;

  explicit ExtensionSuggestions(const ExtensionReaders::AddressBook& book);

  // A match: the address's mail holds the text, or its first name, last name, full name, company
  // or nickname begins with it (letter case ignored); a group with addresses whose name begins
  // with it. An empty text matches nothing.
  QList<Suggestion> match(const QString& text, qsizetype limit = kLimit) const;
  // The text of a suggestion's row: the record's prettyprint, an address's rank after it "(12)".
  static QString rowText(const Suggestion& suggestion);

 private:
  // Kept apart, each in the rank order: the walk touches the mails and the names' first letters
  // (a few bytes an address), and a name itself only when its first letter is the text's.
  static constexpr int kNames = 5;  // first name, last name, full name, company, nickname
  QList<ExtensionAddress> addresses_;
  // The lower-cased mails in one text, each followed by a line feed, and where each begins: a
  // keystroke searches one run of memory instead of a hundred thousand small strings.
  QString mailText_;
  QList<qsizetype> mailStart_;
  QList<std::array<char16_t, kNames>> firsts_;       // their first letters; 0 for an empty one
  QList<std::array<QString, kNames>> names_;         // lower-cased
  struct Group {
    ExtensionGroup group;
    QString name;
  };
  QList<Group> groups_;
};

}  // namespace skylark
