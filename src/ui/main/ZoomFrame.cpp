// Writing and checking the stored frame.
#include "ui/main/ZoomFrame.h"

#include <QRegularExpression>

namespace skylark {

QString ZoomFrame::write(const QRect& frame) {
  return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> ZoomFrame::read(const QString& stored, const QRect& available, QSize minimum) {
  // Accepts what write produces, with optional spaces. Positions may be negative, as on a screen
  // left of the main one; sizes may not.
  static const QRegularExpression form(QStringLiteral(R"(^\{\{\s*(-?\d+)\s*,\s*(-?\d+)\s*\}\s*,\s*\{\s*(\d+)\s*,\s*(\d+)\s*\}\}$)"));
  const QRegularExpressionMatch m = form.match(stored.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  bool ok[4];
  const int x = m.captured(1).toInt(&ok[0]), y = m.captured(2).toInt(&ok[1]);
  const int w = m.captured(3).toInt(&ok[2]), h = m.captured(4).toInt(&ok[3]);
  // The pattern does not limit the number of digits, so a value beyond the int range is refused
  // here.
  if (!ok[0] || !ok[1] || !ok[2] || !ok[3]) return std::nullopt;
  const QRect frame(x, y, w, h);
  if (w < std::max(1, minimum.width()) || h < std::max(1, minimum.height())) return std::nullopt;
  // Any overlap with the available area is enough; an invalid area skips this test.
  if (available.isValid() && !available.intersects(frame)) return std::nullopt;
  return frame;
}

}  // namespace skylark
