// Reading the dates of mail headers (RFC 822 and its successors 2822 and 5322, as real mail writes them).
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include <unicode/smpdtfmt.h>

namespace skylark {

// Reads `text` with `formatter`, which must use the POSIX locale, the Gregorian calendar and GMT, and
// which the caller has to itself for the call (its pattern is changed). Month and weekday names are
// matched without regard to case; a weekday must be followed by a comma. Besides the header grammar it
// reads comments such as "(CET)", named and military zones, two- and three-digit years (RFC 5322 rules)
// and missing seconds. A text that leaves anything unread gives nothing.
std::optional<QDateTime> ParseRfc822Date(const QString& text, icu::SimpleDateFormat& formatter);

// The offset in minutes east of GMT of a zone name that mail uses ("GMT", "EST", "CEST", "Z"…);
// nothing for a name that is not known.
std::optional<int> Rfc822ZoneOffset(const QString& upperName);

}  // namespace skylark
