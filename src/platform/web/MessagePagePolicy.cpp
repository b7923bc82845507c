// Page tokens and nonces come from the system's random source.
#include "platform/web/MessagePagePolicy.h"

#include <QRandomGenerator>

namespace skylark {

QString MessagePagePolicy::randomToken() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  QString out;
  out.reserve(32);
  for (const quint32 w : words) out += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
  return out;
}

}  // namespace skylark
