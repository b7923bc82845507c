// The bar backgrounds.
#include "ui/main/BarBackgrounds.h"

#include <QEvent>

#include "platform/ui/KAnimator.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KWindow.h"

namespace skylark {

// Fills a bar with one colour that depends on the window's state. In BlurBarView, scrolling and
// key changes lead to ShowHideBlur(), which picks a look; animateTo() then moves radius and alpha
// there through their setters. The radius is not drawn but tells which look is reached.
// BarVisualEffectView animates nothing and works out its colour at each draw.
BlurBarView::BlurBarView(const QRectF& frame) : FlippedView(frame) {}

void BlurBarView::setScrollToMonitor(KScrollView* scroll) {
  // Old connections go first, so a repeated call doesn't run ShowHideBlur() twice per change.
  if (clipView_) disconnect(clipView_, nullptr, this, nullptr);
  clipView_ = scroll ? scroll->contentView() : nullptr;
  if (clipView_) connect(clipView_, &KClipView::boundsChanged, this, [this] { ShowHideBlur(); });
  // The main window's key changes; the connections go with either side.
  if (KWindow* main = KWindow::mainWindow()) {
    disconnect(main, nullptr, this, nullptr);
    connect(main, &KWindow::didBecomeKey, this, [this] { ShowHideBlur(); });
    connect(main, &KWindow::didResignKey, this, [this] { ShowHideBlur(); });
  }
}

void BlurBarView::ShowHideBlur() {
  const QWidget* w = window();
  const bool key = w && w->isActiveWindow() && KWindow::applicationIsActive();
  // An origin of 0 means the content is at its top, with nothing scrolled under the bar.
  if (key && clipView_ && clipView_->boundsOrigin().y() > 0)
    ShowBlur();
  else
    HideBlur();
}

void BlurBarView::HideBlur() {
  // Starts from the full look alone: at a radius of 12, midway, the call does nothing.
  if (radius_ != kBlurRadius) return;
  animateTo(kHideSeconds, 0, 1);
}

void BlurBarView::ShowBlur() {
  if (radius_ == kBlurRadius) return;
  animateTo(kShowSeconds, kBlurRadius, kTintAlpha);
}

void BlurBarView::animateTo(double seconds, double radius, double alpha) {
  QPointer<BlurBarView> self(this);
  // The animation starts later on the main thread, when the view may be gone. The names below must
  // match the Q_PROPERTY names.
  KScheduler::shared().dispatchMain([self, seconds, radius, alpha] {
    if (!self) return;
    KAnimator::shared().runAnimationGroup([&](KAnimationContext& context) {
      context.setDuration(seconds);
      context.setTiming(KTiming::easeOut());
      KAnimator::shared().animator(self).setValue("blurRadius", radius);
      KAnimator::shared().animator(self).setValue("whiteAlpha", alpha);
    });
  });
}

// No redraw: drawRect uses the alpha alone.
void BlurBarView::setBlurRadius(double radius) { radius_ = radius; }

void BlurBarView::setWhiteAlpha(double alpha) {
  alpha_ = alpha;
  setNeedsDisplay();
}

void BlurBarView::drawRect(KCanvas& canvas, const QRectF&) {
  canvas.setFillColor(KColor::calibratedWhite(1, float(alpha_)));
  canvas.fill(KPath::rect(bounds()));
}

BarVisualEffectView::BarVisualEffectView(const QRectF& frame) : FlippedView(frame) {}

void BarVisualEffectView::setScrollToMonitor(KScrollView* scroll) { clipView_ = scroll ? scroll->contentView() : nullptr; }

QColor BarVisualEffectView::color() const {
  const QWidget* w = window();
  const bool active = w && w->isActiveWindow() && KWindow::applicationIsActive();
  return KColor::calibratedWhite(active ? 0.93f : 0.96f, 1);
}

void BarVisualEffectView::drawRect(KCanvas& canvas, const QRectF&) {
  canvas.setFillColor(color());
  canvas.fill(KPath::rect(bounds()));
}

void BarVisualEffectView::changeEvent(QEvent* event) {
  FlippedView::changeEvent(event);
  // Without this the old colour would stay until something else caused a redraw.
  if (event->type() == QEvent::ActivationChange) setNeedsDisplay();
}

}  // namespace skylark
