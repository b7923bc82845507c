// The attached bubble window: where it lies around its point on each side, and its drawing.
#include <gtest/gtest.h>

#include "platform/ui/KAttachedWindow.h"
#include "platform/ui/KView.h"
#include "platform/ui/RecordingCanvas.h"

namespace skylark {
namespace {

TEST(KAttachedWindow, FrameLiesOnItsSideAtTheDistanceCentredOnThePoint) {
  using Side = KAttachedWindow::Side;
  struct Case {
    Side side;
    QRectF frame;
  } cases[] = {
      // A 100 x 20 view with margin 7 is a 114 x 34 bubble; the arrow adds 6 towards the point.
      {Side::right, QRectF(210, 83, 120, 34)},
      {Side::left, QRectF(70, 83, 120, 34)},
      {Side::below, QRectF(143, 110, 114, 40)},
      {Side::above, QRectF(143, 50, 114, 40)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KAttachedWindow::frameFor(QSizeF(100, 20), QPointF(200, 100), c.side, 10, 7, 6, true), c.frame)
        << int(c.side);
  }
  EXPECT_EQ(KAttachedWindow::frameFor(QSizeF(100, 20), QPointF(200, 100), Side::right, 10, 7, 6, false),
            QRectF(210, 83, 114, 34));
}

TEST(KAttachedWindow, HoldsItsViewInsideTheMarginAndDrawsItsBubble) {
  QWidget parent;
  parent.setGeometry(0, 0, 400, 300);
  auto* view = new KView(QRectF(0, 0, 100, 20));
  KAttachedWindow w(view, &parent, QPointF(200, 100), KAttachedWindow::Side::right, 10);
  w.setViewMargin(7);
  w.setArrowHeight(6);
  w.setCornerRadius(40);
  w.setBorderWidth(2);
  EXPECT_EQ(view->frame().topLeft(), QPointF(13, 7));  // past the arrow and the margin
  EXPECT_EQ(w.size(), QSize(120, 34));
  RecordingCanvas c;
  w.drawBubble(c);
  // The corner radius is clamped to half the bubble's height: a capsule.
  EXPECT_TRUE(c.log().contains(QStringLiteral("corners(7,1,112,32,16,15)"))) << qPrintable(c.log());
  EXPECT_TRUE(c.log().contains(QStringLiteral("width=2"))) << qPrintable(c.log());
  w.attach();
  EXPECT_TRUE(w.isAttached());
  w.detach();
  EXPECT_FALSE(w.isAttached());
}

}  // namespace
}  // namespace skylark
