// The rows' prepared pictures: a hit prepares nothing, and many senders never grow the cache past
// its bound.
#include "ui/list/rows/IconProxy.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

TEST(IconProxy, PreparedPicturesAreKeptUpToTheBound) {
  IconProxy proxy;
  int blocks = 0;
  const IconProxy::Block prepare = [&blocks](const KImage& picture) {
    ++blocks;
    return picture;
  };
  proxy.GetIconForMessageCached(QStringLiteral("first@example.org"), 0, prepare);
  proxy.GetIconForMessageCached(QStringLiteral("first@example.org"), 0, prepare);
  EXPECT_EQ(blocks, 1) << "a hit prepared the picture again";
  proxy.GetIconForMessageCached(QStringLiteral("first@example.org"), 1, prepare);
  EXPECT_EQ(blocks, 2) << "another theme's picture was taken for this one";
  proxy.GetIconForMessageCached(QStringLiteral("first@example.org"), 0, prepare);
  EXPECT_EQ(blocks, 2) << "asking in turn prepared the picture again";
  for (int i = 0; i < 2000; ++i) proxy.GetIconForMessageCached(QStringLiteral("sender%1@example.org").arg(i), i % 2, prepare);
  EXPECT_EQ(proxy.size(), IconProxy::kCapacity);
  // The least recently asked for went first; the newest is still there.
  const int before = blocks;
  proxy.GetIconForMessageCached(QStringLiteral("sender1999@example.org"), 1, prepare);
  EXPECT_EQ(blocks, before);
  proxy.GetIconForMessageCached(QStringLiteral("first@example.org"), 0, prepare);
  EXPECT_EQ(blocks, before + 1);
  proxy.clear();
  proxy.GetIconForMessageCached(QStringLiteral("first@example.org"), 0, prepare);
  EXPECT_EQ(blocks, before + 2) << "the last answer outlived a clear";
}

// Each list's prepared pictures are its own: a picture one of them keeps is never handed out by
// another, and rows drawn without any get the default, prepared each time and kept nowhere.
TEST(IconProxy, EachListsPreparedPicturesAreItsOwn) {
  IconProxy first, second;
  QImage red(40, 40, QImage::Format_ARGB32);
  red.fill(Qt::red);
  first.setStoredPictures([red](const QString& address) { return address == QLatin1String("red@example.org") ? red : QImage(); });
  int blocks = 0;
  const IconProxy::Block prepare = [&blocks](const KImage& picture) {
    ++blocks;
    return picture;
  };
  const QString address = QStringLiteral("red@example.org");
  EXPECT_EQ(IconProxy::pictureIn(&first, address, 0, prepare).pixels().pixelColor(5, 5), QColor(Qt::red));
  EXPECT_EQ(IconProxy::pictureIn(&second, address, 0, prepare).pixels().pixelColor(5, 5),
            IconProxy::defaultPicture().pixels().pixelColor(5, 5));
  EXPECT_EQ(first.size(), 1);
  EXPECT_EQ(second.size(), 1);
  blocks = 0;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(IconProxy::pictureIn(nullptr, address, 0, prepare).pixels().pixelColor(5, 5),
              IconProxy::defaultPicture().pixels().pixelColor(5, 5));
  EXPECT_EQ(blocks, 3) << "rows without prepared pictures kept one somewhere";
  EXPECT_EQ(IconProxy::revisionIn(nullptr, address), 0u);
  first.forget(address);
  EXPECT_NE(first.revisionOf(address), second.revisionOf(address)) << "forgetting in one list moved the other's";
}

// A sender with a stored picture is drawn with it, in each theme; everyone else keeps the default,
// and a change of the stored pictures (a new port) prepares them again under a new revision.
TEST(IconProxy, AStoredPictureIsPreparedForItsSenderOnlyAndAChangeMovesTheRevision) {
  IconProxy proxy;
  QImage red(40, 40, QImage::Format_ARGB32_Premultiplied);
  red.fill(Qt::red);
  int asked = 0;
  proxy.setStoredPictures([&](const QString& address) {
    ++asked;
    return address == QStringLiteral("greta@example.org") ? red : QImage();
  });
  const IconProxy::Block keep = [](const KImage& picture) { return picture; };
  for (qint64 theme : {0, 3}) {
    const KImage greta = proxy.GetIconForMessageCached(QStringLiteral("greta@example.org"), theme, keep);
    EXPECT_EQ(greta.pixels().pixel(5, 5), QColor(Qt::red).rgb()) << theme;
    const KImage other = proxy.GetIconForMessageCached(QStringLiteral("otto@example.org"), theme, keep);
    EXPECT_EQ(other.pixels(), IconProxy::defaultPicture().pixels()) << theme;
  }
  const int before = asked;
  proxy.GetIconForMessageCached(QStringLiteral("greta@example.org"), 0, keep);
  EXPECT_EQ(asked, before) << "a prepared picture asked the store again";

  const quint64 revision = proxy.revision();
  proxy.setStoredPictures({});
  EXPECT_GT(proxy.revision(), revision);
  EXPECT_EQ(proxy.GetIconForMessageCached(QStringLiteral("greta@example.org"), 0, keep).pixels(),
            IconProxy::defaultPicture().pixels());
}

// One sender's picture changing drops only that sender's prepared pictures (in every theme, the
// address in any case) and moves only that sender's revision: the other rows keep their images.
TEST(IconProxy, ForgettingOneSenderMovesOnlyThatSendersRevision) {
  IconProxy proxy;
  int blocks = 0;
  const IconProxy::Block prepare = [&blocks](const KImage& picture) {
    ++blocks;
    return picture;
  };
  const QString greta = QStringLiteral("greta@example.org"), noah = QStringLiteral("noah@example.org");
  for (const qint64 theme : {0, 3}) {
    proxy.GetIconForMessageCached(greta, theme, prepare);
    proxy.GetIconForMessageCached(noah, theme, prepare);
  }
  const quint64 gretaBefore = proxy.revisionOf(greta), noahBefore = proxy.revisionOf(noah);
  proxy.forget(QStringLiteral("Greta@Example.org"));
  EXPECT_NE(proxy.revisionOf(greta), gretaBefore);
  EXPECT_EQ(proxy.revisionOf(noah), noahBefore) << "another sender's rows would be drawn again";
  EXPECT_EQ(proxy.size(), 2) << "only Greta's two prepared pictures go";
  blocks = 0;
  for (const qint64 theme : {0, 3}) {
    proxy.GetIconForMessageCached(greta, theme, prepare);
    proxy.GetIconForMessageCached(noah, theme, prepare);
  }
  EXPECT_EQ(blocks, 2) << "Greta's pictures are prepared again, Noah's taken as kept";
  // A second change moves her revision again; a clear() moves everyone's past all of them.
  const quint64 gretaOnce = proxy.revisionOf(greta);
  proxy.forget(greta);
  EXPECT_GT(proxy.revisionOf(greta), gretaOnce);
  const quint64 gretaTwice = proxy.revisionOf(greta);
  proxy.clear();
  EXPECT_GT(proxy.revisionOf(greta), gretaTwice);
  EXPECT_GT(proxy.revisionOf(noah), gretaTwice);
  EXPECT_EQ(proxy.size(), 0);
}

}  // namespace
}  // namespace skylark
