// The window bar's folder title: a label whose frame and alpha the filter bar's slide and fade
// animate exactly (fractional frames, its own alpha). Mouse presses go through to the bar, so a
// double click on the title acts as one on the bar.
#pragma once

#include "platform/ui/KAnimator.h"
#include "platform/ui/KLabel.h"

namespace skylark {

class BarTitleLabel : public KLabel, public KAnimatable {
 public:
  using KLabel::KLabel;
  QRectF animatableFrame() const override { return frame(); }
  void setAnimatableFrame(const QRectF& f) override { setFrame(f); }
  double animatableAlpha() const override { return alphaValue(); }
  void setAnimatableAlpha(double alpha) override { setAlphaValue(alpha); }
};

}  // namespace skylark
