// Recipient suggestions: the matching rules as one table, ranks first and groups after, and the
// limit of fifty rows however large the book.
#include "shared/extension_data/ExtensionSuggestions.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

// Builds small address books in memory, runs queries through ExtensionSuggestions and compares the
// results. One test turns each suggestion into its row text, so matching, order and formatting are
// checked together; the other reads the ranks straight from the returned entries of a large book.
ExtensionAddress address(const char* mail, const char* first, const char* last, qint64 rank = 0, const char* company = "",
                         const char* nickname = "") {
  ExtensionAddress a;
  a.mail = QString::fromUtf8(mail);
  a.firstName = QString::fromUtf8(first);
  a.lastName = QString::fromUtf8(last);
  a.company = QString::fromUtf8(company);
  a.nickname = QString::fromUtf8(nickname);
  a.rank = rank;
  return a;
}

// Keeps the order of the matches, so comparing the lists also checks the ranking.
QStringList texts(const QList<ExtensionSuggestions::Suggestion>& list) {
  QStringList out;
  for (const auto& s : list) out << ExtensionSuggestions::rowText(s);
  return out;
}

TEST(ExtensionSuggestions, MatchingTable) {
  ExtensionReaders::AddressBook book;
  // Ann stands before Carl in the book but has the lower rank, so the "ann" case passes only if
  // rank decides: Carl (5), then Ann (3). Dee's rank of 0 shows no number in her row, and the
  // entry without a mail shows no angle brackets.
  book.addresses = {address("ann@example.org", "Ann", "Lee", 3), address("bob@work.example", "Bob", "Ärger", 12, "Acme"),
                    address("carl@example.org", "Carl", "Annis", 5), address("dee@example.org", "", "", 0, "", "Dee-Dee"),
                    address("", "Nomail", "")};
  ExtensionGroup team;
  team.name = QStringLiteral("Annual party");
  // One member, hence the "(1)" after the group's name, where an address shows its rank.
  team.addresses = {book.addresses[0]};
  ExtensionGroup empty;
  empty.name = QStringLiteral("Annex");
  book.groups = {team, empty};
  const ExtensionSuggestions s(book);
  struct Case {
    const char* query;
    QStringList expected;
  } const cases[] = {
      {"ann", {"Carl Annis <carl@example.org>(5)", "Ann Lee <ann@example.org>(3)", "Annual party (1)"}},
      {"ANN LEE", {"Ann Lee <ann@example.org>(3)"}},
      {"work.ex", {"Bob Ärger <bob@work.example>(12)"}},
      {"är", {"Bob Ärger <bob@work.example>(12)"}},
      {"acme", {"Bob Ärger <bob@work.example>(12)"}},
      {"dee-", {"<dee@example.org>"}},
      {"nis", {}},  // a last name begins with the text, not contains it
      {"nomail", {"Nomail"}},
      {"", {}},
      {"annex", {}},  // a group without addresses is not offered
  };
  for (const Case& c : cases) EXPECT_EQ(texts(s.match(QString::fromUtf8(c.query))), c.expected) << c.query;
}

TEST(ExtensionSuggestions, AtMostFiftyOfTheHighestRanks) {
  ExtensionReaders::AddressBook book;
  // Ranks repeat every 1000 entries, so 100000 / 1000 = 100 addresses share the top rank 999. That
  // is more than the limit, so both the first and the last row must have it.
  for (int i = 0; i < 100000; ++i)
    book.addresses.append(address(qPrintable(QStringLiteral("user%1@example.org").arg(i)), "", "", i % 1000));
  const ExtensionSuggestions s(book);
  const auto found = s.match(QStringLiteral("user"));
  ASSERT_EQ(found.size(), ExtensionSuggestions::kLimit);
  EXPECT_EQ(std::get<ExtensionAddress>(found.first()).rank, 999);
  EXPECT_EQ(std::get<ExtensionAddress>(found.last()).rank, 999);
}

}  // namespace
}  // namespace skylark
