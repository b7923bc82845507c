// Scroll-bar marks from a find pass: where each lands in the track, the ends kept inside, marks
// that would overlap dropped, and what is drawn.
#include "ui/reader/ScrollbarMarksView.h"

#include "platform/ui/RecordingCanvas.h"

#include <gtest/gtest.h>

using namespace skylark;

TEST(ScrollbarMarksView, PlacesTenMarksAndDropsOverlaps) {
  QList<double> ten;
  for (int i = 0; i < 10; ++i) ten << i / 10.0;
  const auto marks = ScrollbarMarksView::positions(ten, 11, 400);
  ASSERT_EQ(marks.size(), 10);
  EXPECT_EQ(marks.first(), QRectF(0, 1, 11, 2));  // the top kept inside
  EXPECT_EQ(marks[5], QRectF(0, 199, 11, 2));
  // Closer than 2 points: one mark; the bottom kept inside.
  const auto close = ScrollbarMarksView::positions({0.5, 0.5001, 0.502, 1.0}, 11, 400);
  ASSERT_EQ(close.size(), 2);
  EXPECT_EQ(close.last(), QRectF(0, 396, 11, 2));
  EXPECT_TRUE(ScrollbarMarksView::positions(ten, 11, 0).isEmpty());

  ScrollbarMarksView view(QRectF(789, 0, 11, 400), ten);
  RecordingCanvas canvas;
  view.drawRect(canvas, QRectF(0, 0, 11, 400));
  EXPECT_EQ(canvas.log().count(QStringLiteral("fill rect=")), 10) << canvas.log().toStdString();
}
