// Reading header values: HTTP dates, when an answer stops being fresh, and "Content-Type".
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace skylark::http {

// "Sun, 06 Nov 1994 08:49:37 GMT", or without the day name or the seconds; none otherwise.
std::optional<QDateTime> dateFromRFC1123(const QString& text);

// When an answer with these headers stops being fresh: now + maxAge when given (non-zero), else
// the "max-age" of "Cache-Control" (any case), else "Expires"; none without either.
std::optional<QDateTime> expiryDate(const QByteArray& cacheControl, const QByteArray& expires, double maxAgeSeconds,
                                    const QDateTime& now);

struct ContentType {
  QString mimeType;
  QString charset;  // a character set the platform knows by that IANA name, else empty
};
ContentType parseContentType(const QString& value);

}  // namespace skylark::http
