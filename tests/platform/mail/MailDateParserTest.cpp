// The mail and IMAP date reader: the forms servers and mailers write, and what it must refuse.
#include "platform/mail/MailDateParser.h"
#include "platform/mail/MCOMessageHeader.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

// Each row becomes a test of its own. Its text goes through both MailDateParser::parse and
// MailDates::parse, and both results must print as the same expected string, so the two ways in
// cannot come to differ unnoticed.
struct DateCase {
  const char* name;
  const char* text;
  const char* expected;  // ISO with offset; "" for invalid
};

class MailDateParserTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(MailDateParserTest, Reads) {
  const MailDate d = MailDateParser::parse(QByteArray(GetParam().text));
  // The comparison is of text, so the offset counts as well as the instant: 10:10+02:00 and 08:10Z
  // are the same moment but would not match. An invalid QDateTime prints as an empty string, which
  // is how a refused date meets the "" in its row.
  EXPECT_EQ(d.toDateTime().toString(Qt::ISODate).toStdString(), GetParam().expected);
  EXPECT_EQ(MailDates::parse(QByteArray(GetParam().text)).toString(Qt::ISODate).toStdString(), GetParam().expected);
}

// A text without a zone is read as UTC (NoZone, Asctime). A parenthesised comment does not count
// as the zone, so CommentBeforeZone takes its offset from +0100. Two-digit years fall on either
// side of 2000: 99 gives 1999 and 21 gives 2021. Names become part of the test names, so they must
// be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Forms, MailDateParserTest,
    ::testing::Values(
        DateCase{"Rfc5322", "Mon, 3 Jun 2024 10:10:00 +0200", "2024-06-03T10:10:00+02:00"},
        DateCase{"ImapInternalDate", "03-Jun-2024 10:11:00 -0700", "2024-06-03T10:11:00-07:00"},
        DateCase{"ImapSpacePaddedDay", " 3-Jun-2024 01:02:03 +0000", "2024-06-03T01:02:03Z"},
        DateCase{"NoWeekdayNoSeconds", "3 Jun 2024 10:10 +0100", "2024-06-03T10:10:00+01:00"},
        DateCase{"ZoneName", "Tue, 4 Jun 2024 08:00:00 EDT", "2024-06-04T08:00:00-04:00"},
        DateCase{"GmtAndComment", "Tue, 4 Jun 2024 08:00:00 GMT (Greenwich)", "2024-06-04T08:00:00Z"},
        DateCase{"CommentBeforeZone", "Tue, 4 Jun 2024 08:00:00 (CET) +0100", "2024-06-04T08:00:00+01:00"},
        DateCase{"TwoDigitYear", "Fri, 1 Jan 99 23:59:59 +0000", "1999-01-01T23:59:59Z"},
        DateCase{"TwoDigitYearAfter2000", "Fri, 1 Jan 21 00:00:00 +0000", "2021-01-01T00:00:00Z"},
        DateCase{"Asctime", "Mon Jun  3 10:00:00 2024", "2024-06-03T10:00:00Z"},
        DateCase{"FoldedAcrossLines", "Mon, 3 Jun\r\n 2024 10:10:00\r\n +0200", "2024-06-03T10:10:00+02:00"},
        DateCase{"ColonInZone", "Mon, 3 Jun 2024 10:10:00 +05:30", "2024-06-03T10:10:00+05:30"},
        DateCase{"NoZone", "Mon, 3 Jun 2024 10:10:00", "2024-06-03T10:10:00Z"},
        DateCase{"LeapDay", "29 Feb 2024 12:00:00 +0000", "2024-02-29T12:00:00Z"},
        DateCase{"NoSuchDay", "30 Feb 2024 12:00:00 +0000", ""},
        DateCase{"BadHour", "3 Jun 2024 25:00:00 +0000", ""},
        DateCase{"NoMonth", "3 2024 10:00:00 +0000", ""},
        DateCase{"Empty", "", ""},
        DateCase{"Garbage", "yesterday, around noon", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// 01:00 at +0100 is midnight UTC, so the seconds are 0 while the offset stays 3600. Zero is a real
// date here, which is why validity has a flag of its own.
TEST(MailDateParser, GivesTheInstantAndTheWritersOffset) {
  const MailDate d = MailDateParser::parse(QByteArray("Thu, 1 Jan 1970 01:00:00 +0100"));
  ASSERT_TRUE(d.valid);
  EXPECT_EQ(d.secondsSinceEpoch, 0);
  EXPECT_EQ(d.offsetSeconds, 3600);
}

struct IdCase {
  const char* name;
  const char* raw;
  // Compared as a whole list, so order and count matter too.
  QStringList expected;
};

class MessageIdsTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(MessageIdsTest, Parses) { EXPECT_EQ(MessageIds::parse(QByteArray(GetParam().raw)), GetParam().expected); }

// Without brackets, words holding an @ are taken: "plain" is dropped, and b@y goes with its
// comment. An unclosed "<" stays part of its word. The literals in Long join into one id of over
// 200 characters, which must come back uncut.
INSTANTIATE_TEST_SUITE_P(
    Values, MessageIdsTest,
    ::testing::Values(IdCase{"One", "<a@x>", {"a@x"}},
                      IdCase{"FoldedList", "<a@x>\r\n <b@x>\r\n\t<c@x>", {"a@x", "b@x", "c@x"}},
                      IdCase{"BlanksInside", "< a @ x >", {"a@x"}},
                      IdCase{"StrayBracket", "<<a@x>", {"a@x"}},
                      IdCase{"EmptyBrackets", "<> <b@x>", {"b@x"}},
                      IdCase{"NoBrackets", "a@x (comment b@y) c@z plain", {"a@x", "c@z"}},
                      IdCase{"UnclosedIsAWord", "<a@x", {"<a@x"}},
                      IdCase{"Long", "<0123456789012345678901234567890123456789012345678901234567890123456789"
                                     "0123456789012345678901234567890123456789012345678901234567890123456789"
                                     "0123456789012345678901234567890123456789012345678901234567890123456789"
                                     "0123456789012345678901234567890123456789@x>",
                              {"0123456789012345678901234567890123456789012345678901234567890123456789"
                               "0123456789012345678901234567890123456789012345678901234567890123456789"
                               "0123456789012345678901234567890123456789012345678901234567890123456789"
                               "0123456789012345678901234567890123456789@x"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace skylark
