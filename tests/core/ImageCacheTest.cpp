// The image cache, headless: keys, sizes, tints and the out-of-range flag.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/ImageCache.h"

namespace skylark {
namespace {

// The colour of the most opaque pixel: the flag's body.
QColor bodyColor(const QImage& image) {
  // The comparison is strict and starts from transparent, so a fully transparent image gives back
  // transparent, and among equally opaque pixels the first in row order wins.
  QColor best(Qt::transparent);
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x)
      if (argb.pixelColor(x, y).alpha() > best.alpha()) best = argb.pixelColor(x, y);
  return best;
}

class ImageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { cache_.Initialize(); }
  ImageCache cache_;
};

// Keys 2 to 13 each have a picture of 16 by 16 logical pixels; 1 and 14 are the nearest keys
// outside and give a null image.
TEST_F(ImageCacheTest, MenuImagesUnderTheirKeysOnly) {
  for (qint64 key = 2; key <= 13; ++key) {
    const QImage image = cache_.imageForKey(key);
    ASSERT_FALSE(image.isNull()) << key;
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(16, 16)) << key;
  }
  for (qint64 key : {0, 1, 14, -1, 100}) EXPECT_TRUE(cache_.imageForKey(key).isNull()) << key;
  // cacheKey() tells image data apart while == compares the pixels, so 12 and 13 must be equal yet
  // not share one buffer.
  EXPECT_NE(cache_.imageForKey(12).cacheKey(), cache_.imageForKey(13).cacheKey()) << "two separate copies";
  EXPECT_EQ(cache_.imageForKey(12), cache_.imageForKey(13)) << "of the same picture";
  EXPECT_NE(cache_.imageForKey(7), cache_.imageForKey(8)) << "spam and trash differ";
}

TEST_F(ImageCacheTest, FlagsAreTintedByIndex) {
  ASSERT_EQ(cache_.flagsImages().size(), 7);
  // Hues are in degrees, with 2 allowed for rounding. Index 0 is checked on its own below, since a
  // grey has no meaningful hue.
  const struct { qint64 index; int hue; } hued[] = {{1, 0}, {2, 40}, {3, 30}, {4, 270}, {5, 230}, {6, 110}};
  for (const auto& c : hued) {
    const QColor color = bodyColor(cache_.imageForflag(c.index));
    EXPECT_NEAR(color.hsvHue(), c.hue, 2) << c.index;
    EXPECT_GT(color.hsvSaturation(), 100) << c.index;
  }
  const QColor none = bodyColor(cache_.imageForflag(0));
  EXPECT_LT(none.hsvSaturation(), 5) << "grey";
  EXPECT_NEAR(none.value(), 170, 3);
  for (const QImage& image : cache_.flagsImages()) EXPECT_EQ(image.deviceIndependentSize(), QSizeF(16, 16));
}

TEST_F(ImageCacheTest, OutOfRangeFlagGivesTheNoneImage) {
  const QImage none = cache_.imageForflag(0);
  // Flags run from 0 to 6, so 7 is the first index past the end; the 64-bit maximum checks that a
  // huge index is not cut down to a valid one.
  for (qint64 index : {qint64(-1), qint64(7), qint64(42), std::numeric_limits<qint64>::max()}) {
    EXPECT_EQ(cache_.imageForflag(index), none) << index;
  }
  // Unlike imageForflag(7), which falls back to the none image, createImageForFlag(7) returns the
  // flag in its black drawing colour. The mask leaves alpha out of the comparison.
  const QColor untinted = bodyColor(cache_.createImageForFlag(7));
  EXPECT_EQ(untinted.rgb() & 0xffffff, 0u) << "the flag as drawn, not tinted";
}

TEST(ImageCacheEmptyTest, BeforeInitializeAndWithMissingImages) {
  ImageCache fresh;
  EXPECT_TRUE(fresh.imageForKey(2).isNull());
  EXPECT_TRUE(fresh.imageForflag(0).isNull());
  QTemporaryDir empty;
  // A directory without pictures leaves both collections empty, and lookups then still answer with
  // a null image.
  fresh.Initialize(empty.path());
  EXPECT_TRUE(fresh.dict().isEmpty());
  EXPECT_TRUE(fresh.flagsImages().isEmpty());
  EXPECT_TRUE(fresh.imageForflag(3).isNull());
}

TEST(ImageCacheSharedTest, ClassFormReadsTheSharedCache) {
  ImageCache::sharedImageCache().Initialize();
  EXPECT_EQ(ImageCache::ImageForKey(2), ImageCache::sharedImageCache().imageForKey(2));
  EXPECT_FALSE(ImageCache::ImageForKey(2).isNull());
}

}  // namespace
}  // namespace skylark
