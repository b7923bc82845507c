// The program's own operations on numbers: a day number back to a date, and seconds as a duration text.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace skylark::quill {

// 00:00 (system zone) of the Gregorian day yyyyMMdd; nothing when the number is no real day.
std::optional<QDateTime> ToDate(qint64 dayNumber);

// "1 hour 0 minutes", "2 minutes", "59 seconds", "0 seconds" (localised words).
QString TimeString(qint64 seconds);

}  // namespace skylark::quill
