// The find bar: the Find command by kind, typing into the field highlights in every message of
// the host, Return moves each one on, Escape and a new selection empty and hide it, the layout.
#include "ui/reader/FindBar.h"
#include "ui/reader/ReaderTestSupport.h"

#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/RecordingCanvas.h"
#include "platform/web/FindEngine.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace skylark;
using namespace skylark::testing;

namespace {

void postFind(qint64 kind) {
  KNotificationCenter::defaultCenter().post(Notification(QStringLiteral("webSearchShow"), std::make_shared<qint64>(kind)));
}

TEST(FindBar, FindCommandTypingReturnAndEscape) {
  TestPage one(QStringLiteral("<p>apple pie and apple tart</p>"), false);
  TestPage two(QStringLiteral("<p>an apple a day</p>"), false);
  ASSERT_TRUE(one.load());
  ASSERT_TRUE(two.load());
  FindEngine e1(one.page), e2(two.page);
  QList<qint64> asked;
  FindBar bar(QRectF(0, 0, 800, 36), [&](qint64 body) {
    asked << body;
    return QList<FindEngine*>{&e1, &e2};
  });
  bar.setBody(FindBar::ReadingPane);
  EXPECT_TRUE(bar.isHidden());
  postFind(FindBar::MessageWindow);
  EXPECT_TRUE(bar.isHidden());  // another kind's command
  postFind(FindBar::ReadingPane);
  EXPECT_FALSE(bar.isHidden());

  QTest::keyClicks(bar.search(), QStringLiteral("apple"));
  EXPECT_EQ(e1.queryText(), QStringLiteral("apple"));
  EXPECT_EQ(e2.queryText(), QStringLiteral("apple"));
  ASSERT_TRUE(waitFor([&] { return e1.passDone() && e2.passDone(); }));
  EXPECT_EQ(e1.matches(), 2);
  EXPECT_EQ(e2.matches(), 1);
  EXPECT_TRUE(asked.size() >= 5 && std::all_of(asked.begin(), asked.end(), [](qint64 b) { return b == FindBar::ReadingPane; }));

  QTest::keyClick(bar.search(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return e1.activeMatch() == 1 && e2.activeMatch() == 1; }));
  QTest::keyClick(bar.search(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return e1.activeMatch() == 2; }));
  settle(50);
  EXPECT_EQ(e2.activeMatch(), 1);  // one occurrence: wrapped round to itself

  // Escape empties and hides; the highlights stay until the next query.
  QTest::keyClick(bar.search(), Qt::Key_Escape);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_TRUE(bar.search()->text().isEmpty());
  EXPECT_EQ(e1.queryText(), QStringLiteral("apple"));

  // The Find command twice: open, then closed again without emptying the field.
  postFind(FindBar::ReadingPane);
  QTest::keyClicks(bar.search(), QStringLiteral("pie"));
  postFind(FindBar::ReadingPane);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(bar.search()->text(), QStringLiteral("pie"));
  postFind(FindBar::ReadingPane);
  KNotificationCenter::defaultCenter().post(Notification(QStringLiteral("selectedMessage")));
  EXPECT_TRUE(bar.isHidden());
  EXPECT_TRUE(bar.search()->text().isEmpty());
}

TEST(FindBar, LayoutAndPanel) {
  FindBar bar(QRectF(0, 0, 800, 36), {});
  EXPECT_EQ(bar.search()->geometry(), QRect(550, 6, 230, 24));
  bar.setFrameSize(QSizeF(1000, 36));
  EXPECT_EQ(bar.search()->geometry().x(), 740);
  bar.setBody(FindBar::MessageWindow);
  RecordingCanvas canvas;
  bar.drawRect(canvas, QRectF(0, 0, 1000, 36));
  const QString log = canvas.log();
  EXPECT_TRUE(log.contains(QStringLiteral("730.5"))) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("grad=")), 2) << log.toStdString();
}

}  // namespace
