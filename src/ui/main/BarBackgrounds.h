// Two backgrounds for a bar lying over a scrolling area of the main window. BlurBarView has two
// looks: translucent white (the blurred look; the desktop gives no blur behind a widget, so its
// radius is kept as the look's measure) while content is scrolled under the bar in the key window
// of the active program, opaque white otherwise, with a short animation each way.
// BarVisualEffectView is an opaque bar colour that follows the window's active state.
#pragma once

#include <QPointer>

#include "platform/ui/KClipView.h"
#include "ui/main/FlippedView.h"

namespace skylark {

class KScrollView;

class BlurBarView : public FlippedView {
  Q_OBJECT
  Q_PROPERTY(double blurRadius READ blurRadius WRITE setBlurRadius)
  Q_PROPERTY(double whiteAlpha READ whiteAlpha WRITE setWhiteAlpha)

 public:
  static constexpr double kBlurRadius = 20, kSaturation = 2.0, kTintAlpha = 0.7;
  static constexpr double kHideSeconds = 0.4, kShowSeconds = 0.8;

  explicit BlurBarView(const QRectF& frame = QRectF());

  // The scroll view whose content may pass under the bar; its scrolling and the main window's
  // key changes decide the look.
  void setScrollToMonitor(KScrollView* scroll);
  // Blurred while the view's window is key, the program active and the content scrolled under
  // the bar; plain otherwise.
  void ShowHideBlur();
  // Each acts only from the other look's end: a running change is never restarted.
  void ShowBlur();
  void HideBlur();

  double blurRadius() const { return radius_; }
  void setBlurRadius(double radius);
  double whiteAlpha() const { return alpha_; }
  void setWhiteAlpha(double alpha);
  float saturation() const { return float(kSaturation); }

 protected:
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  void animateTo(double seconds, double radius, double alpha);

  QPointer<KClipView> clipView_;
  double radius_ = kBlurRadius;
  double alpha_ = kTintAlpha;
};

class BarVisualEffectView : public FlippedView {
 public:
  explicit BarVisualEffectView(const QRectF& frame = QRectF());

  // Kept only: the look follows the window's active state alone.
  void setScrollToMonitor(KScrollView* scroll);
  void ShowHideBlur() {}
  KClipView* clipView() const { return clipView_; }
  // The colour for the window's state.
  QColor color() const;

 protected:
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  void changeEvent(QEvent* event) override;

 private:
  QPointer<KClipView> clipView_;
};

}  // namespace skylark
