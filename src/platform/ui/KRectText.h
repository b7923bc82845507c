// Rectangles as the text "{{x, y}, {w, h}}", the form the window and split positions are stored in.
#pragma once

#include <QRectF>
#include <QString>

namespace skylark {

// Numbers are written in their shortest form ("{{0, 0}, {210, 700}}").
QString StringFromRect(const QRectF& rect);
// Reads the first four numbers of the text in order, whatever lies between them; what is
// missing reads as 0, so an empty or damaged text gives the zero rectangle (or part of one).
QRectF RectFromString(const QString& text);

}  // namespace skylark
