// Conversions between Qt's text and time types and ICU's, and the user's locale, calendar and zone.
#include "core/IcuBridge.h"

#include <QTimeZone>

#include <unicode/gregocal.h>

namespace skylark::icu_bridge {

// Carries text, times and zones between Qt and ICU and builds the calendars and formatters that
// work on them. Text crosses as UTF-16 with its length in code units, and times cross as
// milliseconds since the epoch. SystemTimeZone is asked afresh for each calendar made here, and
// zones travel in unique_ptrs until an ICU object adopts them. Format and ParseWhole work with
// formatters from either factory, while the day and second numbers come from Gregorian fields
// whatever calendar the user has.
icu::UnicodeString ToIcu(const QString& text) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// The length is passed because ICU's buffer need not end in a null character.
QString FromIcu(const icu::UnicodeString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

UDate ToUDate(const QDateTime& date) { return static_cast<UDate>(date.toMSecsSinceEpoch()); }

// UDate is a double; the cast drops any fraction of a millisecond.
QDateTime FromUDate(UDate date) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date), Qt::UTC).toLocalTime();
}

icu::Locale UserLocale() { return icu::Locale::getDefault(); }

icu::Locale PosixLocale() { return icu::Locale("en_US_POSIX"); }

std::unique_ptr<icu::TimeZone> SystemTimeZone() {
  // ICU caches its default zone for the life of the process; Qt looks at TZ again, so ask Qt for the id.
  const QByteArray id = QTimeZone::systemTimeZoneId();
  if (!id.isEmpty()) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
    // For an id it does not know, ICU returns its "unknown" zone, which behaves like GMT, rather
    // than null; without this comparison local times would silently shift to GMT.
    if (zone && *zone != icu::TimeZone::getUnknown()) return zone;
  }
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
}

std::unique_ptr<icu::TimeZone> GmtZone() {
  // ICU owns the shared GMT object, so the caller gets a clone it may delete or give away.
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::getGMT()->clone());
}

std::unique_ptr<icu::Calendar> UserCalendar() {
  UErrorCode status = U_ZERO_ERROR;
  // createInstance adopts the zone even when it fails, so the fallback below makes its own.
  std::unique_ptr<icu::Calendar> calendar(
      icu::Calendar::createInstance(SystemTimeZone().release(), UserLocale(), status));
  if (U_FAILURE(status) || !calendar) return GregorianCalendar();
  return calendar;
}

std::unique_ptr<icu::Calendar> GregorianCalendar() {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(SystemTimeZone().release(), PosixLocale(), status);
  return calendar;
}

// With posix set, the locale argument is ignored. If construction fails, the zone is still held by
// the parameter and is freed on return.
std::unique_ptr<icu::SimpleDateFormat> PatternFormatter(const char* pattern, const icu::Locale& locale,
                                                        std::unique_ptr<icu::TimeZone> zone, bool posix) {
  UErrorCode status = U_ZERO_ERROR;
  auto formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                           posix ? PosixLocale() : locale, status);
  if (U_FAILURE(status)) return nullptr;
  if (posix) {
    UErrorCode calendarStatus = U_ZERO_ERROR;
    // The calendar must be replaced first: the zone and the leniency set below are stored in the
    // formatter's calendar and would be lost with the old one.
    formatter->adoptCalendar(new icu::GregorianCalendar(PosixLocale(), calendarStatus));
  }
  formatter->adoptTimeZone(zone.release());
  // A fixed pattern is read exactly: no missing literals, no other patterns tried.
  formatter->setLenient(false);
  formatter->setBooleanAttribute(UDAT_PARSE_PARTIAL_LITERAL_MATCH, false, status);
  formatter->setBooleanAttribute(UDAT_PARSE_MULTIPLE_PATTERNS_FOR_MATCH, false, status);
  return formatter;
}

std::unique_ptr<icu::DateFormat> StyleFormatter(icu::DateFormat::EStyle dateStyle,
                                                icu::DateFormat::EStyle timeStyle,
                                                const icu::Locale& locale,
                                                std::unique_ptr<icu::TimeZone> zone) {
  std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, locale));
  if (!formatter) return nullptr;
  formatter->adoptTimeZone(zone.release());
  return formatter;
}

// A null result means there was no date; a valid date whose output is empty gives a non-null empty
// string.
QString Format(const icu::DateFormat& formatter, const QDateTime& date) {
  if (!date.isValid()) return {};
  icu::UnicodeString out;
  formatter.format(ToUDate(date), out);
  QString text = FromIcu(out);
  return text.isNull() ? QString("") : text;
}

QDateTime ParseWhole(const icu::DateFormat& formatter, const QString& text) {
  const icu::UnicodeString in = ToIcu(text);
  icu::ParsePosition position(0);
  const UDate date = formatter.parse(in, position);
  // With the pattern "yyyy", "2024x" stops at index 4 of 5 and is refused.
  if (position.getErrorIndex() >= 0 || position.getIndex() != in.length() || in.isEmpty()) return {};
  return FromUDate(date);
}

namespace {
bool GregorianFields(const QDateTime& date, int32_t fields[6]) {
  if (!date.isValid()) return false;
  auto calendar = GregorianCalendar();
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(ToUDate(date), status);
  // The extended year has no era: 1 BC is 0 and earlier years are negative.
  const UCalendarDateFields which[6] = {UCAL_EXTENDED_YEAR, UCAL_MONTH, UCAL_DATE,
                                        UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND};
  for (int i = 0; i < 6; ++i) fields[i] = calendar->get(which[i], status);
  fields[1] += 1;  // ICU months count from 0
  return U_SUCCESS(status);
}
}  // namespace

// 7 March 2024 gives 20240000 + 300 + 7 = 20240307, so numbers of later days compare greater.
qint64 GregorianDayNumber(const QDateTime& date) {
  int32_t f[6];
  if (!GregorianFields(date, f)) return 0;
  return qint64(f[0]) * 10000 + f[1] * 100 + f[2];
}

qint64 GregorianSecondNumber(const QDateTime& date) {
  int32_t f[6];
  if (!GregorianFields(date, f)) return 0;
  // Each step shifts two decimal digits: 2024, 202403, 20240307 and so on up to 14 digits, which
  // is why the year is widened to 64 bits first.
  return ((((qint64(f[0]) * 100 + f[1]) * 100 + f[2]) * 100 + f[3]) * 100 + f[4]) * 100 + f[5];
}

}  // namespace skylark::icu_bridge
