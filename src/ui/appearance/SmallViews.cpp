// Colour bands, the fading picture and the pass-through views.
#include "ui/appearance/SmallViews.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

#include <chrono>

#include "platform/foundation/DispatchTimer.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScheduler.h"

namespace skylark {

// Draws flat, rounded and gradient bands, fades one picture into another, and lets mouse events
// through to the view behind. The coloured views redraw from stored colours and radii, which most
// setters follow with a repaint request. The fading view is driven by time: changing the picture
// notes the clock and starts a repeating timer, each tick asks for a redraw, and the drawing works
// out its opacities from the time elapsed. The forwarding views only refuse their events, which
// makes Qt offer them to the parent widget.
Q_LOGGING_CATEGORY(lcSmallViews, "skylark.ui.views")

namespace {

double nowSeconds() { return std::chrono::duration<double>(KScheduler::shared().now()).count(); }

}  // namespace

ColoredView::ColoredView(const QRectF& frame, QColor color) : KView(frame), color_(std::move(color)) {}

ColoredView::ColoredView(const QRectF& frame, QColor color, qint64 xRadius, qint64 yRadius)
    : KView(frame), xRadius_(xRadius), yRadius_(yRadius), bezier_(true), color_(std::move(color)) {}

ColoredView::ColoredView(const QRectF& frame, QColor color, QColor color1, qint64 xRadius, qint64 yRadius)
    : KView(frame),
      xRadius_(xRadius),
      yRadius_(yRadius),
      bezier_(true),
      gradient_(true),
      color_(std::move(color)),
      color1_(std::move(color1)) {}

// Whether the shape is a gradient is left as it was; only the outline changes.
void ColoredView::AssignBezier(bool bezier, qint64 xRadius, qint64 yRadius) {
  bezier_ = bezier;
  xRadius_ = xRadius;
  yRadius_ = yRadius;
  setNeedsDisplay();
}

void ColoredView::AssignColor(const QColor& color) {
  color_ = color;
  setNeedsDisplay();
}

void ColoredView::AssignColor(const QColor& color, const QColor& color1) {
  bezier_ = true;
  gradient_ = false;
  color_ = color;
  color1_ = color1;
  setNeedsDisplay();
}

void ColoredView::drawRect(KCanvas& canvas, const QRectF& dirty) {
  if (!color_.isValid()) return;
  if (!bezier_) {
    canvas.setFillColor(color_);
    // A plain band can fill just the dirty part, but the rounded shape below needs the full
    // bounds, or its corners would follow the dirty rectangle.
    canvas.fillRect(dirty);
    return;
  }
  const KPath shape = KPath::roundedRect(bounds(), double(xRadius_), double(yRadius_));
  if (gradient_) {
    // With no valid second colour the shape fades out to transparent.
    canvas.drawGradient(shape, {{color_, 0.0}, {color1_.isValid() ? color1_ : QColor(Qt::transparent), 0.99}}, 90);
  } else {
    canvas.setFillColor(color_);
    canvas.fill(shape);
  }
}

ColoredButton::ColoredButton(const QRectF& frame, QColor color) : KButton(frame), color_(std::move(color)) {
  // Two equal stops make a flat band until setGradient replaces them.
  gradient_ = {{color_, 0}, {color_, 1}};
}

void ColoredButton::setGradient(std::vector<KGradientStop> stops) {
  gradient_ = std::move(stops);
  setNeedsDisplay();
}

void ColoredButton::drawRect(KCanvas& canvas, const QRectF& dirty) {
  const QRectF b = bounds();
  // The band is 20 high and starts 5 points in, so a 30-point button has 5 free on both sides of
  // it. The button draws afterwards, on top.
  canvas.drawGradient(KPath::roundedRect(QRectF(b.x(), b.y() + 5, b.width(), 20), 3, 3), gradient_, 90);
  KButton::drawRect(canvas, dirty);
}

FadingImageViewQuill::FadingImageViewQuill(const QRectF& frame) : KView(frame) {}

FadingImageViewQuill::~FadingImageViewQuill() {
  // The timer's block holds a bare this, so it must not outlive the view.
  if (timer_) timer_->cancel();
}

void FadingImageViewQuill::CrossFadeImage(const KImage& image) {
  // The new picture is dropped, not queued; the caller has to offer it again after the fade.
  if (animating_) return;
  setContents(image);
}

void FadingImageViewQuill::AssignImage(const KImage& image) { setContents(image); }

void FadingImageViewQuill::setContents(const KImage& image) {
  // When AssignImage interrupts a fade, the picture that was coming in becomes the old one, and
  // the 20 s start afresh on the timer already running.
  previous_ = image_;
  image_ = image;
  animating_ = true;
  started_ = nowSeconds();
  if (!timer_)
    timer_ = KScheduler::shared().startTimer(std::chrono::milliseconds(50), KScheduler::mainQueue(), [this] { tick(); });
  setNeedsDisplay();
}

double FadingImageViewQuill::fadeFraction() const {
  if (!animating_) return 1;
  // The clamp covers a draw that comes after the end but before the last tick. After 5 s the curve
  // is given 0.25.
  return KTiming::easeInOut().valueAt(std::clamp((nowSeconds() - started_) / kFadeSeconds, 0.0, 1.0));
}

void FadingImageViewQuill::tick() {
  if (nowSeconds() - started_ >= kFadeSeconds) {
    animating_ = false;
    // Letting go of the old picture frees this view's hold on it; from here on fadeFraction()
    // answers 1.
    previous_ = KImage();
    if (timer_) timer_->cancel();
    timer_.reset();
  }
  setNeedsDisplay();
}

void FadingImageViewQuill::drawRect(KCanvas& canvas, const QRectF&) {
  const double f = fadeFraction();
  // The two opacities add up to 1. The first picture has no predecessor and fades in from nothing.
  if (!previous_.isNull() && f < 1) canvas.drawImage(previous_, bounds(), {}, KCompositing::sourceOver, 1 - f, true);
  if (!image_.isNull()) canvas.drawImage(image_, bounds(), {}, KCompositing::sourceOver, f, true);
}

void NSViewForwarding::mousePressEvent(QMouseEvent* event) { event->ignore(); }
void NSViewForwarding::mouseMoveEvent(QMouseEvent* event) { event->ignore(); }
void NSViewForwarding::mouseReleaseEvent(QMouseEvent* event) { event->ignore(); }
void NSViewForwarding::contextMenuEvent(QContextMenuEvent* event) { event->ignore(); }

void NSTextFieldForwardng::mousePressEvent(QMouseEvent* event) { event->ignore(); }
void NSTextFieldForwardng::mouseMoveEvent(QMouseEvent* event) { event->ignore(); }

bool MousDownView::mouseDownCanMoveWindow() const {
  qCDebug(lcSmallViews, "mouseDownCanMoveWindow %d", mouseDownx_ ? 1 : 0);
  return mouseDownx_;
}

}  // namespace skylark
