// A small frameless window attached to a point of another window: a rounded bubble holding one
// view, on one side of the point at a distance, with an optional arrow towards it (tooltips and
// the pop-ups of the interface's buttons).
#pragma once

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QWidget>

namespace skylark {

class KCanvas;
class KPath;
class KView;

class KAttachedWindow : public QWidget {
 public:
  // Where the bubble lies from the point.
  enum class Side { left, right, above, below };

  // The view becomes the bubble's content; the point is in `parentWindow`'s coordinates.
  KAttachedWindow(KView* view, QWidget* parentWindow, QPointF point, Side side, double distance);
  ~KAttachedWindow() override;

  KView* view() const { return view_; }
  QWidget* parentWindow() const { return parent_.data(); }
  QPointF point() const { return point_; }
  // Attaches the bubble to another point, on another side, at the same distance.
  void setPoint(QPointF point, Side side);
  Side side() const { return side_; }
  double distance() const { return distance_; }

  QColor borderColor() const { return borderColor_; }
  void setBorderColor(const QColor& c);
  QColor backgroundColor() const { return background_; }
  void setBackgroundColor(const QColor& c);
  double viewMargin() const { return margin_; }
  void setViewMargin(double m);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w);
  double cornerRadius() const { return radius_; }
  void setCornerRadius(double r);
  bool hasArrow() const { return hasArrow_; }
  void setHasArrow(bool on);
  bool drawsRoundCornerBesideArrow() const { return roundBesideArrow_; }
  void setDrawsRoundCornerBesideArrow(bool on);
  double arrowBaseWidth() const { return arrowBase_; }
  void setArrowBaseWidth(double w);
  double arrowHeight() const { return arrowHeight_; }
  void setArrowHeight(double h);

  // Lays the bubble out again around the point for the view's present size.
  void refit();
  // The window's frame in the parent window's coordinates: the view plus its margin on every side,
  // the arrow's height towards the point, `distance` away from it and centred on it.
  QRectF frameInParent() const;
  static QRectF frameFor(QSizeF viewSize, QPointF point, Side side, double distance, double margin,
                         double arrowHeight, bool hasArrow);

  // Shown above its parent window without taking the focus; detach() hides it.
  void attach();
  void detach();
  bool isAttached() const { return isVisible(); }

  // The bubble drawn into a canvas of the window's size (y downwards).
  void drawBubble(KCanvas& canvas) const;
  // The window's shape where nothing behind it shows through (no compositor).
  QRegion shapeRegion() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  KPath bubblePath() const;
  void place();

  KView* view_;
  QPointer<QWidget> parent_;
  QPointF point_;
  Side side_;
  double distance_;
  QColor borderColor_ = QColor(0, 0, 0, 255);
  QColor background_ = QColor(0, 0, 0, 191);
  double margin_ = 2;
  double borderWidth_ = 2;
  double radius_ = 8;
  bool hasArrow_ = true;
  bool roundBesideArrow_ = true;
  double arrowBase_ = 20;
  double arrowHeight_ = 15;
  bool opaque_ = false;  // no compositor: shaped by a mask, drawn without translucency
};

}  // namespace skylark
