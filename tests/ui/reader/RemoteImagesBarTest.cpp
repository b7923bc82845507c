// The remote-images bar: each answer's map write and the row's reload, and its layout.
#include "ui/reader/RemoteImagesBar.h"

#include "ui/reader/LoadImagesStore.h"

#include <gtest/gtest.h>

using namespace skylark;

TEST(RemoteImagesBar, AnswersRecordForTheSenderAndReloadTheRow) {
  struct Case {
    void (RemoteImagesBar::*answer)();
    bool always;
    int temp;
  } const cases[] = {
      {&RemoteImagesBar::Once, false, 2},
      {&RemoteImagesBar::Always, true, 0},
      {&RemoteImagesBar::Cancel, false, 1},
  };
  for (const Case& c : cases) {
    LoadImagesStore store{QString()};
    int reloads = 0;
    RemoteImagesBar bar(QRectF(0, 0, 800, 40), &store, [&] { ++reloads; });
    ShownMessage m;
    m.senderAddress = QStringLiteral("News@Example.com");
    bar.PopulateLoadImages(m);
    (bar.*c.answer)();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(store.CanLoadImageForMail(QStringLiteral("news@example.com")), c.always);
    EXPECT_EQ(store.StatusOfLoadImageTempForMail(QStringLiteral("news@example.com")), c.temp);
  }
  // No sender address: nothing recorded, the row reloads all the same.
  LoadImagesStore store{QString()};
  int reloads = 0;
  RemoteImagesBar bar(QRectF(0, 0, 800, 40), &store, [&] { ++reloads; });
  bar.PopulateLoadImages(ShownMessage{});
  bar.once()->performClick();
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(store.StatusOfLoadImageTempForMail(QString()), 0);
}

TEST(RemoteImagesBar, AFileMessageIsNotOfferedAlwaysAndItsAnswersStayWithIt) {
  LoadImagesStore store{QString()};
  int reloads = 0;
  RemoteImagesBar bar(QRectF(0, 0, 800, 40), &store, [&] { ++reloads; });
  ShownMessage m;
  m.account = 1;
  m.row = (qint64(1) << 40) + 3;
  m.senderAddress = QStringLiteral("boss@example.com");
  m.fromFile = true;
  bar.PopulateLoadImages(m);
  EXPECT_TRUE(bar.always()->isHidden());
  // Two buttons from the right edge, the question over the room left.
  EXPECT_EQ(bar.cancel()->frame(), QRectF(666, 10, 100, 20));
  EXPECT_EQ(bar.once()->frame(), QRectF(556, 10, 100, 20));
  EXPECT_EQ(bar.field()->frame(), QRectF(20, 10, 502, 20));
  bar.Always();
  EXPECT_EQ(reloads, 0);
  EXPECT_FALSE(store.CanLoadImageForMail(QStringLiteral("boss@example.com")));
  bar.once()->performClick();
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(store.StatusOfLoadImageTempForMessage(m.account, m.row), 2);
  EXPECT_EQ(store.StatusOfLoadImageTempForMail(QStringLiteral("boss@example.com")), 0);
  bar.cancel()->performClick();
  EXPECT_EQ(store.StatusOfLoadImageTempForMessage(m.account, m.row), 1);
  // The same bar on a stored message offers Always again, laid out as before.
  ShownMessage stored = m;
  stored.fromFile = false;
  bar.PopulateLoadImages(stored);
  EXPECT_FALSE(bar.always()->isHidden());
  EXPECT_EQ(bar.once()->frame(), QRectF(446, 10, 100, 20));
}

TEST(RemoteImagesBar, LaysOutFromTheRightEdge) {
  RemoteImagesBar bar(QRectF(0, 0, 500, 40), nullptr, {});
  // Laid out at once: a bar made at its final width is never resized.
  EXPECT_EQ(bar.once()->frame(), QRectF(146, 10, 100, 20));
  EXPECT_EQ(bar.cancel()->frame(), QRectF(366, 10, 100, 20));
  EXPECT_EQ(bar.field()->frame(), QRectF(20, 10, 92, 20));
  bar.setFrameSize(QSizeF(800, 40));
  EXPECT_EQ(bar.cancel()->frame(), QRectF(666, 10, 100, 20));
  EXPECT_EQ(bar.always()->frame(), QRectF(556, 10, 100, 20));
  EXPECT_EQ(bar.once()->frame(), QRectF(446, 10, 100, 20));
  EXPECT_EQ(bar.field()->frame(), QRectF(20, 10, 392, 20));
  bar.setFrameSize(QSizeF(300, 40));
  EXPECT_EQ(bar.field()->frame().width(), 0);
  EXPECT_EQ(bar.once()->title(), QStringLiteral("Once"));
  EXPECT_EQ(bar.always()->toolTip(), QStringLiteral("Always"));
}
