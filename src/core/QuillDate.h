// The program's own operations on dates: comparisons, day numbers, shifting by days and months, starts
// of days, weeks, months and years, and literal texts. Each call builds its own formatter or calendar,
// so any thread may call them. Day numbers and other numbers read back by a machine come from Gregorian
// fields; the texts a person reads use the user's locale and calendar.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace skylark::quill {

bool isLaterThanOrEqualTo(const QDateTime& date, const QDateTime& other);
bool isEarlierThanOrEqualTo(const QDateTime& date, const QDateTime& other);
bool isLaterThan(const QDateTime& date, const QDateTime& other);
bool isEarlierThan(const QDateTime& date, const QDateTime& other);

// The date as a keyed archive whose root object is the date; empty for no date.
QByteArray ToData(const QDateTime& date);

// The time of day, "HH:mm".
QString description(const QDateTime& date);
// "yyyy-MM-dd HH:mm:ss " (with the trailing space): the time column of the log.
QString logDate(const QDateTime& date);

// Yesterday at 00:00:00.
QDateTime Yesterday();
qint64 YesterdayInt();

// 00:00:00 of the day `n` days after the date's day, in the user's calendar.
QDateTime Shift(const QDateTime& date, qint64 n);
// The same day `n` months later at 00:00:00; a day the month lacks rolls into the next month.
QDateTime ShiftMonth(const QDateTime& date, qint64 n);
// The same month and day `n` years later at 00:00:00 (29 February rolls to 1 March).
QDateTime ShiftYear(const QDateTime& date, qint64 n);

// yyyyMMdd and yyyyMMddHHmmss as integers (Gregorian, system zone); 0 for no date.
qint64 ToInt(const QDateTime& date);
qint64 ToIntWithSeconds(const QDateTime& date);
QVariant ToNumber(const QDateTime& date);
QVariant ToNumberWithSeconds(const QDateTime& date);

// "dd/MM/yyyy".
QString ToString(const QDateTime& date);
// "EEEE d MMMM": "Thursday 5 March".
QString ToLiteralString(const QDateTime& date);
// "Today", "Yesterday" (localised) or the literal date.
QString ToLiteralStringTodayYesterday(const QDateTime& date);
// Short date and time for today, else "dd/MM/yy"; locale of the first preferred language.
QString ToLiteralStringTodayYesterdayPlusDatex(const QDateTime& date);
// "EE HH:mm dd MMM yyyy"; locale of the first preferred language.
QString ToLiteralStringTodayYesterdayPlusDateExtendedx(const QDateTime& date);

// (date - other) in days, rounded half away from zero.
qint64 GetDaysInterval(const QDateTime& date, const QDateTime& other);
// Whole calendar days from the day of `first` to the day of `second` (negative when earlier).
qint64 daysBetweenDate(const QDateTime& first, const QDateTime& second);

// yyyyMM and yyyy as integers (Gregorian).
QVariant GetMonthDate(const QDateTime& date);
QVariant GetYearDate(const QDateTime& date);

bool isWeekEnd(const QDateTime& date);

// Seconds since 1970 of the current time, and the same in whole seconds as text.
double TimeStampValue();
QString TimeStamp();

// Components in the user's calendar.
int WeekOfMonth(const QDateTime& date);
int Month(const QDateTime& date);
int Year(const QDateTime& date);
// Month then year, and year then month, as unpadded digits (Gregorian): March 2015 gives 32015, 20153.
qint64 MonthYear(const QDateTime& date);
qint64 YearMonth(const QDateTime& date);

// 00:00 of the first day of the week holding the date, weeks starting on Monday / on `firstWeekday`
// (1 Sunday … 7 Saturday); nothing for a weekday outside 1–7 or no date.
std::optional<QDateTime> FirstDayOfWeek(const QDateTime& date);
std::optional<QDateTime> DayOfWeek(const QDateTime& date, int firstWeekday);
QDateTime FirstDayOfMonth(const QDateTime& date);
QDateTime FirstDayOfYear(const QDateTime& date);

// The date moved back by the system zone's offset from GMT (the offset in force at that date).
QDateTime GMT(const QDateTime& date);

}  // namespace skylark::quill
