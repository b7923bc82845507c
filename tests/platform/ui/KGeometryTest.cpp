// Rectangle rules, pixel alignment and the small drawing rules built on the canvas.
#include <gtest/gtest.h>

#include "DrawHelpers.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KGeometry.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"
#include "platform/ui/RecordingCanvas.h"

using namespace skylark;

// Checks rectangle and alignment rules on plain numbers, then the small drawing helpers through a
// canvas that records its calls. The recording canvas gives exact log lines to compare, and a
// raster canvas with a pixel ratio of 2 shows that rounding happens in device pixels. The last
// checks cover the choice of font by system version.
TEST(KGeometry, RectangleRules) {
  EXPECT_EQ(rectRule(2.5, 3.5, 0.2, -4), QRectF(2.5, 3.5, 1, 1));
  EXPECT_EQ(rectRule(2.5, 3.5, 10.7, 4.2), QRectF(2.5, 3.5, 10.7, 4.2));
  EXPECT_EQ(flooredRectRule(2.5, 3.5, 10.7, 0.5), QRectF(2, 3, 10, 1));
  // Rounding goes down and not towards zero, so -0.5 becomes -1. Sizes are floored as well but
  // don't fall below 1, as the height of 0.5 above shows.
  EXPECT_EQ(flooredRectRule(-0.5, 0, 1.5, 1.5), QRectF(-1, 0, 1, 1));
}

TEST(KGeometry, PixelAlignedPointRoundsDownInDeviceSpace) {
  RecordingCanvas rec;
  rec.translate(0.25, 0);
  // The rounded device position is mapped back through the translation: 3 - 0.25 = 2.75.
  EXPECT_EQ(rec.pixelAlignedPoint(QPointF(3.5, 2.75)), QPointF(2.75, 2));  // device 3.75 -> 3
  QImage img(QSize(20, 20), QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(2);
  QPainterCanvas canvas(img);
  EXPECT_EQ(canvas.pixelAlignedPoint(QPointF(3.3, 1.2)), QPointF(3.0, 1.0));  // device 6.6, 2.4 -> 6, 2
  EXPECT_EQ(canvas.pixelAlignedPoint(QPointF(3.6, 1.2)), QPointF(3.5, 1.0));  // half points exist at ratio 2
}

TEST(KGeometry, DrawingRules) {
  RecordingCanvas rec;
  drawPlusDarker(rec, [](KCanvas& c) { c.fill(KPath::roundedRect(QRectF(0, 0, 6, 20), 0, 0)); });
  rec.fillRect(QRectF(0, 0, 1, 1));  // back to source-over afterwards
  // The helper wraps its drawing in a save and a restore, so its fill is at index 1 and the plain
  // fill that follows is at index 3.
  EXPECT_EQ(rec.lines().value(1), QStringLiteral("plusDarker{ fill path=rrect(0,0,6,20,0,0) color=hsb(0,0,0,1) }"));
  EXPECT_TRUE(rec.lines().value(3).endsWith(QStringLiteral("op=sourceOver")));

  KImage mark = KImageRegistry::shared().imageNamed(QStringLiteral("attach"));
  mark.setSize({8.5, 8});
  rec.clear();
  drawImageMark(rec, mark, QRectF(1, 2, 8.5, 8));
  // A null image adds nothing to the log, so the single line below comes from the first call.
  drawImageMark(rec, KImage(), QRectF(1, 2, 8.5, 8));
  EXPECT_EQ(rec.log(), QStringLiteral("image name=attach size=8.5x8 rect=1,2,8.5,8 from=0,0,8.5,8 alpha=1 flipped=respect op=sourceOver\n"));

  // The last argument is compared with a threshold between 2 and 3: at 3 the second size and the
  // bold flag apply, at 2 the first size and the regular face.
  EXPECT_TRUE(KFont::forSystemVersion(QStringLiteral("helvetica"), 12, 13, true, 3).bold());
  EXPECT_EQ(KFont::forSystemVersion(QStringLiteral("helvetica"), 12, 13, true, 3).size(), 13);
  EXPECT_FALSE(KFont::forSystemVersion(QStringLiteral("helvetica"), 12, 13, true, 2).bold());
  EXPECT_EQ(KFont::forSystemVersion(QStringLiteral("helvetica"), 12, 13, true, 2).size(), 12);
}
