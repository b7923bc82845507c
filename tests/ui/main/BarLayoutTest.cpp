// The window bar's layout against the pane widths, for every case of the settings, and the folder
// title's and the quick-filter bar's rules.
#include "ui/main/BarLayout.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

// Feeds pane edges and settings into the bar's layout functions and compares the frames, texts and
// flags they return, with no window or view built. Each table of cases runs under SCOPED_TRACE,
// which puts the case's name or width into a failure message. f1 and f2 are the left and right
// edges of the list column; buttons and title are placed from them, while the search field is
// measured from the bar's right end.
TEST(BarLayout, LeftGroupByThePaneSettings) {
  struct Case {
    const char* what;
    bool folders, accountBar, fullScreen;
    qint64 os;
    double f1;
    bool pickerShown;
    double picker, refresh, newMessage;
    bool black;
  };
  // With a folder column, f1 = 300 gives Refresh at 300 - 30 = 270 and New Message at 300 + 14 =
  // 314. With f1 = 0 those sums would give -30 and 14, so the other cases expect fixed places
  // instead.
  const Case cases[] = {
      {"no folder column, no account bar", false, false, false, 3, 0, true, 75, 106, 136, false},
      {"the same in full screen", false, false, true, 3, 0, true, 7, 38, 68, false},
      {"account bar only", false, true, false, 3, 0, false, 75, 88, 120, true},
      {"account bar only, oldest systems", false, true, false, 2, 0, false, 75, 75, 105, false},
      {"folder column shown", true, true, false, 3, 300, false, 75, 270, 314, false},
      {"folder column without account bar", true, false, false, 3, 222, false, 75, 192, 236, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BarLayoutInput in;
    in.useFolderView = c.folders;
    in.accountBar = c.accountBar;
    in.fullScreen = c.fullScreen;
    in.osVersion = c.os;
    in.f1 = c.f1;
    in.f2 = c.f1 + 400;
    in.width = 1200;
    const BarLayoutResult r = BarLayout(in);
    EXPECT_EQ(!r.pickerHidden, c.pickerShown);
    // The picker's frame is compared only when it shows; a hidden picker may have any frame.
    if (c.pickerShown) EXPECT_EQ(r.picker, QRectF(c.picker, 9, 20, 20));
    EXPECT_EQ(r.refresh, QRectF(c.refresh, 9, 20, 20));      // its own frame
    EXPECT_EQ(r.newMessage, QRectF(c.newMessage, 8, 20, 20));  // the Reply frame
    EXPECT_EQ(r.refreshBlack, c.black);
  }
}

TEST(BarLayout, RightGroupByTheReadingPane) {
  struct Case {
    const char* what;
    bool body;
    qint64 os;
    double reply, archive, trash, spam;
  };
  const double f2 = 700;
  // From f2 = 700, the shown reading pane leaves Reply at 666 over the list and starts the other
  // three at 722, past the edge. Without the pane all four lie left of the edge, 18 points further
  // on the oldest systems.
  const Case cases[] = {
      {"reading pane shown", true, 3, f2 - 34, f2 + 22, f2 + 54, f2 + 81},
      {"reading pane hidden", false, 3, f2 - 136, f2 - 101, f2 - 66, f2 - 37},
      {"hidden, oldest systems", false, 2, f2 - 154, f2 - 119, f2 - 84, f2 - 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BarLayoutInput in;
    in.useBodyView = c.body;
    in.osVersion = c.os;
    in.f1 = 300;
    in.f2 = f2;
    in.width = 1280;
    const BarLayoutResult r = BarLayout(in);
    EXPECT_EQ(r.reply, QRectF(c.reply, 8, 20, 20));
    EXPECT_EQ(r.archive, QRectF(c.archive, 8, 20, 20));
    EXPECT_EQ(r.trash, QRectF(c.trash, 8, 20, 20));
    EXPECT_EQ(r.spam, QRectF(c.spam, 8, 20, 20));
    EXPECT_EQ(r.searchHidden, !c.body);
    EXPECT_EQ(r.search, c.os > 2 ? QRectF(1280 - 290, 6, 270, 25) : QRectF(1280 - 290, 4, 250, 30));
  }
}

TEST(BarLayout, TitleIsCentredOverTheListColumnAndHidesNearTheButtons) {
  struct Case {
    const char* what;
    double width, f1, f2, newRight, replyLeft;
    QRectF frame;
  };
  // Centring gives (300 + 700) / 2 - 100 / 2 = 450, so the title spans 450 to 550. A Reply edge at
  // 553 leaves 3 points and fits; 552 leaves 2 and hides it, as does a New Message edge at 448. An
  // empty QRectF stands for a hidden title.
  const Case cases[] = {
      {"centred", 100, 300, 700, 334, 666, QRectF(450, 11, 100, 38)},
      {"fractions floored", 100.6, 300, 701, 334, 667, QRectF(450, 11, 100, 38)},
      {"3 points from Reply fits", 100, 300, 700, 334, 553, QRectF(450, 11, 100, 38)},
      {"exactly 2 points from Reply hides", 100, 300, 700, 334, 552, QRectF()},
      {"exactly 2 points from New Message hides", 100, 300, 700, 448, 666, QRectF()},
      {"within 2 points of New Message hides", 100, 300, 700, 449, 666, QRectF()},
      {"before the first layout", 100, 0, 0, 120, 40, QRectF()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BarTitleFrame(c.width, c.f1, c.f2, c.newRight, c.replyLeft), c.frame);
  }
  EXPECT_EQ(BarTitleText(QStringLiteral("Inbox"), 0, false), QStringLiteral("Inbox"));
  EXPECT_EQ(BarTitleText(QStringLiteral("Inbox"), 12, false), QStringLiteral("Inbox (12)"));
  EXPECT_EQ(BarTitleText(QStringLiteral("Old"), 3, true), QStringLiteral("[Hidden] - Old (3)"));
  EXPECT_EQ(BarTitleText(QStringLiteral("Old"), 0, true), QStringLiteral("[Hidden] - Old"));
}

TEST(BarLayout, FilterBarNeedsAWideEnoughColumn) {
  struct Case {
    double width;
    bool folders, body, shows;
  };
  // The least width is 250 with the folder column, 300 with only the reading pane and 460 with
  // neither.
  const Case cases[] = {
      {249, true, true, false}, {250, true, true, true},   {250, true, false, true},
      {299, false, true, false}, {300, false, true, true}, {459, false, false, false},
      {460, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(BarCanShowFilter(100, 100 + c.width, c.folders, c.body), c.shows);
  }
  // The bar is 140 wide and centred: (300 + 700) / 2 - 70 = 430. The flag puts it at y 0 in place
  // of the offset passed in.
  EXPECT_EQ(BarFilterFrame(300, 700, false, 8), QRectF(430, 8, 140, 38));
  EXPECT_EQ(BarFilterFrame(300, 700, true, 8), QRectF(430, 0, 140, 38));
  EXPECT_EQ(BarColumnLeft(78, QRectF(211, 0, 360, 500)), 289);
  // The right edge is the last point inside the pane: 78 + 211 + 360 - 1 = 648.
  EXPECT_EQ(BarColumnRight(78, QRectF(211, 0, 360, 500)), 648);
}

TEST(BarLayout, TheSearchFieldGivesWayToTheMessageButtonsOverANarrowReadingPane) {
  struct Case {
    const char* what;
    double f2, width;
    QRectF search;
    bool hidden;
  };
  // Mark As Spam ends at f2 + 101; the field ends at width − 20.
  const Case cases[] = {
      {"room to spare", 700, 1280, QRectF(990, 6, 270, 25), false},
      {"just room", 500, 903, QRectF(613, 6, 270, 25), false},
      {"narrowed", 589, 900, QRectF(702, 6, 178, 25), false},
      {"least width", 589, 802, QRectF(702, 6, 80, 25), false},
      {"too narrow", 589, 801, QRectF(702, 6, 79, 25), true},
  };
  // With f2 = 589 the buttons end at 690 and the field starts 12 points later, at 702. A width of
  // 802 leaves 802 - 20 - 702 = 80, still shown; 801 leaves 79, which hides it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BarLayoutInput in;
    in.useBodyView = true;
    in.f1 = 300;
    in.f2 = c.f2;
    in.width = c.width;
    const BarLayoutResult r = BarLayout(in);
    EXPECT_EQ(r.search, c.search);
    EXPECT_EQ(r.searchHidden, c.hidden);
  }
}

}  // namespace
}  // namespace skylark
