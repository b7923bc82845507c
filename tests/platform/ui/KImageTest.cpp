// Images: orientation under respectFlipped, the handle's own size and flip, tint, crop and the
// rounded scaler; the registry's named images.
#include <gtest/gtest.h>

#include "DrawHelpers.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"
#include "platform/ui/RecordingCanvas.h"

using namespace skylark;
using skylark::testing::drawInView;
using skylark::testing::probe;

namespace {

// A 10 x 10 image, red in its top half and blue in its bottom half as it is meant to be seen.
KImage topRed() {
  return KImage::drawn({10, 10}, 1, [](KCanvas& c) {  // y-up drawing space
    c.setFillColor(QColor(255, 0, 0));
    c.fillRect(QRectF(0, 5, 10, 5));
    c.setFillColor(QColor(0, 0, 255));
    c.fillRect(QRectF(0, 0, 10, 5));
  }, QStringLiteral("probe"));
}

bool uprightIn(const QImage& img) { return probe(img, 5, 2) == QColor(255, 0, 0) && probe(img, 5, 7) == QColor(0, 0, 255); }
bool upsideDownIn(const QImage& img) { return probe(img, 5, 2) == QColor(0, 0, 255) && probe(img, 5, 7) == QColor(255, 0, 0); }

}  // namespace

TEST(KImage, RespectFlippedTimesFlagTimesView) {
  struct Case {
    bool respect, imageFlipped, viewFlipped, upright;
  };
  const Case cases[] = {
      {true, false, true, true},  {true, false, false, true},  {true, true, true, true},   {true, true, false, true},
      {false, false, true, false}, {false, false, false, true}, {false, true, true, true}, {false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "respect " << c.respect << " image flipped " << c.imageFlipped << " view flipped "
                                      << c.viewFlipped);
    KImage img = topRed();
    img.setFlipped(c.imageFlipped);
    const QImage out = drawInView({10, 10}, c.viewFlipped, [&](KCanvas& k) {
      k.drawImage(img, QRectF(0, 0, 10, 10), QRectF(), KCompositing::sourceOver, 1, c.respect);
    });
    EXPECT_TRUE(c.upright ? uprightIn(out) : upsideDownIn(out));
  }
}

TEST(KImage, SourceRectangleIsInImageCoordinatesWithYUp) {
  const KImage img = topRed();
  // The lower half in image coordinates (y 0..5) is the blue half.
  const QImage out = drawInView({10, 10}, true, [&](KCanvas& k) {
    k.drawImage(img, QRectF(0, 0, 10, 10), QRectF(0, 0, 10, 5), KCompositing::sourceOver, 1, true);
  });
  EXPECT_EQ(probe(out, 5, 2), QColor(0, 0, 255));
  EXPECT_EQ(probe(out, 5, 8), QColor(0, 0, 255));
}

TEST(KImage, SizeAndFlipBelongToTheHandle) {
  auto& reg = KImageRegistry::shared();
  KImage a = reg.imageNamed(QStringLiteral("attach"));
  KImage b = reg.imageNamed(QStringLiteral("attach"));
  ASSERT_FALSE(a.isNull());
  EXPECT_EQ(a.size(), QSizeF(17, 16));
  a.setSize({8, 8});
  a.setFlipped(true);
  EXPECT_EQ(b.size(), QSizeF(17, 16));
  EXPECT_FALSE(b.isFlipped());
  EXPECT_EQ(reg.imageNamed(QStringLiteral("attach")).size(), QSizeF(17, 16));
  EXPECT_FALSE(reg.imageNamed(QStringLiteral("attach")).isFlipped());
  EXPECT_EQ(&a.pixels(), &b.pixels());  // the pixels themselves are shared
  // The scaler sets the flag on its own handle only.
  KImage c = reg.imageNamed(QStringLiteral("attach"));
  c.scaledCopy({16, 16}, 1, true, 0.0, true);
  EXPECT_TRUE(c.isFlipped());
  EXPECT_FALSE(reg.imageNamed(QStringLiteral("attach")).isFlipped());
  EXPECT_TRUE(reg.imageNamed(QStringLiteral("no such image")).isNull());
}

TEST(KImage, TintKeepsTheShapeAndTakesTheColour) {
  const KImage dot = KImage::drawn({10, 10}, 1, [](KCanvas& c) { c.fill(KPath::oval(QRectF(2, 2, 6, 6))); });
  const KImage tinted = dot.tinted(QColor(0, 255, 0));
  EXPECT_EQ(tinted.pixels().pixel(5, 5), qRgba(0, 255, 0, 255));
  EXPECT_EQ(qAlpha(tinted.pixels().pixel(0, 0)), 0);  // transparent stays transparent
  EXPECT_EQ(dot.tinted(QColor()).pixels().pixel(5, 5), dot.pixels().pixel(5, 5));
}

TEST(KImage, CropTakesARectangleInImageCoordinates) {
  const KImage img = topRed();
  const KImage top = img.cropped(QRectF(0, 5, 10, 5), 1);
  EXPECT_EQ(top.size(), QSizeF(10, 5));
  EXPECT_EQ(QColor(top.pixels().pixel(5, 2)), QColor(255, 0, 0));
  EXPECT_EQ(&img.cropped(QRectF(0, 0, 0, 5), 1).pixels(), &img.pixels());  // no area: the image itself
}

TEST(KImage, ScaledCopyWithRoundedClipIsRound) {
  const KImage square = KImage::drawn({100, 100}, 1, [](KCanvas& c) { c.fillRect(QRectF(0, 0, 100, 100)); });
  KImage source = square;
  const KImage round = source.scaledCopy({32, 32}, 1, true, 16.0, false);
  EXPECT_EQ(round.size(), QSizeF(32, 32));
  EXPECT_EQ(qAlpha(round.pixels().pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(round.pixels().pixel(31, 31)), 0);
  EXPECT_EQ(qAlpha(round.pixels().pixel(16, 16)), 255);
}

TEST(KImage, RecordedLine) {
  KImage img = KImageRegistry::shared().imageNamed(QStringLiteral("attach"));
  RecordingCanvas rec;
  rec.drawImage(img, QRectF(3, 4, 17, 16), QRectF(0, 0, 17, 16), KCompositing::sourceOver, 1, true);
  EXPECT_EQ(rec.log(), QStringLiteral("image name=attach size=17x16 rect=3,4,17,16 from=0,0,17,16 alpha=1 flipped=respect op=sourceOver\n"));
  rec.clear();
  rec.drawImage(KImage(), QRectF(0, 0, 1, 1), QRectF(), KCompositing::sourceOver, 1, true);
  EXPECT_TRUE(rec.lines().isEmpty());  // a missing image draws nothing
}

TEST(KImage, SourceRectangleFollowsTheHandleSize) {
  // After setSize the image's own coordinates are in the new size: (0, 0, size) is still the whole.
  KImage img = topRed();
  img.setSize({4, 4});
  const QImage whole = drawInView({10, 10}, true, [&](KCanvas& k) {
    k.drawImage(img, QRectF(0, 0, 10, 10), QRectF(0, 0, 4, 4), KCompositing::sourceOver, 1, true);
  });
  EXPECT_TRUE(uprightIn(whole));
}
