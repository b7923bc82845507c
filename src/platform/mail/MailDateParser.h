// Dates as mail and IMAP write them ("Mon, 3 Jun 2024 10:00:00 +0200", "03-Jun-2024 10:00:00 +0200",
// and the broken forms mailers produce), read without allocating into seconds and an offset.
#pragma once

#include <QByteArray>
#include <QDateTime>

#include <cstddef>
#include <cstdint>

namespace skylark {

struct MailDate {
  bool valid = false;
  int64_t secondsSinceEpoch = 0;  // the instant, UTC
  int offsetSeconds = 0;          // the writer's zone, east of UTC positive
  // The date in the writer's zone; invalid when not valid.
  QDateTime toDateTime() const;
};

namespace MailDateParser {

// RFC 5322 dates and their obsolete forms, IMAP's date-time, and asctime order; names of days,
// comments and unknown zone names are passed over; a missing zone is UTC and a missing time
// midnight. Invalid when no day, month and year can be found or they name no real date.
MailDate parse(const char* text, size_t size);
inline MailDate parse(const QByteArray& text) { return parse(text.constData(), size_t(text.size())); }

}  // namespace MailDateParser

}  // namespace skylark
