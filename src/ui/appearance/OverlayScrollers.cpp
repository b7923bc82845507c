// The fading knob runs on delayed calls of the scheduler's clock: shown in full with every change
// and pointer movement, held 0.5 s after the last, then ten steps of 0.03 s down to nothing.
#include "ui/appearance/OverlayScrollers.h"

#include <chrono>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KDocumentView.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScheduler.h"

namespace skylark {

namespace {

// Draws a scroller as a bare knob whose opacity follows a step counter, and lays scroll views out
// around their clip views. Activity reaches showKnob, which sets the counter to full, blocks the
// fade and restarts the hold timer. When the hold runs out, showKnobAfterDelay lifts the block and
// updateKnob counts down, one timer per step.
Clock::Duration secondsOf(double s) {
  return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
}

}  // namespace

MMScroller::MMScroller(const QRectF& frame) : KScroller(frame, ControlSize::Small) {}

MMScroller::~MMScroller() { cancelAll(); }

void MMScroller::cancelAll() {
  if (holdTimer_) KScheduler::shared().cancel(holdTimer_);
  if (stepTimer_) KScheduler::shared().cancel(stepTimer_);
  holdTimer_ = stepTimer_ = 0;
}

void MMScroller::setFloatValue(double value) {
  KScroller::setFloatValue(value);
  // Setting the same value again does not wake the knob. The remembered value starts at -1, so a
  // first value of 0 already shows it.
  if (float(value) != oldValue_) {
    showKnob();
    oldValue_ = float(value);
  }
}

QRectF MMScroller::knobBar() const {
  QRectF r = knobRect();
  if (isVertical()) {
    r.moveLeft(r.x() + 6);
    r.setWidth(6);
  } else {
    r.moveTop(r.y() + 6);
    r.setHeight(6);
  }
  return r;
}

void MMScroller::drawRect(KCanvas& canvas, const QRectF&) {
  if (clear_) {
    canvas.save();
    canvas.setCompositing(KCompositing::copy);
    canvas.setFillColor(Qt::transparent);
    canvas.fillRect(bounds());
    canvas.restore();
  }
  drawKnob(canvas);
}

void MMScroller::drawKnob(KCanvas& canvas) {
  // The opacity follows the fade: step 10 gives 0.5, step 5 gives 0.25, step 0 draws nothing
  // visible.
  canvas.setFillColor(QColor::fromRgbF(0, 0, 0, float(knobDrawAlpha())));
  canvas.fill(KPath::roundedRect(knobBar(), 4, 4));
}

void MMScroller::mouseEntered() {
  KScroller::mouseEntered();
  step_ = kSteps;
  // Blocks the fade without starting a new hold; a movement or the exit starts one through
  // showKnob.
  disableFade_ = true;
  updateKnob();
}

void MMScroller::mouseExited() {
  KScroller::mouseExited();
  showKnob();
}

void MMScroller::mouseMovedInside(QPointF location) {
  KScroller::mouseMovedInside(location);
  showKnob();
}

void MMScroller::showKnob() {
  ++shows_;
  step_ = kSteps;
  disableFade_ = true;
  updateKnob();
  if (holdTimer_) KScheduler::shared().cancel(holdTimer_);
  // The callback holds a bare this, so it first checks this token, which dies with the scroller.
  std::weak_ptr<int> alive = alive_;
  holdTimer_ = KScheduler::shared().after(secondsOf(kHoldSeconds), KScheduler::mainQueue(), [this, alive] {
    if (!alive.lock()) return;
    holdTimer_ = 0;
    showKnobAfterDelay();
  });
}

void MMScroller::showKnobAfterDelay() {
  disableFade_ = false;
  step_ = kSteps;
  // A step call still pending carries the fade on by itself; a second chain would fade twice as
  // fast.
  if (!scheduled_) updateKnob();
}

void MMScroller::updateKnob() {
  setNeedsDisplay();
  // Redraws happen even when no step follows, so the last call, at step 0, still paints the empty
  // state.
  if (step_ < 1 || disableFade_ || scheduled_) return;
  scheduled_ = true;
  std::weak_ptr<int> alive = alive_;
  stepTimer_ = KScheduler::shared().after(secondsOf(kStepSeconds), KScheduler::mainQueue(), [this, alive] {
    if (!alive.lock()) return;
    stepTimer_ = 0;
    scheduled_ = false;
    updateKnob();
  });
  --step_;
}

void MMScrollView::tile() {
  KScrollView::tile();
  const QRectF b = bounds();
  // Must come after the base layout, whose frames it replaces. With bounds 200 wide the scroller
  // then starts at 185.
  contentView()->setFrame(b);
  if (KScroller* s = verticalScroller()) {
    s->setFrame(QRectF(b.width() - 15, 0, 15, b.height()));
    // Above the content: taken out and added again.
    s->raise();
  }
}

void swapClipView(KScrollView& scrollView, KClipView* clip) {
  // Read before the swap, because afterwards the scroll view answers for the new clip view.
  KDocumentView* document = scrollView.documentView();
  clip->setFrame(scrollView.contentView()->frame());
  scrollView.setContentView(clip);
  if (document && scrollView.documentView() != document) scrollView.setDocumentView(document);
}

QNScrollLayer::QNScrollLayer(const QRectF& frame, QWidget* parent) : KScrollView(frame, parent) {
  swapClipView(*this, new QNClipViewLayer);
}

void QNScrollLayer::awakeFromNib() {
  if (!dynamic_cast<QNClipViewLayer*>(contentView())) swapClipView(*this, new QNClipViewLayer);
}

CustomScroll::CustomScroll(const QRectF& frame, QWidget* parent) : KScrollView(frame, parent) {
  swapClipView(*this, new CustomClipView);
}

}  // namespace skylark
