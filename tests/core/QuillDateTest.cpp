// The date and number helpers: shifting, day numbers, week starts, literal texts and durations.
#include "DateTestSupport.h"

#include "core/QuillDate.h"
#include "core/QuillNumber.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using namespace quill;
using testing::Local;
using testing::ScopedLocale;
using testing::ScopedTimeZone;

// Checks the date and number helpers against fixed calendar dates under a chosen time zone and
// locale. The fixture sets the zone from the test parameter and then the locale, so each
// parameterised test runs once per zone, and Local builds the expected values in that same zone.
// The calendar test sets its own zone and locales instead, to separate numbers meant for machines
// from texts meant for the user. The last two tests deal in seconds.
class QuillDateTest : public ::testing::TestWithParam<const char*> {
 protected:
  ScopedTimeZone zone_{GetParam()};
  ScopedLocale locale_{"en_US"};
};

TEST_P(QuillDateTest, Comparisons) {
  const QDateTime a = Local(2015, 3, 7, 10), b = Local(2015, 3, 7, 10), later = Local(2015, 3, 7, 11);
  EXPECT_TRUE(isLaterThanOrEqualTo(a, b));
  EXPECT_TRUE(isEarlierThanOrEqualTo(a, b));
  EXPECT_FALSE(isLaterThan(a, b));
  EXPECT_FALSE(isEarlierThan(a, b));
  EXPECT_TRUE(isLaterThan(later, a));
  EXPECT_TRUE(isEarlierThan(a, later));
}

TEST_P(QuillDateTest, ShiftGivesMidnightOfTheShiftedDay) {
  // The time of day is dropped even for n = 0: 18:30 becomes 00:00. Days are calendar days, not 24
  // hours: in Berlin, 24 hours after midnight on 29 March, a 23-hour day, is 01:00 on the 30th,
  // and after midnight on 25 October, a 25-hour day, it is still 23:00 on the 25th.
  struct Case { QDateTime from; qint64 n; QDateTime to; } cases[] = {
      {Local(2015, 3, 7, 18, 30), 0, Local(2015, 3, 7)},
      {Local(2015, 12, 31, 18), 1, Local(2016, 1, 1)},
      {Local(2015, 1, 1, 1), -1, Local(2014, 12, 31)},
      {Local(2015, 1, 31, 9), 30, Local(2015, 3, 2)},
      // Across the spring and autumn clock changes of both zones.
      {Local(2015, 3, 28, 18), 1, Local(2015, 3, 29)},
      {Local(2015, 3, 29, 12), 1, Local(2015, 3, 30)},
      {Local(2015, 3, 7, 12), 2, Local(2015, 3, 9)},
      {Local(2015, 10, 24, 23), 1, Local(2015, 10, 25)},
      {Local(2015, 10, 25, 23), 1, Local(2015, 10, 26)},
      {Local(2015, 10, 31, 23), 2, Local(2015, 11, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.toString(Qt::ISODate).toStdString());
    EXPECT_EQ(Shift(c.from, c.n), c.to);
  }
}

TEST_P(QuillDateTest, ShiftMonthRollsMissingDays) {
  // A day the target month lacks rolls over by the excess. "31 February" is three days past the
  // 28th in 2015, giving 3 March, and two days past the 29th in 2016, giving 2 March.
  EXPECT_EQ(ShiftMonth(Local(2015, 1, 31, 15), 1), Local(2015, 3, 3));
  EXPECT_EQ(ShiftMonth(Local(2016, 1, 31, 15), 1), Local(2016, 3, 2));
  EXPECT_EQ(ShiftMonth(Local(2015, 3, 31, 15), -1), Local(2015, 3, 3));
  EXPECT_EQ(ShiftMonth(Local(2015, 11, 15, 15), 3), Local(2016, 2, 15));
  EXPECT_EQ(ShiftYear(Local(2015, 3, 7, 15), 1), Local(2016, 3, 7));
  EXPECT_EQ(ShiftYear(Local(2016, 2, 29, 15), 1), Local(2017, 3, 1));
}

TEST_P(QuillDateTest, DayCountsFollowTheCalendarAcrossClockChanges) {
  // Two minutes apart, yet one day, because the date changes in between.
  EXPECT_EQ(daysBetweenDate(Local(2015, 3, 7, 23, 59), Local(2015, 3, 8, 0, 1)), 1);
  EXPECT_EQ(daysBetweenDate(Local(2015, 3, 28, 23, 59), Local(2015, 3, 30, 0, 1)), 2);
  EXPECT_EQ(daysBetweenDate(Local(2015, 3, 7, 12), Local(2015, 3, 9, 0, 1)), 2);
  EXPECT_EQ(daysBetweenDate(Local(2015, 10, 25, 0, 30), Local(2015, 10, 26, 0, 10)), 1);
  EXPECT_EQ(daysBetweenDate(Local(2015, 3, 9), Local(2015, 3, 7, 22)), -2);
  const QDateTime base = Local(2015, 6, 1, 12);
  // This one rounds elapsed time, halves away from zero: 36 hours are 1.5 days and give 2, 11
  // hours give 0. The last case shows the difference from counting dates: 36 hours before noon on
  // 1 June is 31 May, one date earlier, but the answer is -2.
  EXPECT_EQ(GetDaysInterval(base.addSecs(36 * 3600), base), 2);
  EXPECT_EQ(GetDaysInterval(base.addSecs(11 * 3600), base), 0);
  EXPECT_EQ(GetDaysInterval(base.addSecs(-36 * 3600), base), -2);
}

TEST_P(QuillDateTest, NumbersOfMonthsAndYears) {
  // The month is not padded here, so these numbers do not sort by time; GetMonthDate below pads
  // it, giving 201503.
  EXPECT_EQ(MonthYear(Local(2015, 1, 10)), 12015);
  EXPECT_EQ(YearMonth(Local(2015, 1, 10)), 20151);
  EXPECT_EQ(MonthYear(Local(2015, 11, 10)), 112015);
  EXPECT_EQ(YearMonth(Local(2015, 11, 10)), 201511);
  EXPECT_EQ(GetMonthDate(Local(2015, 3, 7)).toLongLong(), 201503);
  EXPECT_EQ(GetYearDate(Local(2015, 3, 7)).toLongLong(), 2015);
  EXPECT_EQ(Month(Local(2015, 3, 7)), 3);
  EXPECT_EQ(Year(Local(2015, 3, 7)), 2015);
  EXPECT_EQ(ToNumber(Local(2015, 3, 7)).toLongLong(), 20150307);
}

TEST_P(QuillDateTest, StartsOfWeeksMonthsAndYears) {
  const QDateTime wednesday = Local(2015, 3, 11, 15, 30);
  // FirstDayOfWeek starts on Monday, but DayOfWeek numbers the days from Sunday as 1, so Wednesday
  // is 4. Numbers outside 1 to 7 give no date.
  EXPECT_EQ(FirstDayOfWeek(wednesday), Local(2015, 3, 9));
  EXPECT_EQ(DayOfWeek(wednesday, 1), Local(2015, 3, 8));
  EXPECT_EQ(DayOfWeek(wednesday, 4), Local(2015, 3, 11));
  EXPECT_EQ(DayOfWeek(Local(2015, 3, 31, 12), 2), Local(2015, 3, 30));  // the week after the spring change
  EXPECT_FALSE(DayOfWeek(wednesday, 0).has_value());
  EXPECT_FALSE(DayOfWeek(wednesday, 8).has_value());
  EXPECT_FALSE(FirstDayOfWeek(QDateTime()).has_value());
  EXPECT_EQ(FirstDayOfMonth(wednesday), Local(2015, 3, 1));
  EXPECT_EQ(FirstDayOfYear(wednesday), Local(2015, 1, 1));
  EXPECT_TRUE(isWeekEnd(Local(2015, 3, 7, 12)));
  EXPECT_TRUE(isWeekEnd(Local(2015, 3, 8, 12)));
  EXPECT_FALSE(isWeekEnd(wednesday));
}

TEST_P(QuillDateTest, LiteralTexts) {
  const QDateTime now = QDateTime::currentDateTime();
  // Times at opposite ends of the day show that the text follows the calendar date, not the hours
  // elapsed.
  EXPECT_EQ(ToLiteralStringTodayYesterday(QDateTime(now.date(), QTime(23, 59), Qt::LocalTime)), "Today");
  EXPECT_EQ(ToLiteralStringTodayYesterday(QDateTime(now.date().addDays(-1), QTime(0, 1), Qt::LocalTime)),
            "Yesterday");
  EXPECT_EQ(ToLiteralStringTodayYesterday(Local(2015, 3, 5, 10)), "Thursday 5 March");
  // The day comes before the month even under the en_US locale.
  EXPECT_EQ(ToString(Local(2015, 3, 5, 10)), "05/03/2015");
  EXPECT_EQ(description(Local(2015, 3, 5, 9, 7)), "09:07");
  EXPECT_EQ(logDate(Local(2015, 3, 5, 9, 7, 3)), "2015-03-05 09:07:03 ");
  EXPECT_EQ(Yesterday(), QDateTime(now.date().addDays(-1), QTime(0, 0), Qt::LocalTime));
  EXPECT_EQ(YesterdayInt(), ToInt(Yesterday()));
  // The result is a shifted instant whose local reading shows UTC. In Berlin 10:20 becomes 08:20
  // in July and 09:20 in January, so both offsets are covered.
  for (const QDateTime& date : {Local(2015, 7, 14, 10, 20), Local(2015, 1, 14, 10, 20)})
    EXPECT_EQ(GMT(date), date.addSecs(-date.offsetFromUtc()));
}

TEST_P(QuillDateTest, DayNumbersBackToDates) {
  EXPECT_EQ(ToDate(20150307), Local(2015, 3, 7));
  EXPECT_EQ(ToDate(20150329), Local(2015, 3, 29));
  EXPECT_EQ(ToDate(20160229), Local(2016, 2, 29));
  // Impossible days are refused here, not rolled over as ShiftMonth does.
  for (qint64 bad : {qint64(20150230), qint64(20151301), qint64(20150000), qint64(0), qint64(-20150307)})
    EXPECT_FALSE(ToDate(bad).has_value()) << bad;
  EXPECT_EQ(ToInt(*ToDate(20150307)), 20150307);
}

// In 2015 the clocks changed on 29 March and 25 October in Berlin, and on 8 March and 1 November
// in New York. The cases above lie around these days and must hold in both zones.
INSTANTIATE_TEST_SUITE_P(Zones, QuillDateTest, ::testing::Values("Europe/Berlin", "America/New_York"));

TEST(QuillDateCalendars, MachineNumbersStayGregorianUserTextsDoNot) {
  ScopedTimeZone zone("Asia/Bangkok");
  {
    ScopedLocale user("th_TH@calendar=buddhist");
    const QDateTime date = Local(2015, 3, 7, 10);
    EXPECT_EQ(ToInt(date), 20150307);
    EXPECT_EQ(GetYearDate(date).toLongLong(), 2015);
    // The Buddhist year is 543 ahead: 2015 + 543 = 2558.
    EXPECT_EQ(Year(date), 2558);  // the user's calendar
    EXPECT_EQ(ToDate(20150307), Local(2015, 3, 7));
    EXPECT_EQ(Shift(date, 1), Local(2015, 3, 8));
    EXPECT_EQ(ShiftMonth(Local(2015, 1, 31), 1), Local(2015, 3, 3));
  }
  {
    ScopedLocale user("ar_EG");
    const QDateTime date = Local(2015, 3, 7, 10);
    EXPECT_EQ(ToInt(date), 20150307);
    // Fourteen digits, year down to seconds, which need a 64-bit integer.
    EXPECT_EQ(ToIntWithSeconds(Local(2015, 3, 7, 10, 0, 5)), 20150307100005);
    EXPECT_EQ(YearMonth(date), 20153);
    EXPECT_NE(ToString(date), "07/03/2015");  // Arabic-Indic digits for the person
  }
}

TEST(QuillNumber, TimeStrings) {
  // Smaller units are cut off, not rounded: 7322 is 2 hours, 2 minutes and 2 seconds, and the
  // seconds vanish. Below zero, -5 gives empty text, while -60, whose remainder by 60 is 0, gives
  // "0 seconds".
  const std::pair<qint64, const char*> cases[] = {
      {3600, "1 hour 0 minutes"}, {3661, "1 hour 1 minute"}, {7322, "2 hours 2 minutes"}, {125, "2 minutes"},
      {60, "1 minute"},           {3599, "59 minutes"},      {59, "59 seconds"},          {1, "1 second"},
      {0, "0 seconds"},           {-5, ""},                  {-60, "0 seconds"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(TimeString(seconds), QString(text)) << seconds;
}

TEST(QuillNumber, TimeStamps) {
  const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
  const double stamp = TimeStampValue();
  // The second of slack lets a stamp cut to whole seconds pass.
  EXPECT_GE(stamp, before - 1);
  EXPECT_FALSE(TimeStamp().contains(u'.'));
}

}  // namespace
}  // namespace skylark
