// Reading the dates of mail headers (RFC 822 and its successors 2822 and 5322, as real mail writes them).
#include "core/Rfc822Date.h"

#include "core/IcuBridge.h"

#include <QHash>
#include <QTimeZone>
#include <QStringList>

namespace skylark {

namespace {

// Removes every comment (nested ones too); a comment left open gives nothing.
std::optional<QString> WithoutComments(const QString& text) {
  QString out;
  out.reserve(text.size());
  int depth = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\\' && depth > 0) {
      ++i;  // a quoted pair inside a comment
    } else if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (depth == 0) return std::nullopt;
      if (--depth == 0) out += u' ';
    } else if (depth == 0) {
      out += c;
    }
  }
  if (depth != 0) return std::nullopt;
  return out;
}

bool AllDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

bool AllLetters(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text)
    if (c < u'A' || c > u'Z') return false;
  return true;
}

// The zone at the end of the tokens, taken off them: minutes east of GMT; nothing when the last token
// is not a zone (then the time is read as GMT, as the patterns without a zone do).
std::optional<int> TakeZone(QStringList& tokens, bool& broken) {
  if (tokens.isEmpty()) return std::nullopt;
  const QString last = tokens.last();
  if (last.size() == 5 && (last[0] == u'+' || last[0] == u'-') && AllDigits(last.mid(1))) {
    const int hours = last.mid(1, 2).toInt();
    const int minutes = last.mid(3, 2).toInt();
    if (minutes > 59) {
      broken = true;
      return std::nullopt;
    }
    tokens.removeLast();
    return (last[0] == u'-' ? -1 : 1) * (hours * 60 + minutes);
  }
  if (AllLetters(last) && last.size() <= 5) {
    tokens.removeLast();
    // RFC 5322 4.3: other alphabetic zones are read as -0000.
    return Rfc822ZoneOffset(last).value_or(0);
  }
  return std::nullopt;
}

// RFC 5322 4.3: 00-49 are 2000-2049, 50-99 and three-digit years are 1900 onwards.
void WidenYear(QString& token) {
  if (!AllDigits(token)) return;
  if (token.size() == 2) {
    const int year = token.toInt();
    token = QString::number(year < 50 ? 2000 + year : 1900 + year);
  } else if (token.size() == 3) {
    token = QString::number(1900 + token.toInt());
  }
}

}  // namespace

std::optional<int> Rfc822ZoneOffset(const QString& upperName) {
  static const QHash<QString, int> zones = {
      {"UT", 0},       {"UTC", 0},      {"GMT", 0},      {"Z", 0},        {"EST", -300},  {"EDT", -240},
      {"CST", -360},   {"CDT", -300},   {"MST", -420},   {"MDT", -360},   {"PST", -480},  {"PDT", -420},
      {"AKST", -540},  {"AKDT", -480},  {"HST", -600},   {"WET", 0},      {"WEST", 60},   {"BST", 60},
      {"CET", 60},     {"CEST", 120},   {"MET", 60},     {"MEST", 120},   {"EET", 120},   {"EEST", 180},
      {"MSK", 180},    {"SGT", 480},    {"HKT", 480},    {"AWST", 480},   {"JST", 540},   {"KST", 540},
      {"ACST", 570},   {"AEST", 600},   {"AEDT", 660},   {"NZST", 720},   {"NZDT", 780},
  };
  const auto found = zones.constFind(upperName);
  if (found != zones.constEnd()) return *found;
  // Military letters: RFC 5322 says their sign was written the wrong way round, so they mean -0000.
  if (upperName.size() == 1 && upperName[0] >= u'A' && upperName[0] <= u'Z' && upperName[0] != u'J') return 0;
  return std::nullopt;
}

std::optional<QDateTime> ParseRfc822Date(const QString& text, icu::SimpleDateFormat& formatter) {
  if (text.isNull()) return std::nullopt;
  const std::optional<QString> bare = WithoutComments(text.toUpper());
  if (!bare) return std::nullopt;
  QString s = bare->simplified();
  if (s.isEmpty()) return std::nullopt;

  const bool hasWeekday = s.contains(u',');
  if (hasWeekday && !s.contains(QStringLiteral(", "))) s.replace(u',', QStringLiteral(", "));

  QStringList tokens = s.split(u' ');
  bool broken = false;
  const std::optional<int> zone = TakeZone(tokens, broken);
  if (broken) return std::nullopt;
  const qsizetype yearIndex = hasWeekday ? 3 : 2;
  if (tokens.size() > yearIndex) WidenYear(tokens[yearIndex]);
  const icu::UnicodeString rest = icu_bridge::ToIcu(tokens.join(u' '));

  static const char* const withWeekday[] = {"EEE, d MMM yyyy HH:mm:ss", "EEE, d MMM yyyy HH:mm",
                                            "EEE, d MM yyyy HH:mm:ss", "EEE, d MM yyyy HH:mm"};
  static const char* const withoutWeekday[] = {"d MMM yyyy HH:mm:ss", "d MMM yyyy HH:mm", "d MM yyyy HH:mm:ss",
                                               "d MM yyyy HH:mm"};
  formatter.setLenient(false);
  for (const char* pattern : hasWeekday ? withWeekday : withoutWeekday) {
    formatter.applyPattern(icu::UnicodeString::fromUTF8(pattern));
    icu::ParsePosition position(0);
    const UDate date = formatter.parse(rest, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != rest.length()) continue;
    const qint64 msecs = static_cast<qint64>(date) - qint64(zone.value_or(0)) * 60 * 1000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
  }
  return std::nullopt;
}

}  // namespace skylark
