/*
 * Cleans names one UTF-16 unit at a time; menuTitleName builds on displayName, so menus get the
 * same cleaning and cap.
 */
#include "ui/sidebar/SidebarText.h"

namespace skylark {

namespace {

bool isBidiControl(char16_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F; }
bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

}  // namespace

QString displayName(const QString& raw, int cap) {
  QString out;
  out.reserve(std::min<qsizetype>(raw.size(), cap + 1));
  for (QChar ch : raw) {
    const char16_t c = ch.unicode();
    if (isBidiControl(c)) continue;
    out.append(isControl(c) ? QChar(u' ') : ch);
    // One unit past the cap is enough to know the text must be cut: with a cap of 3, "abcd"
    // becomes "abc…" and "abc" stays whole.
    if (out.size() > cap) break;
  }
  if (out.size() > cap) {
    out.truncate(cap);
    // Do not leave half a surrogate pair before the ellipsis.
    if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    out.append(QChar(0x2026));
  }
  return out;
}

QString menuTitleName(const QString& raw) {
  QString s = displayName(raw);
  // Doubled after the cap, so a pair is never split; the result may be longer than the cap.
  s.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return s;
}

}  // namespace skylark
