// The hover fade shared by the badge button and the block-drawn button: a resting and a hovering
// opacity, animated when the pointer enters and leaves, over a tracking area of the bounds that
// replays the pointer's place whenever the button moves.
#pragma once

#include "platform/ui/KButton.h"

namespace skylark {

class KTrackingArea;

class FadeButton : public KButton {
 public:
  // restingDefault: the resting opacity setHoverAlpha uses (0.5 for the badge button, 0.4 for
  // the block-drawn one).
  FadeButton(const QRectF& frame, double restingDefault, QWidget* parent = nullptr);
  ~FadeButton() override;

  // Resting opacity restingDefault, hovering 1.0, the fade on or off; the opacity becomes the
  // resting one when on, 1.0 when off.
  void setHoverAlpha(bool on);
  // Both opacities; the fade goes on and the opacity becomes the resting one.
  void setAlterAlpha(double resting, double hovering);
  double restingAlpha() const { return alterAlpha_; }
  double hoveringAlpha() const { return destAlpha_; }
  bool fades() const { return fade_; }

  bool hover() const override { return hover_; }
  // Played by the tracking area (entered or exited as the pointer is); a repeat does nothing.
  void mouseEntered();
  void mouseExited();
  KTrackingArea* trackingArea() const { return tracking_; }

 protected:
  // After the hover flag changed.
  virtual void didEnter() {}
  virtual void didExit() {}
  // Whether leaving fades back to the resting opacity (switch mode keeps an "on" button lit).
  virtual bool fadesOutOnExit() const { return true; }
  void fadeTo(double alpha);

 private:
  double restingDefault_;
  double alterAlpha_ = 0;
  double destAlpha_ = 0;
  bool fade_ = false;
  bool hover_ = false;
  KTrackingArea* tracking_ = nullptr;
};

}  // namespace skylark
