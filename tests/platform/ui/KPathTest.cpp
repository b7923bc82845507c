// Paths: radius clamping of rounded rectangles and the corner mask in both view orientations.
#include <gtest/gtest.h>

#include "DrawHelpers.h"
#include "platform/ui/KPath.h"

using namespace skylark;
using skylark::testing::drawInView;
using skylark::testing::probe;

TEST(KPath, RoundedRectangleRadiiClampToHalfTheShorterSide) {
  EXPECT_EQ(KPath::roundedRect(QRectF(0, 0, 100, 20), 15, 15).describe(), QStringLiteral("rrect(0,0,100,20,10,10)"));
  EXPECT_EQ(KPath::roundRect(QRectF(0, 0, 100, 20), 15).describe(), QStringLiteral("corners(0,0,100,20,10,15)"));
  // The clamped radius is what is drawn: the left end of the bar is a half circle of radius 10.
  const KPath p = KPath::roundRect(QRectF(0, 0, 100, 20), 15);
  EXPECT_TRUE(p.painterPath().contains(QPointF(0.5, 10)));
  EXPECT_FALSE(p.painterPath().contains(QPointF(1.5, 2)));
  EXPECT_TRUE(p.painterPath().contains(QPointF(10, 0.5)));
  EXPECT_FALSE(KPath::roundedRect(QRectF(0, 0, 100, 20), 15, 15).painterPath().contains(QPointF(1.5, 2)));
}

TEST(KPath, CornerMasksNoneAndAll) {
  const QRectF r(0, 0, 40, 30);
  const KPath none = KPath::roundRect(r, 8, 0);
  EXPECT_TRUE(none.isPlainRect());
  EXPECT_EQ(none.painterPath().boundingRect(), r);
  for (QPointF corner : {QPointF(0.5, 0.5), QPointF(39.5, 0.5), QPointF(39.5, 29.5), QPointF(0.5, 29.5)})
    EXPECT_TRUE(none.painterPath().contains(corner));
  const KPath all = KPath::roundRect(r, 8, kCornersAll);
  EXPECT_FALSE(all.isPlainRect());
  for (QPointF corner : {QPointF(0.5, 0.5), QPointF(39.5, 0.5), QPointF(39.5, 29.5), QPointF(0.5, 29.5)})
    EXPECT_FALSE(all.painterPath().contains(corner));
  EXPECT_TRUE(all.painterPath().contains(QPointF(20, 0.5)));
  EXPECT_TRUE(KPath::roundRect(r, 0, kCornersAll).isPlainRect());  // radius 0: square corners
}

TEST(KPath, CornerBitsNameRectangleCornersInBothOrientations) {
  // Bit 1 is the minimum-x, minimum-y corner: top left in a flipped view, bottom left in an unflipped one.
  struct Case {
    unsigned bit;
    bool flipped;
    QPoint roundedCorner;  // widget pixel near the corner that must stay unpainted
  };
  const Case cases[] = {
      {kCornerMinXMinY, true, {1, 1}},   {kCornerMinXMinY, false, {1, 38}}, {kCornerMaxXMinY, true, {38, 1}},
      {kCornerMaxXMinY, false, {38, 38}}, {kCornerMaxXMaxY, true, {38, 38}}, {kCornerMaxXMaxY, false, {38, 1}},
      {kCornerMinXMaxY, true, {1, 38}},  {kCornerMinXMaxY, false, {1, 1}},
  };
  const QPoint corners[] = {{1, 1}, {38, 1}, {1, 38}, {38, 38}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bit " << c.bit << (c.flipped ? " flipped" : " unflipped"));
    const QImage img = drawInView({40, 40}, c.flipped, [&](KCanvas& k) { k.fill(KPath::roundRect(QRectF(0, 0, 40, 40), 12, c.bit)); });
    for (QPoint p : corners) EXPECT_EQ(probe(img, p.x(), p.y()) == QColor(Qt::white), p == c.roundedCorner) << p.x() << "," << p.y();
  }
}

TEST(KPath, ArcsRunTowardsGrowingYInDegrees) {
  KPath p;
  p.appendArc(QPointF(0, 0), 10, 0, 90);  // from +x to +y
  const QRectF b = p.bounds();
  EXPECT_NEAR(b.top(), 0, 1e-6);
  EXPECT_NEAR(b.bottom(), 10, 1e-6);
  EXPECT_NEAR(b.right(), 10, 1e-6);
}
