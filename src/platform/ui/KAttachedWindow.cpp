// The attached bubble window: layout around its point, drawing, showing above the parent.
#include "platform/ui/KAttachedWindow.h"

#include <QPainter>
#include <QRegion>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KView.h"
#include "platform/ui/KWindow.h"
#include "platform/ui/QPainterCanvas.h"

namespace skylark {

KAttachedWindow::KAttachedWindow(KView* view, QWidget* parentWindow, QPointF point, Side side, double distance)
    : QWidget(parentWindow ? parentWindow->window() : nullptr, Qt::ToolTip | Qt::FramelessWindowHint),
      view_(view),
      parent_(parentWindow ? parentWindow->window() : nullptr),
      point_(point),
      side_(side),
      distance_(distance) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  if (view_) view_->setParent(this);
  place();
}

KAttachedWindow::~KAttachedWindow() = default;

void KAttachedWindow::setBorderColor(const QColor& c) { borderColor_ = c; update(); }
void KAttachedWindow::setBackgroundColor(const QColor& c) { background_ = c; update(); }
void KAttachedWindow::setViewMargin(double m) { margin_ = m; place(); }
void KAttachedWindow::setBorderWidth(double w) { borderWidth_ = w; update(); }
void KAttachedWindow::setCornerRadius(double r) { radius_ = r; update(); }
void KAttachedWindow::setHasArrow(bool on) { hasArrow_ = on; place(); }
void KAttachedWindow::setDrawsRoundCornerBesideArrow(bool on) { roundBesideArrow_ = on; update(); }
void KAttachedWindow::setArrowBaseWidth(double w) { arrowBase_ = w; update(); }
void KAttachedWindow::setArrowHeight(double h) { arrowHeight_ = h; place(); }

void KAttachedWindow::refit() { place(); }

void KAttachedWindow::setPoint(QPointF point, Side side) {
  point_ = point;
  side_ = side;
  place();
}

QRectF KAttachedWindow::frameFor(QSizeF viewSize, QPointF point, Side side, double distance, double margin,
                                 double arrowHeight, bool hasArrow) {
  const double arrow = hasArrow ? arrowHeight : 0;
  const double w = viewSize.width() + 2 * margin, h = viewSize.height() + 2 * margin;
  switch (side) {
    case Side::right:
      return QRectF(point.x() + distance, point.y() - h / 2, w + arrow, h);
    case Side::left:
      return QRectF(point.x() - distance - w - arrow, point.y() - h / 2, w + arrow, h);
    case Side::below:
      return QRectF(point.x() - w / 2, point.y() + distance, w, h + arrow);
    case Side::above:
      return QRectF(point.x() - w / 2, point.y() - distance - h - arrow, w, h + arrow);
  }
  return {};
}

QRectF KAttachedWindow::frameInParent() const {
  return frameFor(view_ ? view_->frame().size() : QSizeF(), point_, side_, distance_, margin_, arrowHeight_, hasArrow_);
}

void KAttachedWindow::place() {
  const QRectF f = frameInParent();
  const double arrow = hasArrow_ ? arrowHeight_ : 0;
  if (view_) {
    // The arrow side faces the point: the view moves away from it by the arrow's height.
    const double dx = side_ == Side::right ? arrow : 0, dy = side_ == Side::below ? arrow : 0;
    view_->setFrameOrigin(QPointF(margin_ + dx, margin_ + dy));
  }
  const QPoint origin = parent_ ? parent_->mapToGlobal(f.topLeft().toPoint()) : f.topLeft().toPoint();
  setGeometry(QRect(origin, f.size().toSize()));
  // Without a compositor the transparent corners would show black: the window takes the
  // bubble's shape instead.
  opaque_ = !KWindow::translucencyAvailable();
  if (opaque_) setMask(shapeRegion());
  update();
}

QRegion KAttachedWindow::shapeRegion() const {
  return QRegion(bubblePath().painterPath().toFillPolygon().toPolygon());
}

KPath KAttachedWindow::bubblePath() const {
  const double arrow = hasArrow_ ? arrowHeight_ : 0;
  QRectF body(QPointF(0, 0), frameInParent().size());
  switch (side_) {
    case Side::right: body.adjust(arrow, 0, 0, 0); break;
    case Side::left: body.adjust(0, 0, -arrow, 0); break;
    case Side::below: body.adjust(0, arrow, 0, 0); break;
    case Side::above: body.adjust(0, 0, 0, -arrow); break;
  }
  const double inset = borderWidth_ / 2;
  return KPath::roundRect(body.adjusted(inset, inset, -inset, -inset), radius_);
}

void KAttachedWindow::drawBubble(KCanvas& canvas) const {
  const KPath body = bubblePath();
  // An opaque window would blend a translucent bubble with black: it is drawn solid there.
  canvas.setFillColor(opaque_ ? KColor::withAlpha(background_, 1) : background_);
  canvas.fill(body);
  if (hasArrow_ && arrowHeight_ > 0 && arrowBase_ > 0) {
    const QRectF b = body.bounds();
    const double half = arrowBase_ / 2;
    KPath arrow;
    switch (side_) {
      case Side::right:
        arrow.moveTo(QPointF(b.left(), b.center().y() - half));
        arrow.lineTo(QPointF(b.left() - arrowHeight_, b.center().y()));
        arrow.lineTo(QPointF(b.left(), b.center().y() + half));
        break;
      case Side::left:
        arrow.moveTo(QPointF(b.right(), b.center().y() - half));
        arrow.lineTo(QPointF(b.right() + arrowHeight_, b.center().y()));
        arrow.lineTo(QPointF(b.right(), b.center().y() + half));
        break;
      case Side::below:
        arrow.moveTo(QPointF(b.center().x() - half, b.top()));
        arrow.lineTo(QPointF(b.center().x(), b.top() - arrowHeight_));
        arrow.lineTo(QPointF(b.center().x() + half, b.top()));
        break;
      case Side::above:
        arrow.moveTo(QPointF(b.center().x() - half, b.bottom()));
        arrow.lineTo(QPointF(b.center().x(), b.bottom() + arrowHeight_));
        arrow.lineTo(QPointF(b.center().x() + half, b.bottom()));
        break;
    }
    arrow.close();
    canvas.fill(arrow);
  }
  if (borderWidth_ > 0 && borderColor_.alpha() > 0) {
    KPath outline = body;
    outline.setLineWidth(borderWidth_);
    canvas.setStrokeColor(borderColor_);
    canvas.stroke(outline);
  }
}

void KAttachedWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QPainterCanvas canvas(painter, true);
  drawBubble(canvas);
}

void KAttachedWindow::attach() {
  place();
  show();
  raise();
}

void KAttachedWindow::detach() { hide(); }

}  // namespace skylark
