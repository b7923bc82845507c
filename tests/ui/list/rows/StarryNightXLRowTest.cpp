// The two-line Starry Night XL row: its two columns with and without pictures and in the All
// Accounts scope, the sender's cap, the folder chips before the excerpt, the send progress, every
// state as a recorded log, and eight rows as a golden.
#include <gtest/gtest.h>

#include "ui/list/rows/StarryNightXLTheme.h"
#include "ThemeRowTestSupport.h"

namespace skylark {
namespace {

using rowtest::plainRow;
using themetest::themeRow;

// Picks the theme where the helpers go through rows::layoutRow, as stateLog does. The layout tests
// call layoutStarryNightXL directly, so they don't depend on this number to reach it.
constexpr qint64 kTheme = 8;

RowContext bare() { return themetest::bareContext(kTheme); }

TEST(StarryNightXLLayout, ColumnsAndButtons) {
  // The right column starts at 170. The subject keeps 15 points free at the row's end (170 + 215 =
  // 385), the excerpt 13.
  RowLayout l = rows::layoutStarryNightXL(plainRow(), bare(), {400, 50});
  EXPECT_EQ(l.find(RowPart::stateWord)->frame, QRectF(33, 6, 400, 20));
  EXPECT_EQ(l.find(RowPart::sender)->frame, QRectF(33, 8, 110, 20));
  EXPECT_EQ(l.find(RowPart::date)->frame, QRectF(33, 26, 140, 20));
  EXPECT_EQ(l.find(RowPart::subject)->frame, QRectF(170, 8, 215, 20));
  EXPECT_EQ(l.find(RowPart::excerpt)->frame, QRectF(170, 25, 217, 20));
  EXPECT_EQ(l.buttons.unread->x(), 14);
  EXPECT_EQ(l.buttons.flag->topLeft(), QPointF(384, 33));
  EXPECT_EQ(*l.buttons.important, QRectF(156, 28, 12, 12));
  EXPECT_EQ(*l.buttons.star, QRectF(11, 10, 18, 18));

  RowContext pictures = bare();
  pictures.showImages = true;
  // The subject starts 50 further right but still ends at 385, so it pays for the pictures with
  // its own width: 215 - 50 = 165.
  l = rows::layoutStarryNightXL(plainRow(), pictures, {400, 50});
  EXPECT_EQ(l.find(RowPart::sender)->frame.width(), 140);
  EXPECT_EQ(l.find(RowPart::providerPicture)->frame, QRectF(36, 5, 20, 20));
  EXPECT_EQ(l.find(RowPart::avatar)->frame, QRectF(39, 11, 30, 30));
  EXPECT_EQ(l.find(RowPart::subject)->frame, QRectF(220, 8, 165, 20));

  // The unified inbox: the left column moves 30 right, the right column stays.
  pictures.profileImages = pictures.allInbox = true;
  l = rows::layoutStarryNightXL(plainRow(), pictures, {400, 50});
  // The sender gives up the 30 points its column moved, 140 - 30 = 110, and so still ends at 110 +
  // 110 = 220, where the subject begins.
  EXPECT_EQ(l.find(RowPart::sender)->frame, QRectF(110, 8, 110, 20));
  EXPECT_EQ(l.buttons.unread->x(), 44);
  EXPECT_EQ(l.buttons.star->topLeft(), QPointF(41, 10));
  EXPECT_EQ(l.find(RowPart::accountPicture)->frame, QRectF(15, 11, 18, 18));
  EXPECT_EQ(l.find(RowPart::avatar)->frame, QRectF(69, 11, 30, 30));
  EXPECT_EQ(l.find(RowPart::replyMark), nullptr);
  EXPECT_EQ(rows::layoutStarryNightXL(themeRow("replied"), pictures, {400, 50}).find(RowPart::replyMark)->frame,
            QRectF(14, 32, 12, 12));
  EXPECT_EQ(l.find(RowPart::subject)->frame.x(), 220);
  // No account picture in the local folders.
  for (qint64 code : {51, 52, 57}) {
    // allInbox and profileImages stay on from above, so the folder code alone must remove the
    // picture.
    pictures.folderCode = code;
    EXPECT_EQ(rows::layoutStarryNightXL(plainRow(), pictures, {400, 50}).find(RowPart::accountPicture), nullptr) << code;
  }
  // A narrow row gives the sender what is left.
  EXPECT_EQ(rows::layoutStarryNightXL(plainRow(), bare(), {100, 50}).find(RowPart::sender)->frame.width(), 100 - 33);
}

TEST(StarryNightXLLayout, BadgeHoverAndChips) {
  // The badge pointer points into l.items, so l must not be assigned again before the last check
  // that uses it.
  RowLayout l = rows::layoutStarryNightXL(themeRow("threaded"), bare(), {400, 50});
  const RowItem* badge = l.find(RowPart::badge);
  ASSERT_NE(badge, nullptr);
  const double T = badge->frame.width() - 2;
  // The left column shifts by whole points while the subject loses the exact T. With T = 14.6, B
  // is 24: the state word starts at 57, the sender is 86 wide and the subject 200.4.
  const int B = int(T + 10);
  EXPECT_EQ(badge->frame.topLeft(), QPointF(36, 27));
  EXPECT_EQ(l.find(RowPart::stateWord)->frame.x(), 33 + B);
  EXPECT_EQ(l.find(RowPart::date)->frame.x(), 33 + B);
  EXPECT_EQ(l.find(RowPart::sender)->frame.width(), 110 - B);
  EXPECT_EQ(l.find(RowPart::subject)->frame.width(), 215 - T);

  RowContext hover = bare();
  hover.menuVisible = true;
  EXPECT_EQ(rows::layoutStarryNightXL(plainRow(), hover, {400, 50}).find(RowPart::subject)->frame.width(), 215 - 70);
  // A local draft keeps its full subject under the same hover.
  EXPECT_EQ(rows::layoutStarryNightXL(themeRow("localDraft"), hover, {400, 50}).find(RowPart::subject)->frame.width(), 215);

  // Two chips, the excerpt after them; twelve folders draw eleven chips.
  RowContent two = plainRow();
  two.otherFolders = {themetest::folder("Work", QColor(230, 120, 40)), themetest::folder("Home", QColor(40, 120, 230))};
  l = rows::layoutStarryNightXL(two, bare(), {400, 50});
  std::vector<const RowItem*> chips;
  for (const RowItem& item : l.items)
    if (item.part == RowPart::chip) chips.push_back(&item);
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[0]->frame.x(), 171);
  // The pointer difference gives the first chip's index, and the item right after it must be the
  // one framed around its text. N is measured because it depends on the font. With N = 30.6 the
  // second chip starts at trunc(210.6) + 1 = 211.
  const double N = l.items[std::size_t(chips[0] - l.items.data()) + 1].frame.width() - 4;  // less the insets
  EXPECT_EQ(chips[1]->frame.x(), std::trunc(170 + N + 10) + 1);
  EXPECT_GT(l.find(RowPart::excerpt)->frame.x(), chips[1]->frame.right());
  RowContent twelve = plainRow();
  for (int i = 0; i < 12; ++i) twelve.foldersInOrder.push_back(themetest::folder("F", QColor(60, 170, 90)));
  RowContext extended = bare();
  extended.extendedLayout = true;
  int count = 0;
  // Naming the items member directly in the loop keeps the temporary layout alive until the loop
  // ends.
  for (const RowItem& item : rows::layoutStarryNightXL(twelve, extended, {400, 50}).items) count += item.part == RowPart::chip;
  EXPECT_EQ(count, 11);
  count = 0;
  // The same twelve folders sit in foldersInOrder only. Without the extended layout that list is
  // not drawn, and otherFolders is empty.
  for (const RowItem& item : rows::layoutStarryNightXL(twelve, bare(), {400, 50}).items) count += item.part == RowPart::chip;
  EXPECT_EQ(count, 0);  // outside the overview folders only the other folders get chips
}

TEST(StarryNightXLLayout, SendProgress) {
  RowContent sending = themeRow("sending");
  sending.sendingProgress = 1;
  RowLayout l = rows::layoutStarryNightXL(sending, bare(), {400, 50});
  // The track is the row less 170 on the left and 78 on the right: 400 - 248 = 152. At width 200
  // that would be -48, so the track is held at 1 and the bar is dropped.
  EXPECT_EQ(l.find(RowPart::sendTrack)->frame, QRectF(170, 34, 152, 5));
  EXPECT_EQ(l.find(RowPart::sendBar), nullptr);
  EXPECT_EQ(l.find(RowPart::excerpt), nullptr);
  EXPECT_EQ(l.find(RowPart::subject)->frame.width(), 215 - 140);
  EXPECT_EQ(l.find(RowPart::sendWord)->frame, QRectF(280, 6, 100, 30));
  EXPECT_EQ(l.find(RowPart::sendWord)->text, "Sending");
  sending.sendingProgress = 2;
  // 152 * 2 / 100 is 3.04, drawn as 3 whole points.
  EXPECT_EQ(rows::layoutStarryNightXL(sending, bare(), {400, 50}).find(RowPart::sendBar)->frame.width(), 3);
  EXPECT_EQ(rows::layoutStarryNightXL(sending, bare(), {200, 50}).find(RowPart::sendTrack)->frame.width(), 1);
  EXPECT_EQ(rows::layoutStarryNightXL(sending, bare(), {200, 50}).find(RowPart::sendBar), nullptr);
  RowContent offline = plainRow();
  offline.sendingStatus = 16;
  l = rows::layoutStarryNightXL(offline, bare(), {400, 50});
  EXPECT_EQ(l.find(RowPart::sendWord)->text, "Queued");
  EXPECT_EQ(l.find(RowPart::sendWord)->color, Colors::sharedColors().excerptColor());
}

TEST(StarryNightXLRow, EveryStateDraws) {
  // The base context here is the default one, not bare(), so the log follows RowContext's own
  // picture settings.
  testing::expectRecording(themetest::stateLog(kTheme, {400, 50}), QStringLiteral("tests/data/ui/starry_night_xl_rows.log"));
}

TEST(StarryNightXLRow, Golden) {
  // Eight rows of 50 make the window 400 high, so the whole list fits in the image.
  testing::expectGolden(themetest::eightRows(kTheme, 480, [](const RowContent&) { return 50.0; }),
                        QStringLiteral("tests/data/golden/ui/rows_starry_night_xl.png"));
}

}  // namespace
}  // namespace skylark
