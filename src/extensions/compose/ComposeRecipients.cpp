// Text into recipients, and recipients into mails.
#include "ComposeRecipients.h"

#include <QSet>

#include "platform/mail/RecipientList.h"

namespace skylark {

QString ComposeRecipient::label() const {
  // Has to come first, because an invalid recipient still holds a default-made address in its
  // record.
  if (invalid()) return invalidText;
  if (const auto* a = std::get_if<ExtensionAddress>(&record)) return a->prettyprint();
  return std::get<ExtensionGroup>(record).prettyprint();
}

ComposeRecipients::ComposeRecipients(const ExtensionReaders::AddressBook& book) : suggestions_(book) {
  known_.reserve(book.addresses.size());
  for (const ExtensionAddress& a : book.addresses) {
    // fromText() looks addresses up by the same lower-cased key; the two must stay alike or known
    // addresses are no longer found.
    const QString key = a.mail.toLower();
    if (!key.isEmpty() && !known_.contains(key)) known_.insert(key, a);
  }
}

QList<ComposeRecipient> ComposeRecipients::fromText(const QString& text) const {
  QList<ComposeRecipient> out;
  for (const RecipientEntry& e : RecipientList::parse(text)) {
    ComposeRecipient r;
    if (e.invalid) {
      r.invalidText = e.text;
    } else if (e.isGroup()) {
      // A group text ("Team: a@x, b@y;") sends to its members; it is no group of the book.
      ExtensionGroup g;
      g.name = e.name;
      for (const MCOAddress& m : e.members) {
        ExtensionAddress a;
        a.mail = m.mailbox();
        // Typed text gives one undivided name, so all of it goes into firstName.
        a.firstName = m.displayName();
        g.addresses.append(a);
      }
      r.record = g;
    } else if (const auto it = known_.constFind(e.mail.toLower()); it != known_.cend()) {
      r.record = *it;
    } else {
      ExtensionAddress a;
      a.mail = e.mail;
      a.firstName = e.name;
      r.record = a;
    }
    out.append(r);
  }
  return out;
}

QStringList ComposeRecipients::mails(const QList<ComposeRecipient>& recipients) {
  QStringList out;
  QSet<QString> seen;
  const auto add = [&](const QString& mail) {
    if (!mail.isEmpty() && !seen.contains(mail.toLower())) {
      seen.insert(mail.toLower());
      out.append(mail);
    }
  };
  for (const ComposeRecipient& r : recipients) {
    if (r.invalid()) continue;
    if (const auto* a = std::get_if<ExtensionAddress>(&r.record)) add(a->mail);
    else
      for (const ExtensionAddress& m : std::get<ExtensionGroup>(r.record).addresses) add(m.mail);
  }
  return out;
}

}  // namespace skylark
