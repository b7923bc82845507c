// The paint path's pictures: memory only, bounded, per theme, and renewed when a picture changes.
#include "contacts/pictures/PictureCache.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

QImage filled(QColor c) {
  QImage i(8, 8, QImage::Format_ARGB32);
  i.fill(c);
  return i;
}

struct CacheFixture {
  int prepared = 0;
  PictureCache cache{filled(Qt::gray), [this](quint64 key, qint64 theme) {
                       ++prepared;
                       return filled(QColor::fromRgb(int(key % 200), int(theme * 40), 10));
                     }};
};

TEST(PictureCache, APaintWithoutAStoredPictureGetsTheDefaultAndPreparesNothing) {
  CacheFixture f;
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(f.cache.picture(PictureIndex::keyOfMail(QStringLiteral("x%1@example.org").arg(i % 10)), 0).pixelColor(0, 0), QColor(Qt::gray));
  EXPECT_EQ(f.prepared, 0);
  // Each key missed is reported once, for one search.
  EXPECT_EQ(f.cache.takeMisses().size(), 10);
  EXPECT_TRUE(f.cache.takeMisses().isEmpty());
}

TEST(PictureCache, StoredPicturesArePreparedOncePerThemeAndBounded) {
  CacheFixture f;
  PictureIndex index;
  for (quint64 k = 1; k <= 600; ++k) index.insert(k);
  f.cache.setIndex(index);
  const QImage first = f.cache.picture(1, 0);
  EXPECT_EQ(f.prepared, 1);
  EXPECT_EQ(f.cache.picture(1, 0).cacheKey(), first.cacheKey()) << "a hit prepared again";
  EXPECT_EQ(f.prepared, 1);
  EXPECT_NE(f.cache.picture(1, 1).pixelColor(0, 0), first.pixelColor(0, 0)) << "two themes share a picture";
  EXPECT_EQ(f.prepared, 2);
  for (quint64 k = 2; k <= 600; ++k) f.cache.picture(k, 0);
  EXPECT_EQ(f.cache.size(), PictureCache::kCapacity);
  // The least recently painted went: key 1 in theme 0 is prepared again, the newest is not.
  const int before = f.prepared;
  f.cache.picture(600, 0);
  EXPECT_EQ(f.prepared, before);
  f.cache.picture(1, 0);
  EXPECT_EQ(f.prepared, before + 1);
}

TEST(PictureCache, AChangedPictureIsPreparedAgainAndMovesTheRevision) {
  CacheFixture f;
  PictureIndex index;
  index.insert(PictureIndex::keyOfMail(QStringLiteral("greta@example.org")));
  f.cache.setIndex(index);
  const quint64 greta = PictureIndex::keyOfMail(QStringLiteral(" Greta@Example.org "));
  f.cache.picture(greta, 0);
  f.cache.picture(greta, 1);
  const quint64 revision = f.cache.revision();
  f.cache.evict(greta);
  EXPECT_GT(f.cache.revision(), revision);
  EXPECT_EQ(f.cache.size(), 0);
  f.cache.picture(greta, 0);
  EXPECT_EQ(f.prepared, 3);
  // Sender ids and mail hashes never meet.
  EXPECT_NE(PictureIndex::keyOfSender(5), PictureIndex::keyOfMail(QStringLiteral("5")));
}

}  // namespace
}  // namespace skylark
