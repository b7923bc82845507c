// Matching typed text against the address book.
#include "shared/extension_data/ExtensionSuggestions.h"

#include <algorithm>

namespace skylark {

ExtensionSuggestions::ExtensionSuggestions(const ExtensionReaders::AddressBook& book) {
  entries_.reserve(book.addresses.size());
  for (const ExtensionAddress& a : book.addresses)
    entries_.append({a, a.mail.toLower(), a.firstName.toLower(), a.lastName.toLower(), a.fullName().toLower(),
                     a.company.toLower(), a.nickname.toLower()});
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& x, const Entry& y) { return x.address.rank > y.address.rank; });
  for (const ExtensionGroup& g : book.groups)
    if (!g.addresses.isEmpty()) groups_.append({g, g.name.toLower()});
}

QList<ExtensionSuggestions::Suggestion> ExtensionSuggestions::match(const QString& text, qsizetype limit) const {
  QList<Suggestion> out;
  const QString q = text.toLower();
  if (q.isEmpty() || limit <= 0) return out;
  const auto starts = [&q](const QString& field) { return !field.isEmpty() && field.startsWith(q); };
  for (const Entry& e : entries_) {
    if ((!e.mail.isEmpty() && e.mail.contains(q)) || starts(e.first) || starts(e.last) || starts(e.full) ||
        starts(e.company) || starts(e.nickname)) {
      out.append(e.address);
      if (out.size() == limit) return out;
    }
  }
  for (const Group& g : groups_) {
    if (starts(g.name)) {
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
