// The conversation badge's count in every theme: its digits' ink sits in the middle of the badge,
// as many pixels above as below, none cut at its top.
#include <gtest/gtest.h>

#include <QHash>
#include <QImage>

#include "platform/ui/QPainterCanvas.h"
#include "ThemeRowTestSupport.h"

namespace skylark {
namespace {

struct Ink {
  int badgeTop = -1, badgeBottom = -1;  // rows the badge's colour fills
  int top = -1, bottom = -1;            // rows of the badge holding the digits' ink, -1 when none
};

// The badge's colour is the commonest in the middle half of its width (away from rounded ends);
// a row belongs to the badge when a few of its pixels have that colour, and holds ink where a
// pixel of the middle half differs from it. The rows are looked for around the frame: a theme may draw it shifted.
Ink inkIn(const QImage& image, const QRect& around) {
  const int from = around.left() + around.width() / 4, to = around.right() - around.width() / 4;
  const int first = std::max(0, around.top() - 2), last = std::min(image.height() - 1, around.bottom() + 2);
  QHash<QRgb, int> seen;
  for (int y = around.top(); y <= around.bottom(); ++y)
    for (int x = from; x <= to; ++x) ++seen[image.pixel(x, y)];
  QRgb commonest = 0;
  for (auto it = seen.cbegin(); it != seen.cend(); ++it)
    if (it.value() > seen.value(commonest)) commonest = it.key();
  const QColor fill = QColor::fromRgb(commonest);
  Ink ink;
  const auto differs = [&](int x, int y) {
    const QColor p = image.pixelColor(x, y);
    return std::max({std::abs(p.red() - fill.red()), std::abs(p.green() - fill.green()), std::abs(p.blue() - fill.blue())});
  };
  for (int y = first; y <= last; ++y) {
    int same = 0;
    for (int x = around.left(); x <= around.right(); ++x) same += differs(x, y) < 8;
    if (same < 4) continue;
    if (ink.badgeTop < 0) ink.badgeTop = y;
    ink.badgeBottom = y;
    bool inked = false;
    for (int x = from; x <= to && !inked; ++x) inked = differs(x, y) >= 40;
    if (!inked) continue;
    if (ink.top < 0) ink.top = y;
    ink.bottom = y;
  }
  return ink;
}

TEST(BadgeDigits, TheCountIsCentredInItsBadgeInEveryTheme) {
  int checked = 0;
  for (qint64 theme = 0; theme <= 12; ++theme) {
    RowContext ctx = themetest::bareContext(theme);
    const RowContent content = themetest::themeRow(QStringLiteral("threaded"));
    const QSizeF size(420, 100);
    const RowLayout layout = rows::layoutRow(content, ctx, size);
    const RowItem* badge = layout.find(RowPart::badge);
    if (!badge || !layout.find(RowPart::badgeText)) continue;
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
      QPainterCanvas canvas(image, true);
      ASSERT_TRUE(rows::paintRow(canvas, layout, content, ctx, Colors::sharedColors())) << theme;
    }
    // The badge's pixels, about.
    const QRectF f = badge->frame;
    const QRect pixels(int(std::ceil(f.left())), int(std::ceil(f.top())), int(std::floor(f.right()) - std::ceil(f.left())),
                       int(std::floor(f.bottom()) - std::ceil(f.top())));
    const Ink ink = inkIn(image, pixels);
    ASSERT_GE(ink.top, 0) << "theme " << theme << ": no digits in the badge";
    const int above = ink.top - ink.badgeTop, below = ink.badgeBottom - ink.bottom;
    EXPECT_GE(above, 1) << "theme " << theme << ": the digits' tops are cut";
    EXPECT_LE(std::abs(above - below), 1) << "theme " << theme << ": " << above << " pixels above the digits, " << below
                                          << " below";
    ++checked;
  }
  EXPECT_GE(checked, 6) << "themes with a badge";
}

}  // namespace
}  // namespace skylark
