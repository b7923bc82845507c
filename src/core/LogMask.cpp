// The log's secrets filter: a cheap look for anything that may be a secret, then the masks.
#include "core/LogMask.h"

#include <QRegularExpression>

#include <array>

#include "core/ConnectionTrace.h"

namespace skylark {

namespace {

constexpr qsizetype kLongHex = 32;  // the companion secret is 64; no word of a line is this long in hex

bool isHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

bool hasLongHex(const QString& line) {
  qsizetype run = 0;
  for (QChar c : line) {
    run = isHex(c) ? run + 1 : 0;
    if (run >= kLongHex) return true;
  }
  return false;
}

// Most lines hold none of these words: they pass without a pattern being run.
bool mayHoldSecret(const QString& line) {
  static const std::array<QLatin1StringView, 8> words = {
      QLatin1StringView("login"), QLatin1StringView("auth"),  QLatin1StringView("pass"),  QLatin1StringView("apop"),
      QLatin1StringView("bearer"), QLatin1StringView("token"), QLatin1StringView("skylark:"), QLatin1StringView("pwd")};
  for (QLatin1StringView w : words)
    if (line.contains(w, Qt::CaseInsensitive)) return true;
  return hasLongHex(line);
}

// A credential command anywhere in the line (after a prefix such as "Sent: user@host] "), masked
// by the protocol traces' own rule from its tag or verb on.
void maskCredentialCommand(QString& line) {
  static const QRegularExpression verb(QStringLiteral("(?:(\\S+)\\s+)?\\b(LOGIN|AUTHENTICATE|AUTH|PASS|APOP)\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
  QRegularExpressionMatchIterator it = verb.globalMatch(line);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const bool tagged = m.captured(2).compare(QLatin1String("LOGIN"), Qt::CaseInsensitive) == 0 ||
                        m.captured(2).compare(QLatin1String("AUTHENTICATE"), Qt::CaseInsensitive) == 0;
    const qsizetype from = tagged && m.capturedStart(1) >= 0 ? m.capturedStart(1) : m.capturedStart(2);
    bool credential = false;
    const QString masked = MaskCredentialCommand(line.mid(from), credential);
    if (credential) {
      line = line.left(from) + masked;
      return;
    }
  }
}

}  // namespace

QString MaskLogLine(const QString& line) {
  if (!mayHoldSecret(line)) return line;
  QString out = line;
  maskCredentialCommand(out);
  static const QRegularExpression bearer(QStringLiteral("\\b(Bearer)\\s+[A-Za-z0-9._~+/=-]+"), QRegularExpression::CaseInsensitiveOption);
  out.replace(bearer, QStringLiteral("\\1 ") + kLogMasked);
  static const QRegularExpression pair(
      QStringLiteral("\\b(password|passwd|pass|pwd|access_token|refresh_token|token|secret)=[^\\s&;,]+"),
      QRegularExpression::CaseInsensitiveOption);
  out.replace(pair, QStringLiteral("\\1=") + kLogMasked);
  static const QRegularExpression hex(QStringLiteral("[0-9A-Fa-f]{%1,}").arg(kLongHex));
  out.replace(hex, kLogMasked);
  // A skylark: URL keeps its command and says how long the rest of the line was: its subject,
  // body and paths go, however they were written (a raw subject has spaces of its own).
  static const QRegularExpression url(QStringLiteral("\\b(skylark:(?://)?[A-Za-z0-9_.-]*)(\\S.*)$"),
                                      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = url.match(out);
  if (m.hasMatch()) out = out.left(m.capturedStart(0)) + m.captured(1) + QStringLiteral(" <masked, %1 characters>").arg(m.capturedLength(2));
  return out;
}

}  // namespace skylark
