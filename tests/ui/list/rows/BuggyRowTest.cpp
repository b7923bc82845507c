// The Buggy row: its stack of folder tabs with the uids under the card, the marks and words it
// shows, a folder without a colour drawn grey without changing the folder, every state as a
// recorded log, and eight rows as a golden.
#include <gtest/gtest.h>

#include "ui/list/rows/BuggyTheme.h"
#include "ThemeRowTestSupport.h"

namespace skylark {
namespace {

using rowtest::plainRow;
using themetest::themeRow;

constexpr qint64 kTheme = 7;

RowContext bare() { return themetest::bareContext(kTheme); }

std::vector<const RowItem*> all(const RowLayout& l, RowPart part) {
  std::vector<const RowItem*> found;
  for (const RowItem& item : l.items)
    if (item.part == part) found.push_back(&item);
  return found;
}

TEST(BuggyLayout, TabsUnderTheCard) {
  // No folder: the back card lies under the card alone.
  RowLayout l = rows::layoutBuggy(plainRow(), bare(), {400, 100});
  EXPECT_EQ(l.find(RowPart::backing)->frame, QRectF(8, 4, 384, 92));
  EXPECT_TRUE(all(l, RowPart::tab).empty());

  // Three folders: tabs at 85, 100 and 115 from the top, the first folder lowest, with the uids.
  RowContent c = themeRow("folders");
  l = rows::layoutBuggy(c, bare(), {400, 145});
  const auto tabs = all(l, RowPart::tab);
  const auto labels = all(l, RowPart::tabLabel);
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[0]->frame, QRectF(8, 115, 383, 25));
  EXPECT_EQ(tabs[1]->frame.y(), 100);
  EXPECT_EQ(tabs[2]->frame.y(), 85);
  EXPECT_EQ(labels[0]->frame, QRectF(20.5, 126.5, 380, 15));
  EXPECT_EQ(labels[1]->frame.y(), 111.5);
  EXPECT_EQ(labels[2]->frame.y(), 96.5);
  EXPECT_EQ(labels[0]->text, "Work (41)");
  EXPECT_EQ(labels[2]->text, "Travel (-2)");  // a placeholder's uid, negative
  EXPECT_EQ(l.find(RowPart::backing)->frame.height(), 137);
  EXPECT_LT(l.find(RowPart::tab) - l.items.data(), l.find(RowPart::card) - l.items.data());

  // A folder without a colour yet is drawn light grey; the folder keeps having none.
  c.allFolders[1].color = QColor();
  l = rows::layoutBuggy(c, bare(), {400, 145});
  EXPECT_EQ(all(l, RowPart::tab)[1]->color, KColor::lightGray());
  EXPECT_FALSE(c.allFolders[1].color.isValid());
}

TEST(BuggyLayout, WordsMarksAndColumns) {
  // Sending: no word, the recipients, an invisible date (it is still laid out).
  RowContent sending = themeRow("sending");
  RowLayout l = rows::layoutBuggy(sending, bare(), {400, 100});
  EXPECT_EQ(l.find(RowPart::stateWord)->text, QString());
  EXPECT_EQ(l.find(RowPart::sender)->frame, QRectF(20, 8, 280, 30));
  EXPECT_EQ(l.find(RowPart::sender)->text, "To: Team <team@example.org>");
  EXPECT_NE(l.find(RowPart::date), nullptr);
  sending.isFolderDraft = true;
  EXPECT_EQ(rows::layoutBuggy(sending, bare(), {400, 100}).find(RowPart::stateWord)->text, "Draft");
  // A local draft: its word and its sender.
  RowContent local = themeRow("localDraft");
  l = rows::layoutBuggy(local, bare(), {400, 100});
  EXPECT_EQ(l.find(RowPart::stateWord)->text, "Local Draft");
  EXPECT_EQ(l.find(RowPart::sender)->text, local.sender);

  // An unread conversation: the unread mark, the badge 20 further left, the subject narrower.
  RowContent unread = themeRow("threaded");
  unread.isUnreadX = true;
  l = rows::layoutBuggy(unread, bare(), {400, 100});
  EXPECT_EQ(l.find(RowPart::unreadMark)->frame, QRectF(367, 33, 12, 12));
  const RowItem* badge = l.find(RowPart::badge);
  EXPECT_EQ(badge->frame.right(), 400 - 20 - 20);
  EXPECT_EQ(l.find(RowPart::subject)->frame, QRectF(20, 34, 400 - l.badgeAllowance - 20 - 20 - 15, 20));
  EXPECT_EQ(l.find(RowPart::subjectLight)->frame.y(), 35);

  // The important mark on every row while the preference is on; both marks share their place.
  RowContext important = bare();
  important.useImportant = true;
  RowContent nameless = themeRow("forwarded");
  nameless.sender.clear();
  l = rows::layoutBuggy(nameless, important, {400, 100});
  EXPECT_EQ(l.find(RowPart::importantMark)->frame, QRectF(21, 15, 12, 12));
  EXPECT_EQ(l.find(RowPart::replyMark)->frame, l.find(RowPart::forwardMark)->frame);

  // Pictures and the All Accounts scope.
  RowContext pictures = bare();
  pictures.showImages = pictures.profileImages = pictures.allInbox = pictures.useProfileColor = true;
  RowContent coloured = plainRow();
  coloured.accountColor = QColor(40, 120, 230);
  l = rows::layoutBuggy(coloured, pictures, {400, 100});
  EXPECT_EQ(l.find(RowPart::stateWord)->frame.x(), 65);
  EXPECT_EQ(l.find(RowPart::avatar)->frame, QRectF(20, 14, 38, 38));
  EXPECT_EQ(l.find(RowPart::accountPicture)->frame, QRectF(355, 54, 28, 28));
  EXPECT_EQ(l.find(RowPart::excerpt)->frame, QRectF(20, 55, 330, 40));
  EXPECT_EQ(l.find(RowPart::accountBar)->frame, QRectF(396, 0, 4, 100));
  pictures.allInbox = false;
  EXPECT_EQ(rows::layoutBuggy(coloured, pictures, {400, 100}).find(RowPart::accountBar), nullptr);

  // The hover menu hides the date but the star still moves beside it.
  RowContext hover = bare();
  hover.menuVisible = true;
  l = rows::layoutBuggy(plainRow(), hover, {400, 100});
  EXPECT_EQ(l.find(RowPart::date), nullptr);
  EXPECT_EQ(*l.buttons.star, rows::layoutBuggy(plainRow(), bare(), {400, 100}).buttons.star.value());
  EXPECT_FALSE(rows::layoutRow(plainRow(), bare(), {400, 100}).buttons.db);  // the table moves no button
}

TEST(BuggyRow, SelectionDoesNotShow) {
  RowContext selected = bare();
  selected.selected = selected.focused = true;
  QString logs[2];
  int i = 0;
  for (const RowContext& ctx : {bare(), selected}) {
    RecordingCanvas canvas;
    rows::paintRow(canvas, rows::layoutRow(plainRow(), ctx, {400, 100}), plainRow(), ctx, Colors::sharedColors());
    logs[i++] = canvas.log();
  }
  EXPECT_EQ(logs[0], logs[1]);
}

TEST(BuggyRow, EveryStateDraws) {
  testing::expectRecording(themetest::stateLog(kTheme, {400, 145}), QStringLiteral("tests/data/ui/buggy_rows.log"));
}

TEST(BuggyRow, Golden) {
  testing::expectGolden(themetest::eightRows(kTheme, 380, [](const RowContent& c) { return 100.0 + 15 * c.allFolders.size(); }),
                        QStringLiteral("tests/data/golden/ui/rows_buggy.png"));
}

}  // namespace
}  // namespace skylark
