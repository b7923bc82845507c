// The two ways drawing code builds a rectangle from numbers, and pixel alignment of points.
#pragma once

#include <QPointF>
#include <QRectF>

#include <cmath>

namespace skylark {

// A width or height below 1 becomes 1; x and y are kept.
inline QRectF rectRule(double x, double y, double w, double h) { return QRectF(x, y, w < 1 ? 1 : w, h < 1 ? 1 : h); }

// The same, then x, y, width and height each rounded down to a whole number.
inline QRectF flooredRectRule(double x, double y, double w, double h) {
  const QRectF r = rectRule(x, y, w, h);
  return QRectF(std::floor(r.x()), std::floor(r.y()), std::floor(r.width()), std::floor(r.height()));
}

}  // namespace skylark

namespace skylark {

// Distances in from each edge (a scroll view's content insets), in points.
struct KEdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const KEdgeInsets&) const = default;
};

}  // namespace skylark
