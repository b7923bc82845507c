// Numbers and rectangles as the drawing logs write them.
#include "platform/ui/KNumberText.h"

#include <cmath>

namespace skylark {

QString numberText(double value) {
  double rounded = std::round(value * 1000.0) / 1000.0;
  if (rounded == 0) rounded = 0;  // no "-0"
  QString s = QString::number(rounded, 'f', 3);
  while (s.endsWith(u'0')) s.chop(1);
  if (s.endsWith(u'.')) s.chop(1);
  return s;
}

QString rectText(const QRectF& r) {
  return numberText(r.x()) + u',' + numberText(r.y()) + u',' + numberText(r.width()) + u',' + numberText(r.height());
}

}  // namespace skylark
