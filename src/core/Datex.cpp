// The shared, thread-safe date formatters of the program and its reading of fixed date forms.
#include "core/Datex.h"

#include "core/IcuBridge.h"
#include "core/Rfc822Date.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <mutex>

namespace skylark {

using namespace icu_bridge;

namespace {
// The longest time the cached day number is used before it is worked out again, so after midnight
// it can lag by up to ten seconds.
constexpr auto kTodayRefresh = std::chrono::seconds(10);

std::unique_ptr<SafeDateFormatter> Wrap(std::unique_ptr<icu::DateFormat> formatter) {
  return std::make_unique<SafeDateFormatter>(std::move(formatter));
}
}  // namespace

// The instance is created once, even when several threads ask first at the same moment, and is
// never deleted, so it stays usable while static objects are destroyed at exit.
Datex& Datex::sharedDate() {
  static std::once_flag once;
  static Datex* instance = nullptr;
  std::call_once(once, [] {
    instance = new Datex();
    instance->Initialize();
  });
  return *instance;
}

std::unique_ptr<Datex> Datex::makeForTesting() {
  std::unique_ptr<Datex> datex(new Datex());
  datex->Initialize();
  return datex;
}

// Must run before any formatting or parsing, since those methods use the formatters without a null
// check.
void Datex::Initialize() {
  const icu::Locale user = UserLocale();
  using E = icu::DateFormat::EStyle;
  // Texts read back by a machine use Gregorian fields and the POSIX locale; the user's texts the user's.
  dateBasic_ = Wrap(PatternFormatter("yyyy-MM-dd HH:mm:ss zzz", user, SystemTimeZone(), true));
  dateCentrale_ = Wrap(StyleFormatter(E::kNone, E::kShort, user, SystemTimeZone()));
  dateCentrale2_ = Wrap(StyleFormatter(E::kShort, E::kNone, user, SystemTimeZone()));
  dateDestra_ = Wrap(StyleFormatter(E::kShort, E::kShort, user, SystemTimeZone()));
  dateDestraExt_ = Wrap(StyleFormatter(E::kLong, E::kShort, user, SystemTimeZone()));
  dataDayName_ = Wrap(PatternFormatter("MMM d", user, SystemTimeZone(), false));
  dateReplyDate_ = Wrap(StyleFormatter(E::kLong, E::kNone, user, SystemTimeZone()));
  dateReplyTime_ = Wrap(StyleFormatter(E::kNone, E::kMedium, user, SystemTimeZone()));
  auto rfc = PatternFormatter("d MMM yyyy HH:mm:ss", user, GmtZone(), true);
  // A borrowed pointer, taken before ownership moves into dateRfc_. The move does not relocate the
  // formatter, so the pointer holds as long as dateRfc_ keeps that object; replacing one means
  // replacing both.
  rfcFormatter_ = rfc.get();
  dateRfc_ = Wrap(std::move(rfc));
  // The quoted Z is a plain letter in the pattern, not a zone field, so it is true only because
  // the formatter runs on GMT.
  dateExchange_ = Wrap(PatternFormatter("yyyy-MM-dd'T'HH:mm:ss'Z'", user, GmtZone(), true));
  getToday();
}

// Zero in todayCheckedAt_ means the day was never worked out. The day is stored before the time
// stamp is released, so a thread that sees a new stamp also sees a day at least that recent. Age
// is measured on the steady clock, which setting the system time does not disturb.
qint64 Datex::getToday() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const auto checked = todayCheckedAt_.load(std::memory_order_acquire);
  if (checked == 0 || now - checked >= std::chrono::steady_clock::duration(kTodayRefresh).count()) {
    today_.store(IntDate(QDateTime::currentDateTime()), std::memory_order_relaxed);
    todayCheckedAt_.store(now, std::memory_order_release);
  }
  return today_.load(std::memory_order_relaxed);
}

std::optional<QString> Datex::ReplyDate(const QDateTime& date) const { return dateReplyDate_->stringFromDate(date); }

std::optional<QString> Datex::ReplyTime(const QDateTime& date) const { return dateReplyTime_->stringFromDate(date); }

// Dates of the current day go through dateCentrale_, others through dateCentrale2_; both sides of
// the comparison are day numbers from IntDate. An invalid date gives an empty text.
QString Datex::CentralDate(const QDateTime& date) {
  if (!date.isValid()) return QString("");
  const SafeDateFormatter& formatter = IntDate(date) == getToday() ? *dateCentrale_ : *dateCentrale2_;
  return formatter.stringFromDate(date).value_or(QString(""));
}

QString Datex::RightDate(const QDateTime& date) const {
  return dateDestra_->stringFromDate(date).value_or(QString(""));
}

QString Datex::RightDateExt(const QDateTime& date) const {
  return dateDestraExt_->stringFromDate(date).value_or(QString(""));
}

qint64 Datex::IntDate(const QDateTime& date) const { return GregorianDayNumber(date); }

QString Datex::DataDay(const QDateTime& date) const {
  return dataDayName_->stringFromDate(date).value_or(QString(""));
}

std::optional<QDateTime> Datex::ParseRfc(const QString& text) const {
  if (text.isNull()) return std::nullopt;
  std::optional<QDateTime> result;
  // The parser needs the SimpleDateFormat type, so it gets rfcFormatter_ instead of the callback's
  // argument. That object belongs to dateRfc_, so it is used only inside run.
  dateRfc_->run([&](icu::DateFormat&) { result = dateFromRFC822String(text, *rfcFormatter_); });
  return result;
}

std::optional<QDateTime> Datex::dateFromRFC822String(const QString& text, icu::SimpleDateFormat& dateFormatter) {
  return ParseRfc822Date(text, dateFormatter);
}

std::optional<QDateTime> Datex::ExchangeDate(const QString& text) const {
  // Servers write the whole xsd:dateTime form: a fraction of a second, "Z", an offset or no zone
  // at all (which Exchange means as UTC). Anything else, spaces included, is no date. Read by
  // hand: a large folder's answer carries one date per item.
  const QChar* c = text.constData();
  const qsizetype size = text.size();
  qsizetype at = 0;
  // Reads exactly count ASCII digits. On failure neither the position nor the value changes.
  const auto digits = [&](int count, int* value) {
    if (at + count > size) return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
      const char16_t d = c[at + i].unicode();
      if (d < u'0' || d > u'9') return false;
      v = v * 10 + (d - u'0');
    }
    at += count;
    *value = v;
    return true;
  };
  // Moves on only when the character matches, which lets the optional parts below be probed
  // without losing the place.
  const auto literal = [&](char16_t ch) {
    if (at >= size || c[at].unicode() != ch) return false;
    ++at;
    return true;
  };
  int year = 0, month = 0, dayOfMonth = 0, hour = 0, minute = 0, second = 0;
  if (!digits(4, &year) || !literal(u'-') || !digits(2, &month) || !literal(u'-') || !digits(2, &dayOfMonth) ||
      !literal(u'T') || !digits(2, &hour) || !literal(u':') || !digits(2, &minute) || !literal(u':') || !digits(2, &second))
    return std::nullopt;
  int ms = 0;
  if (literal(u'.')) {
    int count = 0;
    // Up to ten digits are consumed so that a tenth can be seen and refused. Digits after the
    // third are dropped, not rounded: ".1239" gives 123 ms, and ".5" is filled up to 500.
    for (; at < size && count < 10 && c[at].unicode() >= u'0' && c[at].unicode() <= u'9'; ++at, ++count)
      if (count < 3) ms = ms * 10 + (c[at].unicode() - u'0');
    if (count == 0 || count > 9) return std::nullopt;
    for (int i = std::min(count, 3); i < 3; ++i) ms *= 10;
  }
  qint64 offset = 0;
  // For "Z" the test itself consumes the letter and the offset stays 0, as it does when no zone is
  // given.
  if (literal(u'Z')) {
  } else if (at < size && (c[at] == u'+' || c[at] == u'-')) {
    const bool west = c[at] == u'-';
    ++at;
    int hours = 0, minutes = 0;
    if (!digits(2, &hours) || !literal(u':') || !digits(2, &minutes)) return std::nullopt;
    if (hours > 14 || minutes > 59) return std::nullopt;
    // Seconds east of UTC, subtracted at the end: "+02:00" gives 7200, so 12:30 there becomes
    // 10:30 UTC.
    offset = (west ? -1 : 1) * (hours * 3600 + minutes * 60);
  }
  if (at != size) return std::nullopt;
  // The Gregorian calendar by hand (no year 0, as QDate): days since 1970-01-01 from the civil
  // date, the month's length checked first.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month's range is tested before it indexes the table. In a leap year the bool adds one day
  // to February, so 2024-02-29 passes and 2023-02-29 does not.
  if (year < 1 || month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > kMonthDays[month - 1] + (month == 2 && leap))
    return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  const int y = year - (month <= 2);
  const int era = y / 400;  // years from 1 on: never negative
  const int yearOfEra = y - era * 400;
  // Days since 1 March, with March as month 0. For 29 February the month is 11: (153 * 11 + 2) / 5
  // = 337, plus 28 gives 365.
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + dayOfMonth - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2024-02-29 the era is 5 and dayOfEra 8765, so the result is 19782.
  const qint64 days = qint64(era) * 146097 + dayOfEra - 719468;
  const qint64 msecs = days * 86400000ll + ((hour * 60 + minute) * 60 + second) * 1000ll + ms - offset * 1000;
  return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

// Uses the same formatter as BasicString, so both share one pattern.
std::optional<QDateTime> Datex::BasicDate(const QString& text) const { return dateBasic_->dateFromString(text); }

std::optional<QString> Datex::BasicString(const QDateTime& date) const { return dateBasic_->stringFromDate(date); }

}  // namespace skylark
