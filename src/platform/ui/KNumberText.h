// Numbers and rectangles as the drawing logs write them: at most three decimals, no trailing zeros.
#pragma once

#include <QRectF>
#include <QString>

namespace skylark {

QString numberText(double value);
QString rectText(const QRectF& rect);  // "x,y,w,h"

}  // namespace skylark
