// The kit's view.
#include "platform/ui/KView.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "platform/ui/QPainterCanvas.h"

namespace skylark {

namespace {

// One axis: the start and length of the frame in a superview length that changes by delta.
void resizeAxis(double& start, double& length, double oldTotal, double delta, bool minFlex, bool lenFlex, bool maxFlex) {
  const int n = int(minFlex) + int(lenFlex) + int(maxFlex);
  if (n == 0 || delta == 0) return;
  const double minPart = start, lenPart = length, maxPart = oldTotal - start - length;
  double total = 0;
  // A negative part, such as the margin of a frame that overhangs its superview, counts as zero
  // and takes no share.
  if (minFlex) total += std::max(0.0, minPart);
  if (lenFlex) total += std::max(0.0, lenPart);
  if (maxFlex) total += std::max(0.0, maxPart);
  auto share = [&](bool flex, double part) {
    if (!flex) return 0.0;
    // Flexible parts share delta in proportion to their old size. With start 20, length 60,
    // oldTotal 100, delta 40 and a flexible length and max margin, total is 80 and the length
    // grows by 40 * 60 / 80 = 30. When the flexible parts are all zero, they split delta equally,
    // which also avoids dividing by zero.
    return total > 0 ? delta * std::max(0.0, part) / total : delta / n;
  };
  start += share(minFlex, minPart);
  // The max margin's share is not stored: it is what remains of the new total, 10 in the example
  // above.
  length += share(lenFlex, lenPart);
}

// Clamps while still a double, because converting an out-of-range double to int is undefined.
int clampExtent(double v) { return int(std::clamp(v, 0.0, double(QWIDGETSIZE_MAX))); }

}  // namespace

QRectF autoresizedFrame(const QRectF& frame, unsigned mask, QSizeF oldSize, QSizeF newSize) {
  double x = frame.x(), w = frame.width(), y = frame.y(), h = frame.height();
  resizeAxis(x, w, oldSize.width(), newSize.width() - oldSize.width(), mask & kViewMinXMargin, mask & kViewWidthSizable,
             mask & kViewMaxXMargin);
  resizeAxis(y, h, oldSize.height(), newSize.height() - oldSize.height(), mask & kViewMinYMargin,
             mask & kViewHeightSizable, mask & kViewMaxYMargin);
  return QRectF(x, y, w, h);
}

KView::KView(const QRectF& frame, QWidget* parent) : QWidget(parent), frame_(frame) { placeWidget(); }

KView::~KView() = default;

KView* KView::superview() const {
  // The cast result is cached, null included, since every coordinate conversion asks for the
  // superview; event() drops the cache on ParentChange.
  if (!superviewKnown_) {
    superview_ = dynamic_cast<KView*>(parentWidget());
    superviewKnown_ = true;
  }
  return superview_;
}

bool KView::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) superviewKnown_ = false;
  return QWidget::event(event);
}

QList<KView*> KView::subviews() const {
  QList<KView*> out;
  for (QObject* o : children())
    if (auto* v = dynamic_cast<KView*>(o)) out << v;
  return out;
}

void KView::addSubview(KView* view) {
  if (!view || view == this) return;
  // Read before setParent, which itself hides the widget. The attribute tells a view that was
  // hidden on purpose from one that was simply never shown.
  const bool keepHidden = view->testAttribute(Qt::WA_WState_ExplicitShowHide) && view->isHidden();
  view->setParent(this);
  // Must follow setParent: the same frame lands elsewhere depending on the new superview's height
  // and orientation.
  view->placeWidget();
  view->raise();
  if (!keepHidden) view->show();
  updateFade();
}

void KView::removeFromSuperview() {
  KView* old = superview();
  // The view is left without a parent, so no superview deletes it any more; the caller has to keep
  // or delete it.
  setParent(nullptr);
  if (old) old->updateFade();
}

// The part of the frame's position that the whole-pixel geometry loses: a frame at x 10.4 sits in
// a widget at 10, giving 0.4. Painting and the rectangle conversions add it back.
QPointF KView::widgetOffset() const {
  const QRectF g = geometry();
  double y = frame_.y();
  if (const KView* s = superview(); s && !s->isFlipped()) y = s->frame_.height() - frame_.y() - frame_.height();
  return QPointF(frame_.x() - g.x(), y - g.y());
}

QRect KView::placementOf(const QRectF& frame) const {
  double y = frame.y();
  if (const KView* s = superview(); s && !s->isFlipped()) y = s->frame_.height() - frame.y() - frame.height();
  // Edges are rounded, not the width, so adjoining frames meet without a gap or overlap. For x
  // 10.4 and width 20.3 the left edge is 10, the right edge 30.7 becomes 31, and the widget is 21
  // wide.
  const double left = std::round(frame.x()), top = std::round(y);
  return QRect(int(std::clamp(left, -double(QWIDGETSIZE_MAX), double(QWIDGETSIZE_MAX))),
               int(std::clamp(top, -double(QWIDGETSIZE_MAX), double(QWIDGETSIZE_MAX))),
               clampExtent(std::round(frame.x() + frame.width()) - left), clampExtent(std::round(y + frame.height()) - top));
}

void KView::placeWidget() {
  const QRect g = placementOf(frame_);
  if (g == geometry()) return;
  // setGeometry can deliver move and resize events at once; the flag keeps adoptGeometry from
  // replacing the fractional frame with the rounded geometry.
  placing_ = true;
  setGeometry(g);
  placing_ = false;
}

void KView::placeSubviews() {
  for (KView* v : subviews()) v->placeWidget();
}

QPointF KView::remainderOf(const QRectF& frame) const {
  double y = frame.y();
  if (const KView* s = superview(); s && !s->isFlipped()) y = s->frame_.height() - frame.y() - frame.height();
  return QPointF(frame.x() - std::round(frame.x()), y - std::round(y));
}

void KView::setFrame(const QRectF& frame) {
  const QSizeF old = frame_.size();
  const bool moved = frame_ != frame;
  // Taken before frame_ changes, as the comparison below needs the fraction the view was last
  // drawn with.
  const QPointF oldRemainder = remainderOf(frame_);
  frame_ = frame;
  placeWidget();
  if (old == frame.size()) {
    // A move by whole points carries the pixels with the widget (Qt repaints or copies them; a
    // scroll view's blit moved them already); only a new fractional remainder changes the drawing.
    if (moved && remainderOf(frame_) != oldRemainder) update();
    return;
  }
  // frame_ already holds the new size here, which subviews read as their superview's size while
  // oldSize supplies the former one. Each subview's own setFrame carries the resize further down.
  if (autoresizesSubviews_) resizeSubviewsWithOldSize(old);
  // Below an unflipped view every subview hangs from the bottom edge, which has just moved.
  if (!isFlipped()) placeSubviews();
  update();
}

void KView::resizeSubviewsWithOldSize(QSizeF oldSize) {
  for (KView* v : subviews()) v->resizeWithOldSuperviewSize(oldSize);
}

void KView::resizeWithOldSuperviewSize(QSizeF oldSize) {
  const KView* s = superview();
  if (!s || mask_ == kViewNotSizable) return;
  setFrame(autoresizedFrame(frame_, mask_, oldSize, s->frame_.size()));
}

void KView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  adoptGeometry();
}

void KView::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  adoptGeometry();
}

void KView::adoptGeometry() {
  if (placing_) return;
  // Moved or resized from outside (a layout, the window system): unless the geometry is still
  // the frame's own placement (an event Qt held back until the view was shown), it becomes the
  // frame, origin and size alike, so the view draws where it now is.
  const QRect g = geometry(), placed = placementOf(frame_);
  if (g == placed) return;
  const KView* s = superview();
  const bool upward = s && !s->isFlipped();
  if (g.size() == placed.size()) {
    // Moved only (a layout, a scroll of the superview's pixels): the frame moves as far, keeping
    // its fraction of a point, so nothing is drawn again that the move carried along.
    const QPoint by = g.topLeft() - placed.topLeft();
    // An unflipped superview measures y upwards, so a widget moved 5 pixels down has its frame's y
    // reduced by 5.
    setFrame(frame_.translated(by.x(), upward ? -by.y() : by.y()));
    return;
  }
  QRectF f(g);
  // Inverts placementOf: in an unflipped superview 100 high, a widget at y 70 with height 20 gets
  // frame y 10.
  if (upward) f.moveTop(s->frame_.height() - g.y() - g.height());
  setFrame(f);
}

void KView::setAlphaValue(double alpha) {
  alpha_ = std::clamp(alpha, 0.0, 1.0);
  updateFade();
  update();
}

void KView::updateFade() {
  // Painter opacity reaches only a view's own drawing, so a view with subviews fades through a
  // graphics effect, which covers the children too. A view without subviews needs none and is
  // faded in paintEvent. The choice depends on having subviews, so adding or removing one calls
  // this again.
  const bool container = !subviews().isEmpty();
  if (container && alpha_ < 1) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
      effect = new QGraphicsOpacityEffect(this);
      setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha_);
  } else if (graphicsEffect()) {
    // Qt deletes the installed effect when it is replaced by null.
    setGraphicsEffect(nullptr);
  }
}

void KView::setNeedsDisplay(bool needs) {
  if (needs) update();
}

// toAlignedRect rounds outwards, so pixels that the rectangle covers only partly are repainted as
// well.
void KView::setNeedsDisplayInRect(const QRectF& rect) { update(boundsToWidget(rect).toAlignedRect()); }

QRectF KView::boundsToWidget(const QRectF& r) const {
  const QPointF o = widgetOffset();
  if (isFlipped()) return r.translated(o);
  // Mirrors the rectangle within the view: with a frame height of 100, y 10 and height 20 give a
  // top of 70 before the offset is added.
  return QRectF(r.x() + o.x(), frame_.height() - r.y() - r.height() + o.y(), r.width(), r.height());
}

QRectF KView::widgetToBounds(const QRectF& r) const {
  const QPointF o = widgetOffset();
  if (isFlipped()) return r.translated(-o);
  return QRectF(r.x() - o.x(), frame_.height() - (r.y() - o.y()) - r.height(), r.width(), r.height());
}

void KView::drawRect(KCanvas& canvas, const QRectF& dirty) {
  // A local copy keeps the block alive for the call, even if it replaces itself through
  // setDrawingBlock.
  const DrawingBlock block = drawingBlock();
  if (block) block(*this, canvas, dirty);
}

KView::DrawingBlock KView::drawingBlock() const { return block_; }

void KView::setDrawingBlock(DrawingBlock block) {
  block_ = std::move(block);
  update();
}

void KView::drawInto(KCanvas& canvas, const QRectF& dirty) {
  canvas.save();
  // Maps y to height - y, so the origin lies at the bottom and y grows upwards, matching
  // boundsToWidget.
  if (!isFlipped()) canvas.concat(QTransform(1, 0, 0, -1, 0, frame_.height()));
  canvas.setFlipped(isFlipped());
  drawRect(canvas, dirty);
  canvas.restore();
}

void KView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Skipped when an effect is installed, or the fade would apply twice: 0.5 would show as 0.25.
  if (!graphicsEffect() && alpha_ < 1) painter.setOpacity(alpha_);
  QPainterCanvas canvas(painter, true);
  const QPointF o = widgetOffset();
  canvas.translate(o.x(), o.y());
  drawInto(canvas, widgetToBounds(QRectF(event->rect())));
}

void KView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && mouseDownCanMoveWindow()) {
    // windowHandle is null until the native window exists; the press is accepted either way and
    // does not go on to the parent.
    if (QWindow* w = window()->windowHandle()) w->startSystemMove();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

QString KView::viewId() const {
  // The lock is held while the returned copy is made, so a concurrent setViewId cannot change the
  // string halfway through.
  std::lock_guard lock(idMutex_);
  return viewId_;
}

void KView::setViewId(const QString& id) {
  std::lock_guard lock(idMutex_);
  viewId_ = id;
}

}  // namespace skylark
