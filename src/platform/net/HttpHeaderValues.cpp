/*
 * Parses three kinds of header value into Qt types: HTTP dates, the moment an answer expires, and
 * the parts of a content type. expiryDate settles on an age in seconds if it can and otherwise
 * hands "Expires" to the date parser. Text that cannot be read gives an empty optional or an empty
 * charset, never an error.
 */
#include "platform/net/HttpHeaderValues.h"

#include <QLocale>
#include <QStringConverter>
#include <QStringList>
#include <QTimeZone>

namespace skylark::http {

std::optional<QDateTime> dateFromRFC1123(const QString& text) {
  QStringList parts = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // The day name is dropped unread, not compared with the date. It must be set off by a blank:
  // "Sun,06 Nov 1994 ..." is refused.
  if (text.contains(QLatin1Char(','))) {
    if (parts.isEmpty() || !parts.first().endsWith(QLatin1Char(','))) return std::nullopt;
    parts.removeFirst();
  }
  // Day, month, year, time and zone must remain. "Sunday, 06-Nov-94 08:49:37 GMT" leaves only
  // three pieces and is refused.
  if (parts.size() != 5) return std::nullopt;
  const QString zone = parts.takeLast();
  const bool seconds = text.split(QLatin1Char(':')).size() == 3;
  // The C locale makes month names English whatever the user's own language is.
  const QDateTime local = QLocale::c().toDateTime(parts.join(QLatin1Char(' ')),
                                                  seconds ? QStringLiteral("dd MMM yyyy HH:mm:ss") : QStringLiteral("dd MMM yyyy HH:mm"));
  if (!local.isValid()) return std::nullopt;
  int offset = 0;
  if (zone == QLatin1String("GMT") || zone == QLatin1String("UTC") || zone == QLatin1String("UT") || zone == QLatin1String("Z")) {
    offset = 0;
  } else if (zone.size() == 5 && (zone[0] == QLatin1Char('+') || zone[0] == QLatin1Char('-'))) {
    bool ok = false;
    const int hhmm = zone.mid(1).toInt(&ok);
    if (!ok) return std::nullopt;
    // Splits the four digits into hours and minutes: "+0530" is read as 530, giving 5 * 3600 + 30
    // * 60 = 19800 seconds, and "-0130" gives -5400.
    offset = (hhmm / 100 * 3600 + hhmm % 100 * 60) * (zone[0] == QLatin1Char('-') ? -1 : 1);
  } else {
    return std::nullopt;
  }
  QDateTime at(local.date(), local.time(), QTimeZone(offset));
  return at.toUTC();
}

std::optional<QDateTime> expiryDate(const QByteArray& cacheControl, const QByteArray& expires, double maxAgeSeconds,
                                    const QDateTime& now) {
  // Zero stands for "no age given". A caller's non-zero age skips the header altogether.
  if (maxAgeSeconds == 0) {
    const QByteArray lower = cacheControl.toLower();
    if (const qsizetype at = lower.indexOf("max-age"); at >= 0) {
      // Skips the 7 letters of "max-age" and allows blanks around the equals sign. "public,
      // max-age = 60" leaves "60", so the answer expires 60000 ms after `now`; without digits the
      // age stays 0 and "Expires" decides.
      QByteArray rest = lower.mid(at + 7).trimmed();
      if (rest.startsWith('=')) rest = rest.mid(1).trimmed();
      qsizetype end = 0;
      while (end < rest.size() && (QChar::isDigit(uchar(rest[end])) || rest[end] == '.')) ++end;
      maxAgeSeconds = rest.left(end).toDouble();
    }
  }
  if (maxAgeSeconds != 0) return now.addMSecs(qint64(maxAgeSeconds * 1000));
  if (expires.isEmpty()) return std::nullopt;
  return dateFromRFC1123(QString::fromLatin1(expires));
}

ContentType parseContentType(const QString& value) {
  ContentType out;
  const qsizetype semi = value.indexOf(QLatin1Char(';'));
  // Covers both no semicolon (-1) and one at the very start (0); the whole value is then the MIME
  // type.
  if (semi <= 0) {
    out.mimeType = value.trimmed();
    return out;
  }
  out.mimeType = value.left(semi).trimmed();
  const qsizetype at = value.indexOf(QLatin1String("charset="), semi, Qt::CaseInsensitive);
  if (at < 0) return out;
  // Steps over the 8 characters of "charset=". In "text/html; charset=UTF-8; x" the match is at
  // 11, the name starts at 19 and the next semicolon is at 24, which leaves the 5 characters
  // "UTF-8".
  const qsizetype from = at + 8;
  const qsizetype end = value.indexOf(QLatin1Char(';'), from);
  const QString name = value.mid(from, end < 0 ? -1 : end - from);
  // A quoted or unknown name leaves the encoding to the caller's default.
  if (!name.isEmpty() && !name.contains(QLatin1Char('"')) && QStringDecoder(name.toLatin1().constData()).isValid()) out.charset = name;
  return out;
}

}  // namespace skylark::http
