// The shared, thread-safe date formatters of the program: list, conversation and quote-header dates,
// day numbers, and the fixed textual forms it reads (RFC 822 mail dates, Exchange time stamps, basic dates).
#pragma once

#include "core/SafeDateFormatter.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include <unicode/smpdtfmt.h>

namespace skylark {

class Datex {
 public:
  // Created, with its formatters, on the first call (once, whichever threads call at the same time).
  static Datex& sharedDate();

  // A fresh instance, for tests that change the locale or zone; the program uses sharedDate().
  static std::unique_ptr<Datex> makeForTesting();

  // Today as yyyyMMdd; looked at again when the value is older than ten seconds.
  qint64 getToday();

  std::optional<QString> ReplyDate(const QDateTime& date) const;
  std::optional<QString> ReplyTime(const QDateTime& date) const;
  // Today's dates show their time only, any other day its short date only.
  QString CentralDate(const QDateTime& date);
  QString RightDate(const QDateTime& date) const;
  QString RightDateExt(const QDateTime& date) const;
  // The day number yyyyMMdd from Gregorian fields, whatever the user's calendar; 0 for no date.
  qint64 IntDate(const QDateTime& date) const;
  // Short month and day ("Mar 7").
  QString DataDay(const QDateTime& date) const;

  std::optional<QDateTime> ParseRfc(const QString& text) const;
  static std::optional<QDateTime> dateFromRFC822String(const QString& text, icu::SimpleDateFormat& dateFormatter);
  // xsd:dateTime as Exchange writes it: a fraction, "Z", an offset or no zone (UTC).
  std::optional<QDateTime> ExchangeDate(const QString& text) const;
  // "yyyy-MM-dd HH:mm:ss zzz", Gregorian and POSIX so that what BasicString writes reads back anywhere.
  std::optional<QDateTime> BasicDate(const QString& text) const;
  std::optional<QString> BasicString(const QDateTime& date) const;

  const SafeDateFormatter& dateBasic() const { return *dateBasic_; }
  const SafeDateFormatter& dateCentrale() const { return *dateCentrale_; }
  const SafeDateFormatter& dateCentrale2() const { return *dateCentrale2_; }
  const SafeDateFormatter& dateDestra() const { return *dateDestra_; }
  const SafeDateFormatter& dateDestraExt() const { return *dateDestraExt_; }
  const SafeDateFormatter& dataDayName() const { return *dataDayName_; }
  const SafeDateFormatter& dateReplyDate() const { return *dateReplyDate_; }
  const SafeDateFormatter& dateReplyTime() const { return *dateReplyTime_; }
  const SafeDateFormatter& dateRfc() const { return *dateRfc_; }
  const SafeDateFormatter& dateExchange() const { return *dateExchange_; }

 private:
  Datex() = default;
  void Initialize();

  std::atomic<qint64> today_{0};
  std::atomic<std::chrono::steady_clock::rep> todayCheckedAt_{0};

  std::unique_ptr<SafeDateFormatter> dateBasic_, dateCentrale_, dateCentrale2_, dateDestra_, dateDestraExt_,
      dataDayName_, dateReplyDate_, dateReplyTime_, dateRfc_, dateExchange_;
  icu::SimpleDateFormat* rfcFormatter_ = nullptr;  // owned by dateRfc_
};

}  // namespace skylark
