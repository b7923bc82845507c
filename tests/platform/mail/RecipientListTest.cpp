// What typed and pasted text becomes in a recipient field: the entries, their names and mails,
// and the texts kept as invalid entries so the user sees them and Send refuses them.
#include <gtest/gtest.h>

#include "platform/mail/RecipientList.h"

namespace skylark {
namespace {

// Every name holds a comma and the entries are joined by commas: 500 inside quotes and 499 between
// entries. A split that ignored the quotes would give 1000 pieces instead of 500.
QString fiveHundred() {
  QStringList parts;
  for (int i = 0; i < 500; ++i) parts << QStringLiteral("\"Doe%1, Jane\" <jane%1@example.org>").arg(i);
  return parts.join(QStringLiteral(", "));
}

// Each entry as "name|mail" or "!text" for an invalid one.
QStringList shown(const QList<RecipientEntry>& entries) {
  QStringList out;
  for (const RecipientEntry& e : entries) out << (e.invalid ? u'!' + e.text : e.name + u'|' + e.mail);
  return out;
}

TEST(RecipientList, APasteOfFiveHundredNamesWithCommasGivesFiveHundredRecipients) {
  const QList<RecipientEntry> entries = RecipientList::parse(fiveHundred());
  ASSERT_EQ(entries.size(), 500);
  for (int i = 0; i < 500; ++i) {
    EXPECT_FALSE(entries[i].invalid) << i;
    EXPECT_EQ(entries[i].name, QStringLiteral("Doe%1, Jane").arg(i));
    EXPECT_EQ(entries[i].mail, QStringLiteral("jane%1@example.org").arg(i));
  }
}

// Shared by two tables. The expected entries are in the notation of shown() in the first and of
// groupShown() in the second.
struct ParseCase {
  const char* what;
  QString text;
  QStringList entries;
};

TEST(RecipientList, ParsesEachKindOfTextIntoTheEntriesTheUserSees) {
  // In the expected strings a bare address has nothing before the bar. Control characters are
  // treated by place: a run of them in a name becomes one space, while one in a mailbox makes the
  // entry invalid and is dropped from the text shown. The injected "Bcc:" line becomes an invalid
  // entry of its own, so its address is not taken as a recipient.
  const std::vector<ParseCase> cases = {
      {"a quoted name with a comma", QStringLiteral("\"Doe, Jane\" <jane@example.org>"), {QStringLiteral("Doe, Jane|jane@example.org")}},
      {"an escaped quote in a name", QStringLiteral("\"Al \\\"Big\\\" Po\" <al@example.org>"), {QStringLiteral("Al \"Big\" Po|al@example.org")}},
      {"an encoded word", QStringLiteral("=?UTF-8?B?SsO2cmc=?= <jorg@example.de>"), {QString::fromUtf8("Jörg|jorg@example.de")}},
      {"mixed separators", QStringLiteral("a@x.org; b@y.org, c@z.org"),
       {QStringLiteral("|a@x.org"), QStringLiteral("|b@y.org"), QStringLiteral("|c@z.org")}},
      {"a TAB list", QStringLiteral("a@x.org\tb@y.org"), {QStringLiteral("|a@x.org"), QStringLiteral("|b@y.org")}},
      {"lines of any ending", QStringLiteral("a@x.org\r\nb@y.org\rc@z.org\nd@w.org"),
       {QStringLiteral("|a@x.org"), QStringLiteral("|b@y.org"), QStringLiteral("|c@z.org"), QStringLiteral("|d@w.org")}},
      {"a header injected after a line break", QStringLiteral("a@x.org\r\nBcc: v@y.org"),
       {QStringLiteral("|a@x.org"), QStringLiteral("!Bcc: v@y.org")}},
      {"a control character in a mailbox", QStringLiteral("a\x01@x.org"), {QStringLiteral("!a@x.org")}},
      {"a control character in a name", QStringLiteral("\"Ann\x1b\tLee\" <ann@x.org>"), {QStringLiteral("Ann Lee|ann@x.org")}},
      {"a mailbox without domain", QStringLiteral("bob@"), {QStringLiteral("!bob@")}},
      {"a name without mailbox", QStringLiteral("John Smith"), {QStringLiteral("!John Smith")}},
      {"a domain without a dot", QStringLiteral("bob@localhost"), {QStringLiteral("!bob@localhost")}},
      {"an address literal", QStringLiteral("a@[192.0.2.1]"), {QStringLiteral("|a@[192.0.2.1]")}},
      {"an IDN domain", QString::fromUtf8("Zoë <zoe@bücher.example>"), {QString::fromUtf8("Zoë|zoe@bücher.example")}},
      {"the name keeps its case, the mail does not", QStringLiteral("Jane Doe <Jane@Example.org>"),
       {QStringLiteral("Jane Doe|jane@example.org")}},
      {"blank text", QStringLiteral("  \r\n\t "), {}},
      {"commas only", QStringLiteral(",,;, ,"), {}},
      {"a group text", QStringLiteral("Team: a@x.org, b@y.org;"), {QStringLiteral("!Team: a@x.org"), QStringLiteral("|b@y.org")}},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(shown(RecipientList::parse(c.text)), c.entries) << c.what;
}

TEST(RecipientList, NoEntryHoldsALineBreakOrControlCharacter) {
  // QStringLiteral takes its length from the array, so the text after the embedded NUL is part of
  // the input; a conversion from a plain char pointer would stop there. The category tested below
  // covers U+0000 to U+001F and U+007F to U+009F, line breaks and TAB included.
  const QString hostile = QStringLiteral("\"x\r\ny\" <a@x.org>\r\n\"Eve\x00\" <e@x.org>, b@y.org\x7f\r\nTo: z@z.org");
  for (const RecipientEntry& e : RecipientList::parse(hostile))
    for (const QString& s : {e.name, e.mail, e.text})
      for (QChar c : s) EXPECT_FALSE(c.category() == QChar::Other_Control) << s.toStdString();
}

TEST(RecipientList, CountsInvalidEntriesAndWritesTheListBackAsText) {
  RecipientList list;
  // Three entries, one of them invalid: it is counted and listed by its text, and addresses()
  // leaves it out, giving two.
  list.setEntries(RecipientList::parse(QStringLiteral("\"Doe, Jane\" <jane@example.org>, bob@, Ann <ann@x.org>")));
  EXPECT_EQ(list.invalidTokens(), 1);
  EXPECT_EQ(list.invalidTexts(), QStringList{QStringLiteral("bob@")});
  ASSERT_EQ(list.addresses().size(), 2);
  // The invalid entry is written back in its place, so nothing the user typed is lost. Only the
  // name with a comma needs quotes; "Ann" goes without.
  const QString text = RecipientList::rfc5322Text(list.entries());
  EXPECT_EQ(text, QStringLiteral("\"Doe, Jane\" <jane@example.org>, bob@, Ann <ann@x.org>"));
  // The text reads back into the same entries.
  EXPECT_EQ(RecipientList::parse(text), list.entries());
}

TEST(RecipientList, MovesAndRemovesEntriesByPosition) {
  RecipientList list;
  list.setEntries(RecipientList::parse(QStringLiteral("a@x.org, b@x.org, c@x.org, d@x.org")));
  // The target counts positions as they were before the move, so 4 is the end of the list. With a
  // and c taken out, b and d close up, and a and c follow in their old order: b, d, a, c.
  list.move({0, 2}, 4);
  EXPECT_EQ(shown(list.entries()),
            (QStringList{QStringLiteral("|b@x.org"), QStringLiteral("|d@x.org"), QStringLiteral("|a@x.org"), QStringLiteral("|c@x.org")}));
  // Positions may come unsorted and repeated, and all refer to the list before the removal. From
  // b, d, a, c this drops c (3) and b (0) once each and leaves d, a.
  list.remove({3, 0, 3});
  EXPECT_EQ(shown(list.entries()), (QStringList{QStringLiteral("|d@x.org"), QStringLiteral("|a@x.org")}));
}

// A group text names its group: the members stand as tokens, then the group holding them.
QStringList groupShown(const QList<RecipientEntry>& entries) {
  // Unlike shown(), this leaves out the names of single addresses; a group appears as "[name:
  // mails]".
  QStringList out;
  for (const RecipientEntry& e : entries) {
    if (!e.isGroup()) {
      out << (e.invalid ? u'!' + e.text : e.mail);
      continue;
    }
    QStringList members;
    for (const MCOAddress& m : e.members) members << m.mailbox();
    out << QStringLiteral("[%1: %2]").arg(e.name, members.join(u' '));
  }
  return out;
}

TEST(RecipientList, AGroupTextGivesItsMembersThenTheGroup) {
  const std::vector<ParseCase> cases = {
      {"two members", QStringLiteral(";;Team;a@x.org;b@x.org;;"), {"a@x.org", "b@x.org", "[Team: a@x.org b@x.org]"}},
      {"blank parts skipped, a member once", QStringLiteral(";;Team;;a@x.org; ;A@x.org;;"), {"a@x.org", "a@x.org", "[Team: a@x.org]"}},
      {"a named member", QStringLiteral(";;Team;\"Doe, Jane\" <jane@x.org>;;"), {"jane@x.org", "[Team: jane@x.org]"}},
      {"an invalid member is shown, not taken", QStringLiteral(";;Team;bob@;c@x.org;;"), {"!bob@", "c@x.org", "[Team: c@x.org]"}},
      {"beside an address list", QStringLiteral("z@x.org\n;;Team;a@x.org;;"), {"z@x.org", "a@x.org", "[Team: a@x.org]"}},
      {"no name", QStringLiteral(";;;a@x.org;;"), {"!;;;a@x.org;;"}},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(groupShown(RecipientList::parse(c.text)), c.entries) << c.what;
}

TEST(RecipientList, TheSameGroupTextTwiceNamesOneGroupAndAddsItsNewMembers) {
  std::optional<RecipientGroup> stored;
  // Captures the variable by reference, so the look-up finds nothing during the first parse and
  // finds Team once it has been stored below.
  const GroupLookup lookup = [&](const QString& name) { return stored && stored->name == name ? stored : std::nullopt; };
  const QList<RecipientEntry> first = RecipientList::parse(QStringLiteral(";;Team;a@x.org;b@x.org;;"), lookup);
  ASSERT_TRUE(first.last().isGroup());
  stored = RecipientList::groupOf(first.last());
  // The stored group has a and b, the text brings b and c: b is known already, so only c is added,
  // after the older members.
  const QList<RecipientEntry> second = RecipientList::parse(QStringLiteral(";;Team;b@x.org;c@x.org;;"), lookup);
  ASSERT_TRUE(second.last().isGroup());
  EXPECT_EQ(second.last().group, first.last().group) << "the stored group is used, no second one made";
  EXPECT_EQ(groupShown({second.last()}), QStringList{"[Team: a@x.org b@x.org c@x.org]"});
  const QList<RecipientEntry> other = RecipientList::parse(QStringLiteral(";;Others;a@x.org;;"), lookup);
  EXPECT_NE(other.last().group, first.last().group) << "only an unknown name makes a new group";
}

TEST(RecipientList, ExplodeGivesTheMembersInTheGroupsOwnOrder) {
  QList<RecipientEntry> entries = RecipientList::parse(QStringLiteral("z@x.org\n;;Team;c@x.org;a@x.org;b@x.org;;"));
  const RecipientEntry group = entries.last();
  // The group is put in twice, with another address between, to show what explode() does with a
  // repeat.
  entries = {entries.first(), group, RecipientEntry::ofAddress({}, QStringLiteral("y@x.org")), group};
  // The members take the place of the first occurrence in the order c, a, b, unsorted, and the
  // second occurrence adds nothing. An id that no entry has leaves the list as it was.
  EXPECT_EQ(groupShown(RecipientList::explode(entries, group.group)), (QStringList{"z@x.org", "c@x.org", "a@x.org", "b@x.org", "y@x.org"}));
  EXPECT_EQ(RecipientList::explode(entries, QStringLiteral("unknown")), entries);
}

TEST(RecipientList, AGroupAndItsMembersSendToEachMailOnce) {
  RecipientList list;
  // Written out, the entries come to five mails: the tokens a and b, the group's a and b, and b
  // from the second line. addresses() keeps the first of each, so two remain.
  list.setEntries(RecipientList::parse(QStringLiteral(";;Team;a@x.org;b@x.org;;\nb@x.org")));
  QStringList mails;
  for (const MCOAddress& a : list.addresses()) mails << a.mailbox();
  EXPECT_EQ(mails, (QStringList{"a@x.org", "b@x.org"}));
}

TEST(RecipientList, AGroupsTextParsesBackIntoTheSameGroup) {
  const QList<RecipientEntry> entries = RecipientList::parse(QStringLiteral("z@x.org, ;;Team;\"Doe, Jane\" <j@x.org>;k@x.org;;"));
  // "z@x.org, ;;…" is one line: the group text must stand alone, so it is not a group here.
  EXPECT_FALSE(entries.last().isGroup());
  const QList<RecipientEntry> grouped = RecipientList::parse(QStringLiteral(";;Team;\"Doe, Jane\" <j@x.org>;k@x.org;;"));
  // A group is recognised only on a line of its own, so the text written here has to set it apart
  // from the address before it, or the parse below would not find it.
  const QString text = RecipientList::rfc5322Text({RecipientEntry::ofAddress({}, QStringLiteral("z@x.org")), grouped.last()});
  // Returns the original group whatever the name. Without it the parse would make a new group with
  // another id, and the comparison at the end would fail.
  const GroupLookup same = [&](const QString&) { return std::optional<RecipientGroup>(RecipientList::groupOf(grouped.last())); };
  const QList<RecipientEntry> again = RecipientList::parse(text, same);
  // last() must not be called on an empty list, so this has to stop the test rather than just
  // record a failure.
  ASSERT_FALSE(again.isEmpty());
  EXPECT_EQ(again.last(), grouped.last());
}

}  // namespace
}  // namespace skylark
