// The image helpers: averages with the brightness lift and the pixel cap, the digest, the
// plus-darker multiply, the round and rotated copies and the tints.
#include <gtest/gtest.h>

#include "platform/ui/KColor.h"
#include "platform/ui/KImage.h"
#include "ui/appearance/QuillImage.h"

namespace skylark {
namespace {

QImage filled(QSize size, QColor c) {
  QImage img(size, QImage::Format_ARGB32);
  img.fill(c);
  return img;
}

TEST(QuillImage, AccountColourLiftsDarkPictures) {
  struct Case {
    float brightness;
    double expected;
  } cases[] = {{0.3f, 0.8}, {0.5f, 0.5}, {0.9f, 0.9}};
  for (const Case& c : cases) {
    // A two-tone picture whose mean brightness is the case's (hue 0.6, saturation 0.5).
    QImage img(10, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x)
        img.setPixelColor(x, y, KColor::deviceHSB(0.6f, 0.5f, c.brightness + (x % 2 ? 0.1f : -0.1f), 1));
    const QColor avg = quill::GetAverageHSBColorTolm(img).toHsv();
    EXPECT_NEAR(avg.valueF(), c.expected, 0.01) << c.brightness;
    EXPECT_NEAR(avg.hsvHueF(), 0.6, 0.01);
  }
}

// Columns 0 to 532 whole and 200 pixels of column 533 make the 320,000 counted pixels.
TEST(QuillImage, AccountColourCountsTheFirst320000PixelsColumnByColumn) {
  QImage img = filled(QSize(800, 600), KColor::deviceHSB(0, 0, 0.6f, 1));  // grey, brightness 0.6
  for (int y = 0; y < 600; ++y)
    for (int x = 533; x < 800; ++x)
      if (x > 533 || y >= 200) img.setPixelColor(x, y, KColor::deviceHSB(0, 0, 0.9f, 1));
  EXPECT_NEAR(quill::GetAverageHSBColorTolm(img).toHsv().valueF(), 0.6, 0.005);
  img.setPixelColor(533, 199, KColor::deviceHSB(0, 0, 1.0f, 1));  // the last counted pixel
  EXPECT_GT(quill::GetAverageHSBColorTolm(img).toHsv().valueF(), 0.6);
  // Fully transparent pixels are skipped; a picture of nothing else has no colour.
  EXPECT_EQ(quill::GetAverageHSBColorTolm(filled(QSize(4, 4), Qt::transparent)).alpha(), 0);
}

TEST(QuillImage, PlainAverages) {
  QImage img(2, 1, QImage::Format_ARGB32);
  img.setPixel(0, 0, qRgb(0, 100, 200));
  img.setPixel(1, 0, qRgb(100, 200, 0));
  EXPECT_EQ(quill::GetAverageColor(img), QColor(50, 150, 100));
  const QList<QColor> three = quill::GetArrayOfAverageColor(img);
  ASSERT_EQ(three.size(), 3);
  EXPECT_NEAR(three[0].alphaF(), 0.2, 0.01);
  EXPECT_NEAR(three[1].alphaF(), 0.8, 0.01);
  EXPECT_EQ(three[2].alpha(), 255);
}

TEST(QuillImage, DigestIsStableAndFollowsThePixels) {
  const QImage a = filled(QSize(8, 8), Qt::red), b = filled(QSize(8, 8), Qt::red), c = filled(QSize(8, 8), Qt::blue);
  EXPECT_EQ(quill::md5(a).size(), 32);
  EXPECT_EQ(quill::md5(a), quill::md5(b));
  EXPECT_NE(quill::md5(a), quill::md5(c));
}

TEST(QuillImage, MultiplyDarkensWithPlusDarker) {
  QImage base = filled(QSize(4, 4), QColor(200, 200, 200)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage over = filled(QSize(4, 4), QColor(100, 150, 255));
  quill::Multiply(base, over);
  // Over an opaque destination: d - (1 - s) per channel.
  EXPECT_EQ(QColor(base.pixel(1, 1)), QColor(45, 95, 200));
}

TEST(QuillImage, CopiesAndTints) {
  const QImage square = filled(QSize(100, 100), QColor(0, 128, 255));
  // A 100-px picture scaled to 32 with radius 16 is round: corners clear, centre filled.
  KImage picture(square);
  KImage round = picture.scaledCopy(QSizeF(32, 32), 1, true, 16, true);
  EXPECT_TRUE(picture.isFlipped());  // the scaler sets the source's flag
  const QImage& px = round.pixels();
  EXPECT_EQ(qAlpha(px.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(px.pixel(px.width() / 2, px.height() / 2)), 255);
  EXPECT_TRUE(picture.cropped(QRectF(0, 0, 0, 10), 1).pixels().cacheKey() == picture.pixels().cacheKey());

  const QImage dimmed = quill::dimmedImage(square, 0.5, QSizeF(40, 40));
  EXPECT_EQ(qAlpha(dimmed.pixel(0, 0)), 0);
  EXPECT_NEAR(qAlpha(dimmed.pixel(20, 20)), 128, 2);

  const QImage rotated = quill::imageRotatedByDegrees(filled(QSize(40, 20), Qt::red), 90);
  EXPECT_EQ(rotated.size(), QSize(20, 40));

  QImage half = filled(QSize(4, 4), Qt::transparent);
  half.setPixel(0, 0, qRgba(255, 255, 255, 255));
  const QImage toned = quill::imageTintedWithColor(half, QColor(255, 0, 0));
  EXPECT_EQ(qAlpha(toned.pixel(1, 1)), 0);  // transparent stays transparent
  EXPECT_EQ(qRed(toned.pixel(0, 0)), 191);
  EXPECT_EQ(qGreen(toned.pixel(0, 0)), 0);
  EXPECT_EQ(quill::imageTintedWithColor(half, QColor()).cacheKey(), half.cacheKey());
  const KImage tinted = KImage(half).tinted(QColor());
  EXPECT_EQ(QColor(tinted.pixels().pixel(0, 0)), QColor(255, 255, 255));
}

}  // namespace
}  // namespace skylark
