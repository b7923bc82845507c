// The program's own operations on numbers: a day number back to a date, and seconds as a duration text.
#include "core/QuillNumber.h"

#include "core/IcuBridge.h"
#include "core/Localized.h"

namespace skylark::quill {

// Both functions work on plain integers and keep no state. ToDate takes the number apart by
// decimal places and lets a strict ICU calendar decide whether that day exists, while TimeString
// splits seconds into hours and minutes and joins localised words. For 20240229, ToDate gets year
// 2024, month 2 and day 29.
std::optional<QDateTime> ToDate(qint64 dayNumber) {
  if (dayNumber <= 0) return std::nullopt;
  const qint64 year = dayNumber / 10000;
  const int month = static_cast<int>(dayNumber / 100 % 100);
  const int day = static_cast<int>(dayNumber % 100);
  if (year > 9999) return std::nullopt;
  // Strict: 20150230 is no day, rather than 2 March.
  auto calendar = icu_bridge::GregorianCalendar();
  calendar->setLenient(false);
  calendar->clear();
  // ICU counts months from 0, hence month - 1. A wrong day is not refused here but at getTime,
  // whose status must be checked.
  calendar->set(static_cast<int32_t>(year), month - 1, day, 0, 0, 0);
  UErrorCode status = U_ZERO_ERROR;
  const UDate when = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return icu_bridge::FromUDate(when);
}

// Seconds appear only below one minute: 3725 gives "1 hour 2 minutes" and its 5 seconds are
// dropped. A negative count such as -5 matches no branch and gives an empty text.
QString TimeString(qint64 n) {
  const qint64 hours = n / 3600;
  const qint64 minutes = n / 60 - hours * 60;
  const qint64 seconds = n - minutes * 60 - hours * 3600;
  const QString second = L("second"), secondsWord = L("seconds"), minute = L("minute"),
                minutesWord = L("minutes"), hour = L("hour"), hoursWord = L("hours");
  QString out("");
  if (hours > 0) out += QStringLiteral("%1 %2 ").arg(hours).arg(hours == 1 ? hour : hoursWord);
  if (hours > 0 || minutes > 0) {
    out += QStringLiteral("%1 %2").arg(minutes).arg(minutes == 1 ? minute : minutesWord);
  } else if (seconds > 0) {
    out += QStringLiteral("%1 %2").arg(seconds).arg(seconds == 1 ? second : secondsWord);
  } else if (seconds == 0) {
    out = QStringLiteral("0 %1").arg(secondsWord);
  }
  return out;
}

}  // namespace skylark::quill
