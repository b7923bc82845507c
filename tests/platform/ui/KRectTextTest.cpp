// Rectangle text in both directions, and texts that are not quite one.
#include "platform/ui/KRectText.h"

#include <gtest/gtest.h>

using namespace skylark;

TEST(KRectText, WritesAndReadsTheBracedForm) {
  EXPECT_EQ(StringFromRect(QRectF(0, 0, 210, 700)), QStringLiteral("{{0, 0}, {210, 700}}"));
  // Large values must be written in plain digits, 1000000 and not 1e+06.
  EXPECT_EQ(StringFromRect(QRectF(-1.5, 2.25, 0.5, 1e6)), QStringLiteral("{{-1.5, 2.25}, {0.5, 1000000}}"));
  for (const QRectF& r : {QRectF(0, 0, 210, 700), QRectF(-1.5, 2.25, 0.5, 1e6), QRectF()})
    EXPECT_EQ(RectFromString(StringFromRect(r)), r);
}

TEST(KRectText, ReadsWhatIsThereAndZeroForTheRest) {
  struct Case {
    const char* text;
    QRectF rect;
  } cases[] = {
      {"", QRectF()},
      {"garbage", QRectF()},
      {"{{1, 2}, {3, 4}}", QRectF(1, 2, 3, 4)},
      {"{{1,2},{3,4}}", QRectF(1, 2, 3, 4)},
      {"{{1, 2}, {3", QRectF(1, 2, 3, 0)},
      {"{{-5, .5}, {1e2, 4}} trailing 9", QRectF(-5, 0.5, 100, 4)},
      {"{{nan, inf}, {3, 4}}", QRectF(3, 4, 0, 0)},
  };
  // Numbers fill x, y, width and height in the order found, and missing ones stay 0. Since nan and
  // inf are skipped, 3 and 4 move up to x and y; after four numbers the rest, such as the trailing
  // 9, is ignored.
  for (const Case& c : cases) EXPECT_EQ(RectFromString(QString::fromLatin1(c.text)), c.rect) << c.text;
}
