// Reading mail and IMAP dates.
#include "platform/mail/MailDateParser.h"

#include <cstring>

namespace skylark {

// Reads a mail date in one pass over the text and stores it as seconds since 1970 with an offset.
// parse cuts the text into runs of letters and digits and decides what each run is from its shape
// and from the fields already found, so day, month and year may come in several orders. Small
// helpers match month, weekday and zone words; daysInMonth checks the finished date before
// daysFromCivil turns it into days. toDateTime needs nothing but the stored numbers and gives an
// invalid QDateTime while valid is false.
QDateTime MailDate::toDateTime() const {
  if (!valid) return {};
  // An offset, not a time zone object: one per message would cost more than the parse.
  return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::OffsetFromUTC, offsetSeconds);
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Lowers the text but not word, so the names passed in must be lower case already. The whole
// length has to match: "establish" is not "est".
bool sameWord(const char* p, size_t n, const char* word) {
  if (std::strlen(word) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(p[i]) != word[i]) return false;
  return true;
}

// 1..12 for a month name (its first three letters are enough), else 0.
int monthOf(const char* p, size_t n) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  if (n < 3) return 0;
  for (int m = 0; m < 12; ++m)
    if (lower(p[0]) == kMonths[m][0] && lower(p[1]) == kMonths[m][1] && lower(p[2]) == kMonths[m][2]) return m + 1;
  return 0;
}

bool isWeekday(const char* p, size_t n) {
  static const char* const kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  // Shorter runs are turned away first because the comparison reads p[2] unchecked.
  if (n < 3) return false;
  for (const char* d : kDays)
    if (lower(p[0]) == d[0] && lower(p[1]) == d[1] && lower(p[2]) == d[2]) return true;
  return false;
}

// Zone names of RFC 5322 (and UTC); false for names it does not know.
bool zoneOf(const char* p, size_t n, int* minutes) {
  struct Zone {
    const char* name;
    int minutes;
  };
  // Minutes east of UTC, so the American zones are negative: EST is five hours behind, -300.
  static const Zone kZones[] = {{"ut", 0},     {"utc", 0},    {"gmt", 0},    {"z", 0},      {"est", -300},
                                {"edt", -240}, {"cst", -360}, {"cdt", -300}, {"mst", -420}, {"mdt", -360},
                                {"pst", -480}, {"pdt", -420}};
  for (const Zone& z : kZones)
    if (sameWord(p, n, z.name)) {
      *minutes = z.minutes;
      return true;
    }
  return false;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // The year is counted from March, which puts the leap day at its very end; January and February
  // belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March. For 3 June: (153 * 3 + 2) / 5 = 92, the days of March, April and May, and
  // 3 - 1 more give 94.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 Gregorian years; 719468 moves day zero from 1 March of
  // year 0 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

// m must be 1 to 12, as it indexes the table; parse has turned away a missing month before it
// calls this.
int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

}  // namespace

MailDate MailDateParser::parse(const char* s, size_t size) {
  MailDate out;
  if (!s) return out;
  int day = -1, month = 0, year = -1, hour = -1, minute = -1, second = 0;
  int zoneMinutes = 0;
  bool haveZone = false;
  size_t i = 0;
  int depth = 0;
  while (i < size) {
    const char c = s[i];
    if (c == '(') {  // comments, nested, say nothing here
      ++depth;
      ++i;
      continue;
    }
    if (c == ')') {
      if (depth > 0) --depth;
      ++i;
      continue;
    }
    // A parenthesis that is never closed hides the rest of the text.
    if (depth > 0) {
      ++i;
      continue;
    }
    if (isAlpha(c)) {
      size_t j = i;
      while (j < size && isAlpha(s[j])) ++j;
      const size_t n = j - i;
      // The first month name wins. Later words can only be zones, and those count once an hour has
      // been read.
      if (int m = monthOf(s + i, n); m && !month && !isWeekday(s + i, n)) {
        month = m;
      } else if (!haveZone && hour >= 0) {
        int z = 0;
        if (zoneOf(s + i, n, &z)) {
          zoneMinutes = z;
          haveZone = true;
        }
      }
      i = j;
      continue;
    }
    // Waiting for the hour keeps the hyphens of "03-Jun-2024" from being read as the sign of a
    // zone.
    if ((c == '+' || c == '-') && i + 1 < size && isDigit(s[i + 1]) && hour >= 0 && !haveZone) {
      // A numeric zone: +hhmm (also +hh:mm and +hh, which some mailers write).
      size_t j = i + 1;
      int value = 0, digits = 0;
      while (j < size && isDigit(s[j]) && digits < 4) value = value * 10 + (s[j++] - '0'), ++digits;
      if (digits == 2 && j + 2 < size && s[j] == ':' && isDigit(s[j + 1]) && isDigit(s[j + 2])) {
        value = value * 100 + (s[j + 1] - '0') * 10 + (s[j + 2] - '0');
        j += 3;
        digits = 4;
      }
      // Brings +02 to the hhmm form, 200, which the next step splits into 2 * 60 + 0 = 120
      // minutes.
      if (digits == 2) value *= 100;
      if (digits == 2 || digits == 4) {
        const int minutes = (value / 100) * 60 + value % 100;
        if (value / 100 <= 23 && value % 100 <= 59) {
          zoneMinutes = c == '-' ? -minutes : minutes;
          haveZone = true;
        }
      }
      i = j;
      continue;
    }
    if (isDigit(c)) {
      size_t j = i;
      int64_t value = 0;
      int digits = 0;
      while (j < size && isDigit(s[j])) {
        // Ten digits at most enter the value, which cannot overflow int64_t; the others are still
        // counted, as the length decides the meaning below.
        if (digits < 10) value = value * 10 + (s[j] - '0');
        ++digits;
        ++j;
      }
      if (j < size && (s[j] == ':' || s[j] == '.') && hour < 0 && digits <= 2 && j + 1 < size && isDigit(s[j + 1])) {
        // hh:mm[:ss]; seconds may carry a fraction, which is dropped.
        hour = int(value);
        size_t k = j + 1;
        int v = 0, d = 0;
        while (k < size && isDigit(s[k]) && d < 2) v = v * 10 + (s[k++] - '0'), ++d;
        minute = v;
        if (k + 1 < size && (s[k] == ':' || s[k] == '.') && isDigit(s[k + 1])) {
          ++k;
          v = 0, d = 0;
          while (k < size && isDigit(s[k]) && d < 2) v = v * 10 + (s[k++] - '0'), ++d;
          second = v;
          while (k + 1 < size && s[k] == '.' && isDigit(s[k + 1])) {
            ++k;
            while (k < size && isDigit(s[k])) ++k;
          }
        }
        i = k;
        continue;
      }
      // Three digits or more mean a year first. A short number is the day until one is known and
      // then the year: in "3 Jun 24", 3 becomes the day and 24 the year, later read as 2024.
      if (digits >= 3 || (day >= 0 && year < 0 && (month || digits >= 3))) {
        if (year < 0) year = int(value);
        else if (day < 0 && value <= 31) day = int(value);
      } else if (day < 0 && value >= 1 && value <= 31) {
        day = int(value);
      } else if (year < 0) {
        year = int(value);
      }
      i = j;
      continue;
    }
    ++i;
  }
  if (day < 1 || !month || year < 0) return out;
  if (hour < 0) hour = minute = 0;  // a date without a time is taken as its midnight
  // Two- and three-digit years as the obsolete syntax reads them.
  if (year < 50) year += 2000;
  else if (year < 1000) year += 1900;
  if (year > 9999 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 60) return out;
  if (second == 60) second = 59;  // a leap second is kept within its minute
  out.valid = true;
  out.offsetSeconds = zoneMinutes * 60;
  // The fields are the writer's wall clock, so the offset is taken away: 10:00 at +0200 is 36000 -
  // 7200 = 28800 seconds, 08:00 UTC.
  out.secondsSinceEpoch = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - out.offsetSeconds;
  return out;
}

}  // namespace skylark
