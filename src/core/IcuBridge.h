// Conversions between Qt's text and time types and ICU's, and the user's locale, calendar and zone,
// shared by the date formatters and the date helpers.
#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace skylark::icu_bridge {

icu::UnicodeString ToIcu(const QString& text);
QString FromIcu(const icu::UnicodeString& text);

UDate ToUDate(const QDateTime& date);
QDateTime FromUDate(UDate date);

// The user's locale as ICU sees it (its calendar keyword, if any, picks the user's calendar).
icu::Locale UserLocale();
// The locale of texts that a machine reads back: fixed, Latin digits, Gregorian.
icu::Locale PosixLocale();

// The system time zone as it is now (it follows a changed TZ variable).
std::unique_ptr<icu::TimeZone> SystemTimeZone();
std::unique_ptr<icu::TimeZone> GmtZone();

// The user's calendar (from the user's locale) in the system zone, lenient as platform calendars are.
std::unique_ptr<icu::Calendar> UserCalendar();
// The Gregorian calendar in the system zone: the fields of day numbers and machine-read texts.
std::unique_ptr<icu::Calendar> GregorianCalendar();

// A formatter of a fixed pattern; for `posix`, Gregorian calendar and the POSIX locale.
std::unique_ptr<icu::SimpleDateFormat> PatternFormatter(const char* pattern, const icu::Locale& locale,
                                                        std::unique_ptr<icu::TimeZone> zone, bool posix);
// A formatter of the locale's own date and time styles (kNone, kShort, kMedium, kLong).
std::unique_ptr<icu::DateFormat> StyleFormatter(icu::DateFormat::EStyle dateStyle,
                                                icu::DateFormat::EStyle timeStyle,
                                                const icu::Locale& locale,
                                                std::unique_ptr<icu::TimeZone> zone);

// Formats with `formatter`; an invalid date gives a null string.
QString Format(const icu::DateFormat& formatter, const QDateTime& date);
// Parses the whole of `text`; a parse that leaves anything over gives an invalid date.
QDateTime ParseWhole(const icu::DateFormat& formatter, const QString& text);

// yyyyMMdd and yyyyMMddHHmmss of `date` from Gregorian fields in the system zone; 0 for no date.
qint64 GregorianDayNumber(const QDateTime& date);
qint64 GregorianSecondNumber(const QDateTime& date);

}  // namespace skylark::icu_bridge
