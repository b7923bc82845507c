// The card window: always borderless, and the content inset 15 points with rounded corners.
#include "platform/ui/BordlessShadowWindow.h"

#include <gtest/gtest.h>

#include "platform/ui/KView.h"

using namespace skylark;

TEST(BordlessShadowWindow, TheContentSitsFifteenPointsInside) {
  BordlessShadowWindow window(QRectF(0, 0, 300, 200));
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  auto* view = new KView(QRectF(0, 0, 10, 10));
  window.setContentView(view);
  EXPECT_EQ(window.cardView(), view);
  EXPECT_EQ(view->frame(), QRectF(15, 15, 270, 170));
  EXPECT_EQ(window.contentView()->frame(), QRectF(0, 0, 300, 200));
  EXPECT_EQ(view->superview(), window.contentView());
  // The corners are cut: a corner pixel of the card is outside its mask, the middle inside.
  EXPECT_FALSE(view->mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(view->mask().contains(QPoint(135, 85)));
  EXPECT_TRUE(window.canBecomeKeyWindow());
  // Off X11, or with a compositor, the window around the card is see-through.
  EXPECT_EQ(window.isTranslucent(), window.testAttribute(Qt::WA_TranslucentBackground));
}
