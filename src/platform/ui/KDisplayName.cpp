// The display form of outside names.
#include "platform/ui/KDisplayName.h"

namespace skylark {

QString displayName(const QString& name, int maxLength) {
  QString out;
  out.reserve(name.size());
  for (QChar c : name) {
    const char16_t u = c.unicode();
    if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) continue;  // a name must not look like another
    if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029) {
      out += QLatin1Char(' ');
      continue;
    }
    out += c;
  }
  if (maxLength > 0 && out.size() > maxLength) {
    qsizetype cut = maxLength - 1;
    if (cut > 0 && out.at(cut - 1).isHighSurrogate()) --cut;  // never half a character
    out = out.left(cut) + QChar(0x2026);
  }
  return out;
}

}  // namespace skylark
