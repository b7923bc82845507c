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
  EXPECT_EQ(bar.cancel()->frame().right(), 800 - 14);
  EXPECT_EQ(bar.once()->frame().right(), bar.cancel()->frame().x() - 8);
  EXPECT_EQ(bar.field()->frame().right(), bar.once()->frame().x() - 8);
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
  EXPECT_EQ(bar.once()->frame().right(), bar.always()->frame().x() - 8);
}

// From a wide pane down to the narrowest: the buttons from the right edge, never over the
// question, and the question in whole words: on one line, wrapped onto two, or (too narrow for
// both in a row) on a line of its own above smaller buttons, shortened by words.
TEST(RemoteImagesBar, TheQuestionFitsByWordsAtEveryWidth) {
  RemoteImagesBar bar(QRectF(0, 0, 800, 40), nullptr, {});
  struct Case {
    double width;
    bool wrapped, stacked;
  };
  for (const Case& c : {Case{800, false, false}, Case{420, true, false}, Case{340, true, false}, Case{300, false, true}, Case{210, true, true}}) {
    SCOPED_TRACE(c.width);
    bar.setFrameSize(QSizeF(c.width, 40));
    EXPECT_EQ(bar.questionWrapped(), c.wrapped);
    EXPECT_EQ(bar.questionStacked(), c.stacked);
    EXPECT_EQ(bar.cancel()->frame().right(), c.width - 14);
    for (const RemoteImagesBar::Button* b : {bar.once(), bar.always(), bar.cancel()}) {
      EXPECT_FALSE(b->frame().intersects(bar.field()->frame())) << b->title().toStdString();
      EXPECT_GE(b->frame().x(), 0) << b->title().toStdString();
      EXPECT_LE(b->frame().bottom(), 40) << b->title().toStdString();
    }
    const QFontMetricsF metrics = (bar.questionWrapped() ? RemoteImagesBar::narrowFont() : RemoteImagesBar::wideFont()).metrics();
    ASSERT_FALSE(bar.questionLines().isEmpty());
    QString said;
    for (const QString& line : bar.questionLines()) {
      EXPECT_LE(metrics.horizontalAdvance(line), bar.field()->frame().width()) << line.toStdString();
      said += (said.isEmpty() ? QString() : QStringLiteral(" ")) + line;
    }
    if (said.endsWith(QChar(0x2026))) said.chop(1);
    EXPECT_TRUE(RemoteImagesBar::question().startsWith(said)) << said.toStdString();
    EXPECT_GE(said.split(u' ').size(), 2) << said.toStdString();
    if (!c.wrapped) {
      EXPECT_EQ(said, RemoteImagesBar::question());
    }
  }
  EXPECT_EQ(bar.once()->title(), QStringLiteral("Once"));
  EXPECT_EQ(bar.always()->toolTip(), QStringLiteral("Always"));
}

// The words: wrapped at a space, the last line shortened after a whole word.
TEST(RemoteImagesBar, FitQuestionWrapsAndShortensByWords) {
  const QFontMetricsF m = RemoteImagesBar::narrowFont().metrics();
  const QString q = RemoteImagesBar::question();
  EXPECT_EQ(RemoteImagesBar::fitQuestion(q, m, m, m.horizontalAdvance(q) + 1, 2), QStringList{q});
  const double half = m.horizontalAdvance(QStringLiteral("Load remote images")) + 1;
  EXPECT_EQ(RemoteImagesBar::fitQuestion(q, m, m, half, 2), (QStringList{QStringLiteral("Load remote images"), QStringLiteral("from this user?")}));
  const QStringList one = RemoteImagesBar::fitQuestion(q, m, m, half + m.horizontalAdvance(QStringLiteral("\u2026")), 1);
  EXPECT_EQ(one, QStringList{QStringLiteral("Load remote images\u2026")});
  EXPECT_TRUE(RemoteImagesBar::fitQuestion(q, m, m, 0, 2).isEmpty());
}
