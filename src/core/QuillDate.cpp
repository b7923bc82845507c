// The program's own operations on dates; every call makes its own formatter and calendar.
#include "core/QuillDate.h"

#include "core/IcuBridge.h"
#include "core/Localized.h"
#include "platform/foundation/KeyedArchive.h"

#include <QLocale>

#include <cmath>

namespace skylark::quill {

using namespace icu_bridge;

namespace {

// A formatter of `pattern` in the user's locale and calendar, system zone.
QString FormatUser(const QDateTime& date, const char* pattern, const icu::Locale& locale = UserLocale()) {
  if (!date.isValid()) return QString("");
  auto formatter = PatternFormatter(pattern, locale, SystemTimeZone(), false);
  return formatter ? Format(*formatter, date) : QString("");
}

std::unique_ptr<icu::Calendar> CalendarAt(const QDateTime& date) {
  auto calendar = UserCalendar();
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(ToUDate(date), status);
  return calendar;
}

QDateTime TimeOf(const icu::Calendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  const UDate when = calendar.getTime(status);
  if (U_FAILURE(status)) return {};
  return FromUDate(when);
}

void StartOfDay(icu::Calendar& calendar) {
  calendar.set(UCAL_HOUR_OF_DAY, 0);
  calendar.set(UCAL_MINUTE, 0);
  calendar.set(UCAL_SECOND, 0);
  calendar.set(UCAL_MILLISECOND, 0);
}

// Components set as the platform calendar builds a date from them: lenient, so days and months past
// the end roll into the following ones.
QDateTime Shifted(const QDateTime& date, UCalendarDateFields field, qint64 n) {
  if (!date.isValid()) return {};
  auto calendar = CalendarAt(date);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t value = calendar->get(field, status);
  StartOfDay(*calendar);
  calendar->set(field, static_cast<int32_t>(value + n));
  return TimeOf(*calendar);
}

int Component(const QDateTime& date, UCalendarDateFields field) {
  if (!date.isValid()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  return CalendarAt(date)->get(field, status);
}

// The locale of the first preferred language, keeping the user's calendar.
icu::Locale PreferredLanguageLocale() {
  const QStringList languages = QLocale::system().uiLanguages();
  icu::Locale locale = UserLocale();
  if (!languages.isEmpty()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale preferred = icu::Locale::forLanguageTag(languages.first().toStdString(), status);
    if (U_SUCCESS(status) && !preferred.isBogus()) locale = preferred;
  }
  UErrorCode status = U_ZERO_ERROR;
  locale.setKeywordValue("calendar", UserCalendar()->getType(), status);
  return locale;
}

}  // namespace

bool isLaterThanOrEqualTo(const QDateTime& date, const QDateTime& other) { return date >= other; }
bool isEarlierThanOrEqualTo(const QDateTime& date, const QDateTime& other) { return date <= other; }
bool isLaterThan(const QDateTime& date, const QDateTime& other) { return date > other; }
bool isEarlierThan(const QDateTime& date, const QDateTime& other) { return date < other; }

QByteArray ToData(const QDateTime& date) {
  if (!date.isValid()) return {};
  return KeyedArchive::archive(ArchiveValue(date));
}

QString description(const QDateTime& date) { return FormatUser(date, "HH:mm"); }

QString logDate(const QDateTime& date) { return FormatUser(date, "yyyy-MM-dd HH:mm:ss "); }

QDateTime Yesterday() { return Shift(QDateTime::currentDateTime(), -1); }

qint64 YesterdayInt() { return ToInt(Yesterday()); }

QDateTime Shift(const QDateTime& date, qint64 n) { return Shifted(date, UCAL_DATE, n); }

QDateTime ShiftMonth(const QDateTime& date, qint64 n) { return Shifted(date, UCAL_MONTH, n); }

QDateTime ShiftYear(const QDateTime& date, qint64 n) { return Shifted(date, UCAL_YEAR, n); }

qint64 ToInt(const QDateTime& date) { return GregorianDayNumber(date); }

qint64 ToIntWithSeconds(const QDateTime& date) { return GregorianSecondNumber(date); }

QVariant ToNumber(const QDateTime& date) { return QVariant::fromValue(ToInt(date)); }

QVariant ToNumberWithSeconds(const QDateTime& date) { return QVariant::fromValue(ToIntWithSeconds(date)); }

QString ToString(const QDateTime& date) { return FormatUser(date, "dd/MM/yyyy"); }

QString ToLiteralString(const QDateTime& date) { return FormatUser(date, "EEEE d MMMM"); }

QString ToLiteralStringTodayYesterday(const QDateTime& date) {
  const qint64 day = ToInt(date);
  if (day == ToInt(QDateTime::currentDateTime())) return L("Today");
  if (day == YesterdayInt()) return L("Yesterday");
  return ToLiteralString(date);
}

QString ToLiteralStringTodayYesterdayPlusDatex(const QDateTime& date) {
  if (!date.isValid()) return QString("");
  const icu::Locale locale = PreferredLanguageLocale();
  if (ToInt(date) == ToInt(QDateTime::currentDateTime())) {
    auto formatter = StyleFormatter(icu::DateFormat::kShort, icu::DateFormat::kShort, locale, SystemTimeZone());
    return formatter ? Format(*formatter, date) : QString("");
  }
  return FormatUser(date, "dd/MM/yy", locale);
}

QString ToLiteralStringTodayYesterdayPlusDateExtendedx(const QDateTime& date) {
  return FormatUser(date, "EE HH:mm dd MMM yyyy", PreferredLanguageLocale());
}

qint64 GetDaysInterval(const QDateTime& date, const QDateTime& other) {
  const double seconds = static_cast<double>(other.msecsTo(date)) / 1000.0;
  return static_cast<qint64>(std::round(seconds / 86400.0));
}

qint64 daysBetweenDate(const QDateTime& first, const QDateTime& second) {
  if (!first.isValid() || !second.isValid()) return 0;
  auto from = CalendarAt(first);
  StartOfDay(*from);
  auto to = CalendarAt(second);
  StartOfDay(*to);
  UErrorCode status = U_ZERO_ERROR;
  const UDate target = to->getTime(status);
  const int32_t days = from->fieldDifference(target, UCAL_DATE, status);
  return U_SUCCESS(status) ? days : 0;
}

QVariant GetMonthDate(const QDateTime& date) { return QVariant::fromValue(ToInt(date) / 100); }

QVariant GetYearDate(const QDateTime& date) { return QVariant::fromValue(ToInt(date) / 10000); }

bool isWeekEnd(const QDateTime& date) {
  const int weekday = Component(date, UCAL_DAY_OF_WEEK);
  return weekday == UCAL_SATURDAY || weekday == UCAL_SUNDAY;
}

double TimeStampValue() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

QString TimeStamp() { return QString::asprintf("%.0f", TimeStampValue()); }

int WeekOfMonth(const QDateTime& date) { return Component(date, UCAL_WEEK_OF_MONTH); }

int Month(const QDateTime& date) { return date.isValid() ? Component(date, UCAL_MONTH) + 1 : 0; }

int Year(const QDateTime& date) { return Component(date, UCAL_YEAR); }

qint64 MonthYear(const QDateTime& date) {
  const qint64 day = ToInt(date);
  if (day == 0) return 0;
  return QString::asprintf("%lld%lld", (day / 100) % 100, day / 10000).toLongLong();
}

qint64 YearMonth(const QDateTime& date) {
  const qint64 day = ToInt(date);
  if (day == 0) return 0;
  return QString::asprintf("%lld%lld", day / 10000, (day / 100) % 100).toLongLong();
}

std::optional<QDateTime> FirstDayOfWeek(const QDateTime& date) { return DayOfWeek(date, UCAL_MONDAY); }

std::optional<QDateTime> DayOfWeek(const QDateTime& date, int firstWeekday) {
  if (!date.isValid() || firstWeekday < 1 || firstWeekday > 7) return std::nullopt;
  auto calendar = CalendarAt(date);
  UErrorCode status = U_ZERO_ERROR;
  const int weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
  StartOfDay(*calendar);
  calendar->add(UCAL_DATE, -((weekday - firstWeekday + 7) % 7), status);
  if (U_FAILURE(status)) return std::nullopt;
  StartOfDay(*calendar);  // a day that starts after a clock change keeps 00:00
  QDateTime start = TimeOf(*calendar);
  if (!start.isValid()) return std::nullopt;
  return start;
}

QDateTime FirstDayOfMonth(const QDateTime& date) {
  if (!date.isValid()) return {};
  auto calendar = CalendarAt(date);
  StartOfDay(*calendar);
  calendar->set(UCAL_DATE, 1);
  return TimeOf(*calendar);
}

QDateTime FirstDayOfYear(const QDateTime& date) {
  if (!date.isValid()) return {};
  auto calendar = CalendarAt(date);
  StartOfDay(*calendar);
  calendar->set(UCAL_DAY_OF_YEAR, 1);
  return TimeOf(*calendar);
}

QDateTime GMT(const QDateTime& date) {
  if (!date.isValid()) return {};
  auto zone = SystemTimeZone();
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone->getOffset(ToUDate(date), false, raw, dst, status);
  return date.addMSecs(-qint64(raw) - dst);
}

}  // namespace skylark::quill
