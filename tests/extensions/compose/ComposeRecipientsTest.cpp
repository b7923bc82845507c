// The compose form's recipients as one table: what a typed text becomes (split at every
// separator, "Name <mail>" read as a mailbox, a known address found whatever its letter case),
// what a typed text suggests (ranks first, groups after), and the mails a list sends to.
#include "ComposeRecipients.h"

#include <gtest/gtest.h>

#include "ComposeTestRecords.h"

namespace skylark {
namespace {

using composetest::address;

ExtensionReaders::AddressBook book() {
  ExtensionReaders::AddressBook b;
  b.addresses = {address("ann@example.org", "Ann", "Lee", 3), address("Carl@Example.org", "Carl", "Annis", 9),
                 address("dee@example.org", "Dee", "", 0)};
  ExtensionGroup team;
  team.idx = QStringLiteral("g1");
  team.name = QStringLiteral("Annual party");
  team.addresses = {b.addresses[0], b.addresses[2]};
  ExtensionGroup empty;
  empty.name = QStringLiteral("Annex");
  b.groups = {team, empty};
  return b;
}

QStringList labels(const QList<ComposeRecipient>& list) {
  QStringList out;
  for (const ComposeRecipient& r : list) out << (r.invalid() ? QStringLiteral("invalid:") + r.invalidText : r.label());
  return out;
}

TEST(ComposeRecipients, TextIntoRecipients) {
  const ComposeRecipients r(book());
  struct Case {
    const char* text;
    QStringList labels;
    QStringList mails;
  } const cases[] = {
      // Every separator splits, not only the first one found.
      {"a@x.org, b@y.org; c@z.org", {"<a@x.org>", "<b@y.org>", "<c@z.org>"}, {"a@x.org", "b@y.org", "c@z.org"}},
      {"a@x.org;b@y.org", {"<a@x.org>", "<b@y.org>"}, {"a@x.org", "b@y.org"}},
      {"a@x.org\nb@y.org\tc@z.org", {"<a@x.org>", "<b@y.org>", "<c@z.org>"}, {"a@x.org", "b@y.org", "c@z.org"}},
      {" ,, ; ", {}, {}},
      // A known address in another letter case is the known record, names and all.
      {"ANN@EXAMPLE.ORG", {"Ann Lee <ann@example.org>"}, {"ann@example.org"}},
      {"carl@example.org", {"Carl Annis <Carl@Example.org>"}, {"Carl@Example.org"}},
      // "Name <mail>" (what editing a token gives back) is read as the mailbox it shows.
      {"Ann Lee <ann@example.org>", {"Ann Lee <ann@example.org>"}, {"ann@example.org"}},
      {"Zed Quux <zed@example.net>", {"Zed Quux <zed@example.net>"}, {"zed@example.net"}},
      {"\"Doe, Jane\" <jane@example.net>", {"Doe, Jane <jane@example.net>"}, {"jane@example.net"}},
      // Text that is no address stays as it was typed and sends nowhere.
      {"not an address", {"invalid:not an address"}, {}},
      {"ann@example.org, ann@example.org", {"Ann Lee <ann@example.org>", "Ann Lee <ann@example.org>"}, {"ann@example.org"}},
  };
  for (const Case& c : cases) {
    const QList<ComposeRecipient> got = r.fromText(QString::fromUtf8(c.text));
    EXPECT_EQ(labels(got), c.labels) << c.text;
    EXPECT_EQ(ComposeRecipients::mails(got), c.mails) << c.text;
  }
}

TEST(ComposeRecipients, SuggestionsRankFirstGroupsAfter) {
  const ComposeRecipients r(book());
  struct Case {
    const char* text;
    QStringList rows;
  } const cases[] = {
      // A first name (rank 3) and a last name (rank 9): the higher rank first; the group after.
      {"ann", {"Carl Annis <Carl@Example.org>(9)", "Ann Lee <ann@example.org>(3)", "Annual party (2)"}},
      {"AnN", {"Carl Annis <Carl@Example.org>(9)", "Ann Lee <ann@example.org>(3)", "Annual party (2)"}},
      {"example.org", {"Carl Annis <Carl@Example.org>(9)", "Ann Lee <ann@example.org>(3)", "Dee <dee@example.org>"}},
      {"nis", {}},    // a name only begins with the text
      {"annex", {}},  // a group without addresses is never offered
      {"", {}},
  };
  for (const Case& c : cases) {
    QStringList rows;
    for (const auto& s : r.suggest(QString::fromUtf8(c.text))) rows << ExtensionSuggestions::rowText(s);
    EXPECT_EQ(rows, c.rows) << c.text;
  }
  // A group sends to each of its members.
  ComposeRecipient team;
  team.record = book().groups.first();
  EXPECT_EQ(ComposeRecipients::mails({team}), (QStringList{"ann@example.org", "dee@example.org"}));
}

}  // namespace
}  // namespace skylark
