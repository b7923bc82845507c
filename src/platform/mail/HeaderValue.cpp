// Header values made safe to build with.
#include "platform/mail/HeaderValue.h"

namespace skylark::HeaderValue {

// Prepares single values for message headers in two ways. text() repairs: it puts a space for each
// control character or line separator, so the length stays the same, and fileName() builds on it.
// msgId() and contentId() only trim and unwrap, then refuse the whole value over one bad
// character; msgIds() filters a list through msgId().
QString text(const QString& value) {
  QString out = value;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029 || u == 0x85) c = QLatin1Char(' ');
  }
  return out;
}

std::optional<QString> msgId(const QString& value) {
  QString id = value.trimmed();
  if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')) && id.size() >= 2) id = id.mid(1, id.size() - 2);
  if (id.isEmpty() || id.size() > 998) return std::nullopt;
  for (QChar c : id) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u >= 0x7f || u == '<' || u == '>' || u == '"' || u == '\\' || u == '(' || u == ')' || u == ',' ||
        u == ';' || u == ':' || u == '[' || u == ']')
      return std::nullopt;
  }
  const qsizetype at = id.lastIndexOf(QLatin1Char('@'));
  // "@b" and "a@" fail on the position; in "a@b@c" the last "@" is at 3 and the first at 1.
  if (at <= 0 || at == id.size() - 1 || id.indexOf(QLatin1Char('@')) != at) return std::nullopt;
  return id;
}

QString contentId(const QString& value) {
  QString id = value.trimmed();
  if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')) && id.size() >= 2) id = id.mid(1, id.size() - 2);
  if (id.size() > 998) return {};
  for (QChar c : id) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u >= 0x7f || u == '<' || u == '>') return {};
  }
  return id;
}

QStringList msgIds(const QStringList& values) {
  QStringList out;
  for (const QString& v : values) {
    if (auto id = msgId(v)) out << *id;
  }
  return out;
}

QString fileName(const QString& value) {
  // Trimming comes after text(), since controls at the ends are spaces by then: CR LF alone ends
  // up as "attachment".
  QString out = text(value).trimmed();
  out.replace(QLatin1Char('/'), QLatin1Char('_'));
  if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) out = QStringLiteral("attachment");
  return out;
}

}  // namespace skylark::HeaderValue
