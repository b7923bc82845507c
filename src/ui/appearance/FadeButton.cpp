// The hover fade.
#include "ui/appearance/FadeButton.h"

#include "platform/ui/KAnimator.h"
#include "platform/ui/KTrackingArea.h"

namespace skylark {

// Turns the tracking area's enter and exit calls into an opacity animation and the didEnter and
// didExit hooks. The hooks run even while the fade is off, since only fadeTo depends on fade_.
FadeButton::FadeButton(const QRectF& frame, double restingDefault, QWidget* parent)
    : KButton(frame, parent), restingDefault_(restingDefault) {
  tracking_ = new KTrackingArea(this, bounds(),
                                KTrackingArea::MouseEnteredAndExited | KTrackingArea::ActiveAlways |
                                    KTrackingArea::InVisibleRect,
                                {[this] { mouseEntered(); }, [this] { mouseExited(); }, {}});
}

FadeButton::~FadeButton() = default;

void FadeButton::setHoverAlpha(bool on) {
  alterAlpha_ = restingDefault_;
  destAlpha_ = 1.0;
  fade_ = on;
  // Set directly, without animation, and without looking at hover_.
  setAlphaValue(on ? alterAlpha_ : 1.0);
}

void FadeButton::setAlterAlpha(double resting, double hovering) {
  alterAlpha_ = resting;
  destAlpha_ = hovering;
  fade_ = true;
  setAlphaValue(resting);
}

void FadeButton::fadeTo(double alpha) { KAnimator::shared().animator(this).setAlphaValue(alpha); }

void FadeButton::mouseEntered() {
  if (hover_) return;
  hover_ = true;
  if (fade_) fadeTo(destAlpha_);
  didEnter();
}

void FadeButton::mouseExited() {
  if (!hover_) return;
  hover_ = false;
  // Subclasses are asked at the moment of leaving; on false the button keeps its current opacity,
  // but didExit still runs.
  if (fade_ && fadesOutOnExit()) fadeTo(alterAlpha_);
  didExit();
}

}  // namespace skylark
