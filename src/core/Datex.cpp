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
constexpr auto kTodayRefresh = std::chrono::seconds(10);

std::unique_ptr<SafeDateFormatter> Wrap(std::unique_ptr<icu::DateFormat> formatter) {
  return std::make_unique<SafeDateFormatter>(std::move(formatter));
}
}  // namespace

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
  rfcFormatter_ = rfc.get();
  dateRfc_ = Wrap(std::move(rfc));
  dateExchange_ = Wrap(PatternFormatter("yyyy-MM-dd'T'HH:mm:ss'Z'", user, GmtZone(), true));
  getToday();
}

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
  dateRfc_->run([&](icu::DateFormat&) { result = dateFromRFC822String(text, *rfcFormatter_); });
  return result;
}

std::optional<QDateTime> Datex::dateFromRFC822String(const QString& text, icu::SimpleDateFormat& dateFormatter) {
  return ParseRfc822Date(text, dateFormatter);
}

std::optional<QDateTime> Datex::ExchangeDate(const QString& text) const {
  // Servers write the whole xsd:dateTime form: a fraction of a second, "Z", an offset or no zone
  // at all (which Exchange means as UTC). Anything else, spaces included, is no date.
  static const QRegularExpression form(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:\d{2})?$)"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const auto number = [&m](int i) { return m.captured(i).toInt(); };
  const QDate day(number(1), number(2), number(3));
  const int ms = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, u'0').toInt();
  const QTime time(number(4), number(5), number(6), ms);
  if (!day.isValid() || !time.isValid()) return std::nullopt;
  qint64 offset = 0;
  if (const QString zone = m.captured(8); zone.size() == 6) {
    const int hours = zone.mid(1, 2).toInt(), minutes = zone.mid(4, 2).toInt();
    if (hours > 14 || minutes > 59) return std::nullopt;
    offset = (zone[0] == u'-' ? -1 : 1) * (hours * 3600 + minutes * 60);
  }
  return QDateTime(day, time, QTimeZone::utc()).addSecs(-offset);
}

std::optional<QDateTime> Datex::BasicDate(const QString& text) const { return dateBasic_->dateFromString(text); }

std::optional<QString> Datex::BasicString(const QDateTime& date) const { return dateBasic_->stringFromDate(date); }

}  // namespace skylark
