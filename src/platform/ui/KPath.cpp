// Paths of the drawing kit.
#include "platform/ui/KPath.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/KNumberText.h"

namespace skylark {

namespace {

// Builds painter paths paired with a text description and, for plain rectangles, the rectangle
// itself. The static makers fill these together; moveTo, lineTo, curveTo and appendArc then clear
// the text and the rectangle flag, because the outline is no longer the described shape. With the
// text gone, describe() falls back to the element count and bounds. Any new method that edits
// path_ has to keep the three in step, or isPlainRect() would answer with a stale rectangle.
double clampRadius(const QRectF& r, double radius) {
  const double half = std::min(std::abs(r.width()), std::abs(r.height())) / 2;
  // Written as a negation so that NaN gives 0 as well as zero and negative radii.
  if (!(radius > 0)) return 0;
  return std::min(radius, half);
}

}  // namespace

KPath KPath::rect(const QRectF& r) {
  KPath p;
  p.path_.addRect(r);
  p.shape_ = QStringLiteral("rect(") + rectText(r) + u')';
  p.rect_ = r;
  p.plainRect_ = true;
  return p;
}

KPath KPath::roundedRect(const QRectF& r, double xRadius, double yRadius) {
  const double half = std::min(std::abs(r.width()), std::abs(r.height())) / 2;
  const double rx = xRadius > 0 ? std::min(xRadius, half) : 0;
  const double ry = yRadius > 0 ? std::min(yRadius, half) : 0;
  // One zero radius is enough to leave square corners, so the result stays a plain rectangle but
  // keeps its rrect text. For a 10 by 4 rectangle and radii 6 and 0, rx becomes 2, ry 0, and this
  // branch is taken.
  if (rx == 0 || ry == 0) {
    KPath p = rect(r);
    p.shape_ = QStringLiteral("rrect(") + rectText(r) + u',' + numberText(rx) + u',' + numberText(ry) + u')';
    return p;
  }
  KPath p;
  p.path_.addRoundedRect(r, rx, ry);
  p.shape_ = QStringLiteral("rrect(") + rectText(r) + u',' + numberText(rx) + u',' + numberText(ry) + u')';
  return p;
}

KPath KPath::roundRect(const QRectF& r, double radius, unsigned corners) {
  const double rad = clampRadius(r, radius);
  KPath p;
  p.shape_ = QStringLiteral("corners(") + rectText(r) + u',' + numberText(rad) + u',' + QString::number(corners & 15) + u')';
  const QRectF inner = r.adjusted(rad, rad, -rad, -rad);
  // Visited in the order minX/minY, maxX/minY, maxX/maxY, minX/maxY; each rounded corner is a
  // quarter circle swept towards growing angles around the inner rectangle's matching corner.
  struct Corner {
    unsigned bit;
    QPointF centre, point;
    double start;
  };
  const Corner order[4] = {{kCornerMinXMinY, inner.topLeft(), r.topLeft(), 180},
                           {kCornerMaxXMinY, QPointF(inner.right(), inner.top()), QPointF(r.right(), r.top()), 270},
                           {kCornerMaxXMaxY, inner.bottomRight(), r.bottomRight(), 0},
                           {kCornerMinXMaxY, QPointF(inner.left(), inner.bottom()), QPointF(r.left(), r.bottom()), 90}};
  bool first = true;
  for (const Corner& c : order) {
    if ((corners & c.bit) && rad > 0) {
      // The arc's first point in the kit's angles, where y grows with the angle. For a rectangle
      // 0,0,100,40 with radius 10, the first corner has centre 10,10 and start 180, so it begins
      // at 0,10 and ends at 10,0.
      const QPointF start(c.centre.x() + rad * std::cos(c.start * M_PI / 180), c.centre.y() + rad * std::sin(c.start * M_PI / 180));
      if (first) p.path_.moveTo(start); else p.path_.lineTo(start);
      // Both angles are negated because Qt counts them the other way round.
      p.path_.arcTo(QRectF(c.centre.x() - rad, c.centre.y() - rad, 2 * rad, 2 * rad), -c.start, -90);
    } else {
      if (first) p.path_.moveTo(c.point); else p.path_.lineTo(c.point);
    }
    first = false;
  }
  p.path_.closeSubpath();
  // With nothing rounded, the outline equals r and is marked plain, though the text still says
  // corners.
  if ((corners & 15) == 0 || rad == 0) {
    p.rect_ = r;
    p.plainRect_ = true;
  }
  return p;
}

KPath KPath::oval(const QRectF& r) {
  KPath p;
  p.path_.addEllipse(r);
  p.shape_ = QStringLiteral("oval(") + rectText(r) + u')';
  return p;
}

void KPath::moveTo(QPointF pt) {
  path_.moveTo(pt);
  shape_.clear();
  plainRect_ = false;
}

void KPath::lineTo(QPointF pt) {
  path_.lineTo(pt);
  shape_.clear();
  plainRect_ = false;
}

void KPath::curveTo(QPointF end, QPointF c1, QPointF c2) {
  path_.cubicTo(c1, c2, end);
  shape_.clear();
  plainRect_ = false;
}

void KPath::appendArc(QPointF centre, double radius, double startDegrees, double endDegrees, bool clockwise) {
  // Qt measures angles towards -y; the kit, like the interface's drawing code, towards +y.
  double sweep = endDegrees - startDegrees;
  // The sweep is only brought to the asked sign: 350 to 10 gives -340, then 20, or stays -340 when
  // clockwise. Equal angles draw no arc, and a clockwise full circle needs an end 360 below the
  // start, since 0 to 360 is reduced to 0.
  if (!clockwise) {
    while (sweep < 0) sweep += 360;
  } else {
    while (sweep > 0) sweep -= 360;
  }
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  const QPointF start(centre.x() + radius * std::cos(startDegrees * M_PI / 180),
                      centre.y() + radius * std::sin(startDegrees * M_PI / 180));
  // An empty path has to start at the arc, or arcTo would first draw a line from the origin.
  if (path_.elementCount() == 0) path_.moveTo(start); else path_.lineTo(start);
  path_.arcTo(box, -startDegrees, -sweep);
  shape_.clear();
  plainRect_ = false;
}

void KPath::close() {
  path_.closeSubpath();
  // Closing a rectangle keeps its description: it was closed already.
  if (!plainRect_) shape_.clear();
}

void KPath::transform(const QTransform& t) {
  path_ = t.map(path_);
  // Only translation and scaling keep the rectangle; a rotation drops it, even by a quarter turn.
  if (plainRect_ && t.type() <= QTransform::TxScale) {
    rect_ = t.mapRect(rect_);
    shape_ = QStringLiteral("rect(") + rectText(rect_) + u')';
  } else {
    plainRect_ = false;
    shape_.clear();
  }
}

QString KPath::describe() const {
  if (!shape_.isEmpty()) return shape_;
  return QStringLiteral("path(") + QString::number(path_.elementCount()) + QStringLiteral(" bounds=") +
         rectText(path_.boundingRect()) + u')';
}

bool KPath::isPlainRect(QRectF* r) const {
  // The caller's rectangle is left untouched when the answer is false.
  if (plainRect_ && r) *r = rect_;
  return plainRect_;
}

}  // namespace skylark
