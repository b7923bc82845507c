// The compose companion's recipients over the exchange folder's address book: what typed or
// pasted text becomes (split at every separator, "Name <mail>" read as a mailbox, a known address
// found whatever its letter case, so it keeps its names), the suggestions for a typed text, and
// the mails a list of recipients sends to.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

#include "shared/extension_data/ExtensionReaders.h"
#include "shared/extension_data/ExtensionSuggestions.h"

namespace skylark {

struct ComposeRecipient {
  // An address (known or new) or a group of the book; text that is no address stays as typed.
  std::variant<ExtensionAddress, ExtensionGroup> record;
  QString invalidText;
  bool invalid() const { return !invalidText.isEmpty(); }
  QString label() const;
};

class ComposeRecipients {
 public:
  explicit ComposeRecipients(const ExtensionReaders::AddressBook& book);

  // Every recipient a text holds, in order.
  QList<ComposeRecipient> fromText(const QString& text) const;
  QList<ExtensionSuggestions::Suggestion> suggest(const QString& text) const { return suggestions_.match(text); }
  // The mails the recipients send to: addresses and the groups' members, each once (letter case
  // ignored, first place kept); invalid entries have none.
  static QStringList mails(const QList<ComposeRecipient>& recipients);

 private:
  ExtensionSuggestions suggestions_;
  QHash<QString, ExtensionAddress> known_;  // by lower-cased mail; the first of a mail kept
};

}  // namespace skylark
