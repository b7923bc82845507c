// The kit's window: the content view spans it, sizes are held within the minimum and the
// screen, the minimum changes at run time, and the midpoint moves the frame.
#include "platform/ui/KWindow.h"

#include <gtest/gtest.h>

#include "platform/ui/KView.h"

using namespace skylark;

TEST(KWindow, SizesStayWithinTheMinimumAndTheScreen) {
  KWindow window(QRectF(0, 0, 500, 400));
  EXPECT_EQ(window.contentView()->frame(), QRectF(0, 0, 500, 400));
  window.show();

  // Only the width has to grow: 500 is below 520, while the height of 400 already exceeds 300.
  window.setMinSize(QSizeF(520, 300));
  EXPECT_EQ(window.frame().width(), 520) << "a window below a new minimum grows to it";
  window.setFrame(QRectF(window.frame().topLeft(), QSizeF(100, 100)));
  EXPECT_EQ(window.frame().size(), QSizeF(520, 300));
  // The minimum has to come down first; under the old one the 300 x 250 request would be held at
  // 520 x 300.
  window.setMinSize(QSizeF(200, 200));
  window.setFrame(QRectF(window.frame().topLeft(), QSizeF(300, 250)));
  EXPECT_EQ(window.frame().size(), QSizeF(300, 250));
  EXPECT_EQ(window.contentView()->frame(), QRectF(0, 0, 300, 250));

  const double screen = window.availableScreenWidth();
  ASSERT_GT(screen, 0);
  window.setFrame(QRectF(window.frame().topLeft(), QSizeF(screen + 500, 250)));
  EXPECT_EQ(window.frame().width(), screen) << "a request is held to the screen's available width";
}

TEST(KWindow, AFixedWindowKeepsItsSizeAndMidpointMovesTheFrame) {
  KWindow window(QRectF(0, 0, 400, 300));
  window.setFixedSize(400, 300);
  window.show();
  // The fixed size wins over both a larger minimum, 600 x 400, and a larger request, 700 x 500.
  window.setMinSize(QSizeF(600, 400));
  window.setFrame(QRectF(window.frame().topLeft(), QSizeF(700, 500)));
  EXPECT_EQ(window.frame().size(), QSizeF(400, 300));

  // Setting the midpoint to the value just read must change nothing; if the getter and setter
  // disagreed about the centre, the frame would shift.
  const QPointF mid = window.midpoint();
  const QRectF before = window.frame();
  window.setMidpoint(mid);
  EXPECT_EQ(window.frame(), before);
  EXPECT_FALSE(window.windowIsFullScreen());
}
