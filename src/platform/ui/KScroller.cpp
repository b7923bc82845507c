// The overlay scroller: knob geometry, drawing, the show-and-fade timing and knob dragging.
#include "platform/ui/KScroller.h"

#include "platform/ui/KAnimator.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTrackingArea.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace skylark {

namespace {

// The thickness of the drawn bar only. It is narrower than scrollerWidth(), and the rest of the
// width still belongs to the scroller for pointer tracking and dragging.
double knobThickness(KScroller::ControlSize size) { return size == KScroller::ControlSize::Regular ? 7 : 5; }

// NaN and infinities become 0. A NaN let through would never equal the stored value, so the early
// returns in the setters would stop working.
double clampUnit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

}  // namespace

double KScroller::scrollerWidth(ControlSize size) { return size == ControlSize::Regular ? 15 : 11; }

KScroller::KScroller(const QRectF& frame, ControlSize size) : KView(frame), size_(size) {
  KTrackingArea::Handlers handlers;
  handlers.entered = [this] { mouseEntered(); };
  handlers.exited = [this] { mouseExited(); };
  handlers.moved = [this](const QPointF& location) { mouseMovedInside(location); };
  tracking_ = new KTrackingArea(
      this, bounds(), KTrackingArea::MouseEnteredAndExited | KTrackingArea::MouseMoved | KTrackingArea::ActiveAlways |
                          KTrackingArea::InVisibleRect,
      std::move(handlers));
}

// The pending timer's callback holds a raw pointer to this scroller, so it is cancelled here.
KScroller::~KScroller() { cancelFade(); }

void KScroller::setFloatValue(double value) {
  value = clampUnit(value);
  if (value == value_) return;
  // Taken before value_ changes, because knobRect() is computed from it and both the old and the
  // new place need repainting.
  const QRectF old = knobRect();
  value_ = value;
  flashScroller();
  updateKnobArea(old);
}

// Unlike setFloatValue(), this does not flash: a faded-out knob takes its new length without
// appearing.
void KScroller::setKnobProportion(double proportion) {
  proportion = clampUnit(proportion);
  if (proportion == proportion_) return;
  const QRectF old = knobRect();
  proportion_ = proportion;
  updateKnobArea(old);
}

QRectF KScroller::knobRect() const {
  const QRectF b = bounds();
  const bool vertical = isVertical();
  const double length = vertical ? b.height() : b.width();
  // The minimum length applies first, then the track limits it. With a length of 200, a proportion
  // of 0.25 and a value of 0.5, the knob is 50 long and starts at 75. A proportion of 0.02 would
  // give 4 and is raised to 18, while a track only 10 long gets a knob of 10 that starts at 0.
  const double knob = std::min(length, std::max(kMinimumKnobLength, length * proportion_));
  const double start = (length - knob) * value_;
  return vertical ? QRectF(0, start, b.width(), knob) : QRectF(start, 0, knob, b.height());
}

void KScroller::flashScroller() {
  if (KAnimator::shared().isAnimating(this)) {
    // A fade under way is replaced by the fully shown knob.
    KAnimator::shared().runAnimationGroup([this](KAnimationContext& ctx) {
      ctx.setDuration(0);
      KAnimator::shared().animator(this).setValue("knobAlpha", 1.0);
    });
  } else {
    setKnobAlpha(1.0);
  }
  scheduleFade();
}

// The fade animation reaches this setter through the knobAlpha property, by name, so renaming the
// property means changing the strings passed to setValue() too.
void KScroller::setKnobAlpha(double alpha) {
  alpha = clampUnit(alpha);
  if (alpha == knobAlpha_) return;
  knobAlpha_ = alpha;
  setNeedsDisplayInRect(knobRect());
}

void KScroller::scheduleFade() {
  lastActivity_ = KScheduler::shared().now();
  if (fadeTimer_) return;  // the timer waits on from the last activity when it fires
  armFade(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(kShowSeconds)));
}

void KScroller::armFade(Clock::Duration wait) {
  // alive_ goes away with the scroller, so a callback that still runs after that finds the weak
  // pointer empty and does not touch the object.
  std::weak_ptr<int> alive = alive_;
  fadeTimer_ = KScheduler::shared().after(wait, KScheduler::mainQueue(), [this, alive] {
    if (alive.lock()) fadeDue();
  });
}

void KScroller::fadeDue() {
  // Cleared first, since the timer has fired: scheduleFade() arms a new one only while this is 0.
  fadeTimer_ = 0;
  // The pointer over the scroller or dragging holds the knob; leaving or letting go waits anew.
  if (pointerInside_ || dragging_) return;
  const Clock::Duration due =
      lastActivity_ + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(kShowSeconds));
  const Clock::Duration now = KScheduler::shared().now();
  // Activity during the wait only moved lastActivity_. Armed at 0 s with the last activity at 0.3
  // s, the timer fires at 0.5 s, finds the fade due at 0.8 s and waits the remaining 0.3 s.
  if (now < due) {
    armFade(due - now);
    return;
  }
  KAnimator::shared().runAnimationGroup([this](KAnimationContext& ctx) {
    ctx.setDuration(kFadeSeconds);
    ctx.setTiming(KTiming::linear());
    KAnimator::shared().animator(this).setValue("knobAlpha", 0.0);
  });
}

void KScroller::cancelFade() {
  if (fadeTimer_) KScheduler::shared().cancel(fadeTimer_);
  fadeTimer_ = 0;
}

void KScroller::updateKnobArea(const QRectF& oldKnob) {
  if (knobAlpha_ <= 0) return;  // nothing on screen changes
  setNeedsDisplayInRect(oldKnob);
  setNeedsDisplayInRect(knobRect());
}

void KScroller::drawRect(KCanvas& canvas, const QRectF&) {
  if (knobAlpha_ > 0) drawKnob(canvas);
}

void KScroller::drawKnob(KCanvas& canvas) {
  // A Small vertical scroller 11 wide, with its knob at 75 and 50 long, gets a bar at x 4 and y
  // 77, 5 wide and 46 long.
  const double t = knobThickness(size_);
  QRectF r = knobRect();
  // A thin bar 2 points in from the far edge, its ends 2 points in from the knob's.
  if (isVertical())
    r = QRectF(r.right() - 2 - t, r.top() + 2, t, std::max(0.0, r.height() - 4));
  else
    r = QRectF(r.left() + 2, r.bottom() - 2 - t, std::max(0.0, r.width() - 4), t);
  canvas.setFillColor(QColor::fromRgbF(0, 0, 0, float(0.5 * knobAlpha_)));
  canvas.fill(KPath::roundedRect(r, t / 2, t / 2));
}

void KScroller::mouseEntered() {
  pointerInside_ = true;
  flashScroller();
}

void KScroller::mouseExited() {
  pointerInside_ = false;
  scheduleFade();
}

void KScroller::mouseMovedInside(QPointF) { flashScroller(); }

// The inverse of knobRect(): it finds the value that puts the gripped spot of the knob under the
// pointer. With a track of 200, a knob of 50 and a grip of 10, a pointer at 85 gives (85 - 10) /
// 150 = 0.5. A knob that fills the track has no travel, and the value is 0.
double KScroller::valueAt(QPointF location) const {
  const QRectF knob = knobRect();
  const bool vertical = isVertical();
  const double travel = (vertical ? bounds().height() - knob.height() : bounds().width() - knob.width());
  if (travel <= 0) return 0;
  return clampUnit(((vertical ? location.y() : location.x()) - dragGrip_) / travel);
}

void KScroller::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return KView::mousePressEvent(event);
  const QPointF p = widgetToBounds(QRectF(event->position(), QSizeF())).topLeft();
  const QRectF knob = knobRect();
  const bool vertical = isVertical();
  // On the knob it is held where it was taken; in the track the knob's middle jumps there.
  if (knob.contains(p))
    dragGrip_ = vertical ? p.y() - knob.top() : p.x() - knob.left();
  else
    dragGrip_ = (vertical ? knob.height() : knob.width()) / 2;
  // Set before the value changes, so that fadeDue() leaves the knob shown for as long as the
  // button is held.
  dragging_ = true;
  const double v = valueAt(p);
  setFloatValue(v);
  if (onDrag_) onDrag_(v);
  event->accept();
}

void KScroller::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return KView::mouseMoveEvent(event);
  const double v = valueAt(widgetToBounds(QRectF(event->position(), QSizeF())).topLeft());
  setFloatValue(v);
  // The handler is called for each move of the drag, even where the value is unchanged and
  // setFloatValue() returned early.
  if (onDrag_) onDrag_(v);
  event->accept();
}

void KScroller::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_) return KView::mouseReleaseEvent(event);
  dragging_ = false;
  // The timer may have fired during the drag and left without arming another, so the wait has to
  // be started here.
  scheduleFade();
  event->accept();
}

}  // namespace skylark
