// A frameless window whose content is a rounded card with a hairline border and a soft shadow of
// our own, floating 15 points inside a transparent window.
#pragma once

#include "platform/ui/KWindow.h"

namespace skylark {

class BordlessShadowWindow : public KWindow {
  Q_OBJECT
 public:
  static constexpr double kInset = 15;
  static constexpr double kCornerRadius = 8;
  static constexpr double kBorderWidth = 0.5;
  static constexpr double kShadowAlpha = 0.5;
  static constexpr double kShadowRadius = 5;
  // Upwards in y-up terms: the shadow falls below the card.
  static constexpr double kShadowOffsetY = -3;

  // Always borderless, whatever style is asked for.
  explicit BordlessShadowWindow(const QRectF& contentRect, QWidget* parent = nullptr);

  bool canBecomeKeyWindow() const { return true; }
  bool canBecomeMainWindow() const { return true; }
  // Without a compositor the card is drawn on an opaque window.
  bool isTranslucent() const { return translucent_; }

  // Wraps the view in the card: the view gets the window's frame inset by 15 on every side, with
  // its corners cut to radius 8; the wrapper becomes the content view.
  void setContentView(KView* view) override;
  // The card's view (the one given to setContentView), or null.
  KView* cardView() const { return card_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void clipCard();

  bool translucent_ = false;
  KView* card_ = nullptr;
  KView* border_ = nullptr;
};

}  // namespace skylark
