// The shared date formatters: RFC 822 mail dates, Exchange and basic time stamps, day numbers, list dates.
#include "DateTestSupport.h"

#include "core/Datex.h"
#include "core/QuillDate.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace skylark {
namespace {

using testing::Local;
using testing::ScopedLocale;
using testing::ScopedTimeZone;
using testing::Utc;

// One row of the mail date table: the header text and the instant it must give. The instant is
// written in UTC, so the same row holds under every zone the suite runs in.
struct RfcCase {
  const char* text;
  const char* utc;  // ISO form of the expected instant, or nullptr for nothing
};

// Two-digit years split at 50: 49 is 2049 and 50 is 1950. Three digits add 1900, so 115 is 2015.
// Offsets are subtracted to reach UTC: 23:32 at -0330 becomes 03:02 on the next day. Comments in
// parentheses may nest but must balance, a weekday needs its comma, and the minutes of an offset
// must stay below 60.
const RfcCase kRfcCases[] = {
    {"Mon, 5 Jan 2015 10:20:30 GMT", "2015-01-05T10:20:30"},
    {"mon, 05 jan 2015 10:20:30 gmt", "2015-01-05T10:20:30"},
    {"Mon,5 Jan 2015 10:20 +0100", "2015-01-05T09:20:00"},
    {"5 Jan 2015 10:20", "2015-01-05T10:20:00"},
    {"5 01 2015 10:20:30 +0000", "2015-01-05T10:20:30"},
    {"Mon 5 Jan 2015 10:20:30 GMT", nullptr},
    // Forms that real mail carries.
    {"Mon, 5 Jan 2015 10:20:30 +0100 (CET)", "2015-01-05T09:20:30"},
    {"Tue, 14 Jul 2015 10:20:30 CEST", "2015-07-14T08:20:30"},
    {"Mon, 5 Jan 2015 10:20:30 EST", "2015-01-05T15:20:30"},
    {"Mon, 5 Jan 2015 10:20:30 pdt", "2015-01-05T17:20:30"},
    {"5 Jan 2015 10:20:30 UT", "2015-01-05T10:20:30"},
    {"5 Jan 2015 10:20:30 Z", "2015-01-05T10:20:30"},
    {"5 Jan 2015 10:20:30 A", "2015-01-05T10:20:30"},  // military letters mean -0000
    {"5 Jan 2015 10:20:30 XYZ", "2015-01-05T10:20:30"},  // unknown alphabetic zone: -0000
    {"Mon, 5 Jan 15 10:20:30 GMT", "2015-01-05T10:20:30"},
    {"Tue, 5 Jan 99 10:20:30 GMT", "1999-01-05T10:20:30"},
    {"5 Jan 49 10:20 GMT", "2049-01-05T10:20:00"},
    {"5 Jan 50 10:20 GMT", "1950-01-05T10:20:00"},
    {"5 Jan 115 10:20:30 GMT", "2015-01-05T10:20:30"},
    {"Thu, 13 Feb 1969 23:32 -0330 (Newfoundland Time)", "1969-02-14T03:02:00"},
    {"Mon, 5 Jan 2015\r\n 10:20:30 (a (nested) comment) +0200", "2015-01-05T08:20:30"},
    {"  Mon,  5 Jan 2015 10:20:30 -0800  ", "2015-01-05T18:20:30"},
    // Nothing for what is not a date.
    {"", nullptr},
    {"garbage", nullptr},
    {"Mon, 5 Jan 2015 10:20:30 GMT trailing", nullptr},
    {"Mon, 5 Foo 2015 10:20:30 GMT", nullptr},
    {"Mon, 32 Jan 2015 10:20:30 GMT", nullptr},
    {"Mon, 5 Jan 2015 25:20:30 GMT", nullptr},
    {"Mon, 5 Jan 2015 10:20:30 +0160", nullptr},
    {"Mon, 5 Jan 2015 10:20:30 +0100 (CET", nullptr},
    {"Mon, 5 Jan 2015 10:20:30 GMT)", nullptr},
};

// The parameter is the name of the process time zone.
class RfcDateTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RfcDateTest, ReadsMailDatesWhateverTheZone) {
  // Set before the Datex is made, so anything it reads from the process at construction already
  // comes from this zone. The destructor puts the old zone back.
  ScopedTimeZone zone(GetParam());
  auto datex = Datex::makeForTesting();
  for (const RfcCase& c : kRfcCases) {
    SCOPED_TRACE(c.text);
    const std::optional<QDateTime> date = datex->ParseRfc(QString::fromUtf8(c.text));
    // A row without an expected instant must give nothing. The loop then moves on, since there is
    // no date to compare.
    if (!c.utc) {
      EXPECT_FALSE(date.has_value()) << date->toString(Qt::ISODate).toStdString();
      continue;
    }
    ASSERT_TRUE(date.has_value());
    // Qt ends a UTC time in ISO form with "Z"; the table leaves it out, so the last character is
    // cut before comparing.
    EXPECT_EQ(date->toUTC().toString(Qt::ISODate).chopped(1).toStdString(), c.utc);
  }
  // A null string must act like the empty one in the table.
  EXPECT_FALSE(datex->ParseRfc(QString()).has_value());
}

// One zone lies east of UTC and the other west, so a parser that slipped into local time would
// miss in opposite directions.
INSTANTIATE_TEST_SUITE_P(Zones, RfcDateTest, ::testing::Values("Europe/Berlin", "America/New_York"));

// Shared by the tests below; each runs once per zone name given at instantiation.
class DatexZoneTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DatexZoneTest, ExchangeStampsAreUtc) {
  ScopedTimeZone zone(GetParam());
  auto datex = Datex::makeForTesting();
  const auto date = datex->ExchangeDate(QStringLiteral("2015-03-07T08:09:10Z"));
  ASSERT_TRUE(date.has_value());
  EXPECT_EQ(date->toUTC(), Utc(2015, 3, 7, 8, 9, 10));
  // The rest of xsd:dateTime: fractions, offsets, and no zone, which means UTC.
  struct Case {
    const char* text;
    QDateTime utc;
  };
  // The rows with offsets lead back to this instant: 10:09:10 at +02:00, 03:39:10 at -04:30, and
  // 23:09:10 of the day before at -09:00 are all 08:09:10 UTC on 7 March.
  const QDateTime base = Utc(2015, 3, 7, 8, 9, 10);
  // Seven fraction digits are accepted, but only milliseconds remain: .1234567 gives 123 ms. The
  // last row crosses a month end, where 01:00 on 1 March at +02:00 is 23:00 on 28 February.
  for (const Case& c : {Case{"2015-03-07T08:09:10", base}, Case{"2015-03-07T08:09:10.5Z", base.addMSecs(500)},
                        Case{"2015-03-07T08:09:10.1234567Z", base.addMSecs(123)}, Case{"2015-03-07T10:09:10+02:00", base},
                        Case{"2015-03-07T03:39:10-04:30", base}, Case{"2015-03-07T08:09:10.250+00:00", base.addMSecs(250)},
                        Case{"2015-03-06T23:09:10-09:00", base}, Case{"2016-02-29T12:00:00Z", Utc(2016, 2, 29, 12, 0, 0)},
                        Case{"2000-02-29T00:00:00Z", Utc(2000, 2, 29, 0, 0, 0)}, Case{"1969-12-31T23:59:59Z", Utc(1969, 12, 31, 23, 59, 59)},
                        Case{"0001-01-01T00:00:00Z", Utc(1, 1, 1, 0, 0, 0)}, Case{"9999-12-31T23:59:59Z", Utc(9999, 12, 31, 23, 59, 59)},
                        Case{"2015-03-01T01:00:00+02:00", Utc(2015, 2, 28, 23, 0, 0)}}) {
    const auto read = datex->ExchangeDate(QString::fromUtf8(c.text));
    ASSERT_TRUE(read.has_value()) << c.text;
    EXPECT_EQ(read->toUTC(), c.utc) << c.text;
  }
  // Nothing is repaired: surrounding spaces, full-width digits, a missing "T", an offset of 15
  // hours or without minutes, ten fraction digits and second 60 all give nothing. Calendar days
  // are checked too: 1900 had no 29 February, though 2000 above did.
  for (const char* bad : {"2015-03-07T08:09:10Z ", "2015-03-0708:09:10Z", "2015-03-07T08:09:10X", "2015-03-07T08:09Z",
                          "2015-02-30T08:09:10Z", "", "2015-03-07T08:09:10+15:00", "2015-03-07T08:09:10+02", "2015-03-07T08:09:10.Z",
                          "2015-03-07T25:09:10Z", " 2015-03-07T08:09:10Z", "2015-03-07T08:09:10.1234567890Z",
                          "２０１５-03-07T08:09:10Z", "2015-03-07T08:09:10Z+02:00", "1900-02-29T00:00:00Z", "2015-02-29T00:00:00Z",
                          "0000-01-01T00:00:00Z", "2015-13-01T00:00:00Z", "2015-00-01T00:00:00Z", "2015-04-31T00:00:00Z",
                          "2015-03-00T00:00:00Z", "2015-03-07T08:60:10Z", "2015-03-07T08:09:60Z"})
    EXPECT_FALSE(datex->ExchangeDate(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST_P(DatexZoneTest, BasicStringReadsBack) {
  ScopedTimeZone zone(GetParam());
  // These locales can bring their own digits or calendar; the Thai Buddhist year for 2015 is 2558.
  // The stamp must not follow them, or it could not be read back everywhere.
  for (const char* locale : {"en_US", "ar_EG", "th_TH", "de_DE"}) {
    SCOPED_TRACE(locale);
    ScopedLocale user(locale);
    auto datex = Datex::makeForTesting();
    // The March date falls in standard time and the July date in daylight time in both zones, so
    // the zone at the end of the text has to follow the date.
    for (const QDateTime& date : {Local(2015, 3, 7, 8, 9, 10), Local(2015, 7, 14, 23, 59, 1)}) {
      const std::optional<QString> text = datex->BasicString(date);
      ASSERT_TRUE(text.has_value());
      // Without Unicode properties switched on, \d matches ASCII digits only, so Arabic digits
      // would fail here.
      EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\S+$"))
                      .match(*text).hasMatch()) << text->toStdString();
      // Catches a year from another calendar, which the pattern above would let through.
      EXPECT_TRUE(text->startsWith(QStringLiteral("2015-0"))) << text->toStdString();
      const auto back = datex->BasicDate(*text);
      ASSERT_TRUE(back.has_value()) << text->toStdString();
      // Compares instants, so an hour lost to a wrong daylight offset would show.
      EXPECT_EQ(*back, date);
    }
    // An invalid date has no text, and a bare day without time and zone is not a readable stamp.
    EXPECT_FALSE(datex->BasicString(QDateTime()).has_value());
    EXPECT_FALSE(datex->BasicDate(QStringLiteral("2015-03-07")).has_value());
  }
}

TEST_P(DatexZoneTest, DayNumbersAreGregorianInEveryLocale) {
  ScopedTimeZone zone(GetParam());
  // Beyond plain locale names, two entries ask for a non-Gregorian calendar outright; the day
  // number must ignore that as well.
  for (const char* locale : {"en_US", "ar_EG", "th_TH", "th_TH@calendar=buddhist", "fa_IR", "ja_JP@calendar=japanese"}) {
    SCOPED_TRACE(locale);
    ScopedLocale user(locale);
    auto datex = Datex::makeForTesting();
    // The number is year * 10000 + month * 100 + day: 20150000 + 300 + 7. The first and the last
    // second of a day give the same value.
    EXPECT_EQ(datex->IntDate(Local(2015, 3, 7, 0, 0, 0)), 20150307);
    EXPECT_EQ(datex->IntDate(Local(2015, 3, 7, 23, 59, 59)), 20150307);
    // An invalid date gives 0, which is no real day number and sorts before them.
    EXPECT_EQ(datex->IntDate(QDateTime()), 0);
    EXPECT_EQ(datex->getToday(), datex->IntDate(QDateTime::currentDateTime()));
    EXPECT_EQ(quill::ToInt(Local(2015, 3, 7, 12)), 20150307);
    // Six more digits for the time make fourteen in all, which is beyond 32 bits, so the value
    // needs a 64-bit type.
    EXPECT_EQ(quill::ToIntWithSeconds(Local(2015, 3, 7, 8, 9, 10)), 20150307080910);
  }
}

TEST_P(DatexZoneTest, CentralDateShowsTimeForTodayOnly) {
  ScopedTimeZone zone(GetParam());
  ScopedLocale user("en_US");
  auto datex = Datex::makeForTesting();
  // Read after the zone is set, so "today" is the day in the tested zone and not the machine's.
  const QDate today = QDate::currentDate();
  // The very first moment of today must already count as today and get the format of dateCentrale;
  // tomorrow gets that of dateCentrale2.
  const QDateTime midnight(today, QTime(0, 0), Qt::LocalTime);
  const QDateTime tomorrow(today.addDays(1), QTime(12, 0), Qt::LocalTime);
  EXPECT_EQ(datex->CentralDate(midnight), datex->dateCentrale().stringFromDate(midnight).value());
  EXPECT_EQ(datex->CentralDate(tomorrow), datex->dateCentrale2().stringFromDate(tomorrow).value());
  // Shows that the two formatters differ for this date. Otherwise the checks above would pass
  // whichever one CentralDate picked.
  EXPECT_NE(datex->CentralDate(midnight), datex->dateCentrale2().stringFromDate(midnight).value());
  // For an invalid date the list texts are empty, while the two reply functions return no value,
  // so their callers must test for it.
  EXPECT_EQ(datex->CentralDate(QDateTime()), QString(""));
  EXPECT_EQ(datex->RightDate(QDateTime()), QString(""));
  EXPECT_EQ(datex->RightDateExt(QDateTime()), QString(""));
  EXPECT_EQ(datex->DataDay(QDateTime()), QString(""));
  EXPECT_FALSE(datex->ReplyDate(QDateTime()).has_value());
  EXPECT_FALSE(datex->ReplyTime(QDateTime()).has_value());
  // The text depends on the en_US locale set at the top of this test.
  EXPECT_EQ(datex->DataDay(Local(2015, 3, 7, 10)), QStringLiteral("Mar 7"));
}

INSTANTIATE_TEST_SUITE_P(Zones, DatexZoneTest, ::testing::Values("Europe/Berlin", "America/New_York"));

TEST(DatexShared, IsOneInstance) {
  // Compares addresses: both calls must return the same object, not equal copies.
  EXPECT_EQ(&Datex::sharedDate(), &Datex::sharedDate());
  EXPECT_EQ(Datex::sharedDate().IntDate(QDateTime()), 0);
}

}  // namespace
}  // namespace skylark
