// Matching typed text against the address book.
#include "shared/extension_data/ExtensionSuggestions.h"

#include <algorithm>
#include <numeric>

namespace skylark {

// Turns the address book into parallel lists once, in the constructor, and answers each typed text
// from them without changing them. Entry i of the addresses, mail starts, first letters and names
// belongs to the same address, so one loop fills them together. `match` takes mail hits from a
// search over the joined mails and name hits from its walk over the addresses, then turns to the
// groups.
ExtensionSuggestions::ExtensionSuggestions(const ExtensionReaders::AddressBook& book) {
  QList<qsizetype> order(book.addresses.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so addresses of equal rank keep the book's order.
  std::stable_sort(order.begin(), order.end(),
                   [&](qsizetype x, qsizetype y) { return book.addresses[x].rank > book.addresses[y].rank; });
  addresses_.reserve(order.size());
  mailStart_.reserve(order.size() + 1);
  firsts_.reserve(order.size());
  names_.reserve(order.size());
  for (const qsizetype i : order) {
    const ExtensionAddress& a = book.addresses[i];
    addresses_.append(a);
    mailStart_.append(mailText_.size());
    // A line feed inside a mail would end it early: it reads as a blank.
    mailText_ += a.mail.toLower().replace(u'\n', u' ');
    mailText_ += u'\n';
    std::array<QString, kNames> names{a.firstName.toLower(), a.lastName.toLower(), a.fullName().toLower(),
                                      a.company.toLower(), a.nickname.toLower()};
    std::array<char16_t, kNames> firsts{};
    for (int n = 0; n < kNames; ++n) firsts[n] = names[n].isEmpty() ? u'\0' : names[n].at(0).unicode();
    firsts_.append(firsts);
    names_.append(std::move(names));
  }
  mailStart_.append(mailText_.size());
  for (const ExtensionGroup& g : book.groups)
    if (!g.addresses.isEmpty()) groups_.append({g, g.name.toLower()});
}

QList<ExtensionSuggestions::Suggestion> ExtensionSuggestions::match(const QString& text, qsizetype limit) const {
  QList<Suggestion> out;
  const QString q = text.toLower();
  // `at(0)` below needs a character, so the empty text has to leave here.
  if (q.isEmpty() || limit <= 0) return out;
  const char16_t head = q.at(0).unicode();
  const qsizetype count = addresses_.size();
  // The next address at or after `from` whose mail holds the text (count when none does).
  const bool mailsCanHold = !q.contains(u'\n');
  const auto nextMail = [&](qsizetype from) -> qsizetype {
    // A line feed in the text could match only across the end of a mail; such a text is compared
    // with the names alone.
    if (!mailsCanHold || from >= count) return count;
    const qsizetype at = mailText_.indexOf(q, mailStart_[from]);
    if (at < 0) return count;
    // The hit belongs to the last mail starting at or before it. For "a@x" and "bo@x" the starts
    // are 0, 4 and 9; a hit at 6 makes upper_bound give 2, so the address is 1.
    return qsizetype(std::upper_bound(mailStart_.cbegin(), mailStart_.cend(), at) - mailStart_.cbegin()) - 1;
  };
  qsizetype mail = nextMail(0);
  for (qsizetype i = 0; i < count; ++i) {
    bool found = i == mail;
    // Searching on from the next address's start lists a mail that holds the text twice only once.
    if (found) mail = nextMail(i + 1);
    for (int n = 0; !found && n < kNames; ++n) found = firsts_[i][n] == head && names_[i][n].startsWith(q);
    if (!found) continue;
    out.append(addresses_[i]);
    if (out.size() == limit) return out;
  }
  for (const Group& g : groups_) {
    if (!g.name.isEmpty() && g.name.startsWith(q)) {
      out.append(g.group);
      if (out.size() == limit) return out;
    }
  }
  return out;
}

QString ExtensionSuggestions::rowText(const Suggestion& suggestion) {
  if (const auto* a = std::get_if<ExtensionAddress>(&suggestion))
    return a->rank > 0 ? a->prettyprint() + QStringLiteral("(%1)").arg(a->rank) : a->prettyprint();
  return std::get<ExtensionGroup>(suggestion).prettyprint();
}

}  // namespace skylark
