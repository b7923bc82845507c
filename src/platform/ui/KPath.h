// Paths of the drawing kit: rectangles, rounded rectangles with clamped radii or chosen corners,
// arcs in degrees and free outlines, in the user space of the canvas they are drawn on.
#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QTransform>

namespace skylark {

// Corner bits of a corner-masked rounded rectangle, named by the rectangle's own coordinates.
enum KCorner : unsigned {
  kCornerMinXMinY = 1,  // top left in a flipped view
  kCornerMinXMaxY = 2,  // bottom left in a flipped view
  kCornerMaxXMinY = 4,  // top right in a flipped view
  kCornerMaxXMaxY = 8,  // bottom right in a flipped view
  kCornersAll = 15,
};

class KPath {
 public:
  KPath() = default;

  static KPath rect(const QRectF& r);
  // Both radii are clamped to half the shorter side of the rectangle.
  static KPath roundedRect(const QRectF& r, double xRadius, double yRadius);
  // The masked corners rounded with one radius (clamped as above), the others square.
  static KPath roundRect(const QRectF& r, double radius, unsigned corners = kCornersAll);
  static KPath oval(const QRectF& r);

  void moveTo(QPointF p);
  void lineTo(QPointF p);
  void curveTo(QPointF end, QPointF c1, QPointF c2);
  // Angles in degrees, measured from +x towards +y of the user space.
  void appendArc(QPointF centre, double radius, double startDegrees, double endDegrees, bool clockwise = false);
  void close();
  void transform(const QTransform& t);

  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double w) { lineWidth_ = w; }

  bool isEmpty() const { return path_.isEmpty(); }
  QRectF bounds() const { return path_.boundingRect(); }
  const QPainterPath& painterPath() const { return path_; }
  // The shape as the drawing logs write it: "rect(…)", "rrect(x,y,w,h,rx,ry)", "corners(…)" or
  // "path(n)" for a free outline of n elements.
  QString describe() const;
  // A plain axis-aligned rectangle (no rounding left after clamping): fills of it take fast paths.
  bool isPlainRect(QRectF* r = nullptr) const;

 private:
  QPainterPath path_;
  QString shape_;
  QRectF rect_;
  bool plainRect_ = false;
  double lineWidth_ = 1;
};

}  // namespace skylark
