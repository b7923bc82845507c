// Rectangle text.
#include "platform/ui/KRectText.h"

#include <cmath>

namespace skylark {

namespace {

// Twelve significant digits hide binary rounding, so 0.1 + 0.2 is written as 0.3.
QString number(double v) { return QString::number(v, 'g', 12); }

// A sign or point counts only when a digit follows, so a lone dash is skipped while "-.5" is read.
bool startsNumber(const QString& s, qsizetype i) {
  const QChar c = s[i];
  if (c.isDigit()) return true;
  if ((c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.')) && i + 1 < s.size())
    return s[i + 1].isDigit() || (s[i + 1] == QLatin1Char('.') && i + 2 < s.size() && s[i + 2].isDigit());
  return false;
}

}  // namespace

QString StringFromRect(const QRectF& rect) {
  return QStringLiteral("{{%1, %2}, {%3, %4}}")
      .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()));
}

QRectF RectFromString(const QString& text) {
  double v[4] = {0, 0, 0, 0};
  int found = 0;
  qsizetype i = 0;
  while (i < text.size() && found < 4) {
    if (!startsNumber(text, i)) {
      ++i;
      continue;
    }
    qsizetype j = i + 1;
    // A sign continues a number only right after an exponent letter: "2e-3" is one number, "10-20"
    // is 10 and -20.
    while (j < text.size() && (text[j].isDigit() || text[j] == QLatin1Char('.') || text[j] == QLatin1Char('e') ||
                               text[j] == QLatin1Char('E') ||
                               ((text[j] == QLatin1Char('-') || text[j] == QLatin1Char('+')) &&
                                (text[j - 1] == QLatin1Char('e') || text[j - 1] == QLatin1Char('E')))))
      ++j;
    bool ok = false;
    const double d = text.mid(i, j - i).toDouble(&ok);
    // A run that does not parse, such as "1.2.3", still takes its place as 0, so the numbers after
    // it keep their positions.
    v[found++] = ok && std::isfinite(d) ? d : 0;
    i = j;
  }
  return QRectF(v[0], v[1], v[2], v[3]);
}

}  // namespace skylark
