// The one-line Starry Night row: its columns with and without pictures, the words it shows for
// drafts and messages going out, the excerpt after the subject's whole width, every state as a
// recorded log, and eight rows as a golden.
#include <gtest/gtest.h>

#include "ui/list/rows/StarryNightTheme.h"
#include "ThemeRowTestSupport.h"

namespace skylark {
namespace {

using rowtest::plainRow;
using themetest::themeRow;

constexpr qint64 kTheme = 5;

RowContext bare() { return themetest::bareContext(kTheme); }

TEST(StarryNightLayout, ColumnsWithAndWithoutPictures) {
  RowLayout l = rows::layoutStarryNight(plainRow(), bare(), {640, 29});
  EXPECT_EQ(l.find(RowPart::stateWord)->frame, QRectF(71, 6, 400, 20));
  EXPECT_EQ(l.find(RowPart::stateWord)->text, QString());
  EXPECT_EQ(l.find(RowPart::sender)->frame, QRectF(71, 6, 160, 20));
  EXPECT_EQ(l.find(RowPart::subject)->frame, QRectF(242, 6, 640 - 327, 20));
  // A narrow pane: the sender's column gives way so the subject keeps 120 points.
  l = rows::layoutStarryNight(plainRow(), bare(), {400, 29});
  EXPECT_EQ(l.find(RowPart::sender)->frame, QRectF(71, 6, 124 - 11, 20));
  EXPECT_EQ(l.find(RowPart::subject)->frame, QRectF(71 + 124, 6, 120, 20));
  EXPECT_EQ(l.find(RowPart::date)->frame, QRectF(250, 5, 140, 20));
  // At its narrowest the column keeps 90.
  EXPECT_EQ(rows::layoutStarryNight(plainRow(), bare(), {250, 29}).find(RowPart::subject)->frame.x(), 71 + 90);
  EXPECT_EQ(*l.buttons.important, QRectF(-500, 0, 12, 12));  // parked outside the row
  EXPECT_EQ(l.find(RowPart::avatar), nullptr);
  EXPECT_EQ(l.find(RowPart::excerpt)->text, "- " + plainRow().excerpt);

  RowContext pictures = bare();
  pictures.showImages = pictures.useProfileColor = true;
  RowContent coloured = plainRow();
  coloured.accountColor = QColor(40, 120, 230);
  l = rows::layoutStarryNight(coloured, pictures, {400, 29});
  EXPECT_EQ(l.buttons.flag->x(), 97);  // X0 = 91
  EXPECT_EQ(l.find(RowPart::avatar)->frame, QRectF(63, 5, 18, 18));
  EXPECT_EQ(l.find(RowPart::providerPicture)->frame, QRectF(33, 2, 20, 20));
  EXPECT_EQ(l.find(RowPart::accountBar)->frame, QRectF(0, 0, 6, 29));
}

TEST(StarryNightLayout, BadgeAttachmentHoverAndTheSubjectsWidth) {
  RowContext ctx = bare();
  RowContent c = themeRow("threaded");
  RowLayout l = rows::layoutStarryNight(c, ctx, {400, 29});
  const RowItem* badge = l.find(RowPart::badgeText);
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->frame.x(), 53 + 21);
  EXPECT_EQ(l.find(RowPart::stateWord)->frame.x(), 71 + int(badge->frame.width() - 2 + 10));
  EXPECT_EQ(rows::layoutStarryNight(themeRow("unread"), ctx, {400, 29}).find(RowPart::badge), nullptr);

  // The attachment mark makes room: the subject moves 20 right and ends where it did.
  l = rows::layoutStarryNight(themeRow("attachment"), ctx, {640, 29});
  EXPECT_EQ(l.find(RowPart::attachment)->frame, QRectF(71 + 173, 7, 17, 16));
  EXPECT_EQ(l.find(RowPart::subject)->frame, QRectF(262, 6, 640 - 327 - 20, 20));

  // Hovering a non-local row hides the date and narrows subject and excerpt by 20.
  RowContext hover = ctx;
  hover.menuVisible = true;
  l = rows::layoutStarryNight(plainRow(), hover, {640, 29});
  EXPECT_EQ(l.find(RowPart::date), nullptr);
  EXPECT_EQ(l.find(RowPart::subject)->frame.width(), 640 - 327 - 20);
  c = themeRow("localDraft");
  EXPECT_NE(rows::layoutStarryNight(c, hover, {400, 29}).find(RowPart::date), nullptr);

  // The excerpt follows the subject's whole text, wherever the subject's frame ends.
  RowContent empty = plainRow();
  empty.excerpt.clear();
  l = rows::layoutStarryNight(empty, ctx, {600, 29});
  EXPECT_EQ(l.find(RowPart::excerpt)->text, "- ");
  const double x = l.find(RowPart::excerpt)->frame.x();
  EXPECT_GT(x, 242);
  EXPECT_EQ(rows::layoutStarryNight(empty, ctx, {800, 29}).find(RowPart::excerpt)->frame.x(), x);
  EXPECT_LT(rows::layoutStarryNight(empty, ctx, {300, 29}).find(RowPart::subject)->frame.right(), 300 - 85 + 1);
}

TEST(StarryNightLayout, WordsForDraftsAndMessagesGoingOut) {
  const Colors& colors = Colors::sharedColors();
  struct Case {
    const char* state;
    qint64 status;
    bool local, draft;
    const char* word;
    QColor color;
  };
  const Case cases[] = {
      {"local draft", 0, true, false, "Local Draft", colors.localdraft()},
      {"local draft sending", 12, true, false, "", KColor::hsbDegrees(210, 0.8f, 0.8f, 1)},
      {"sending in Drafts", 12, false, true, "Draft", colors.draft()},
      {"local sent", 0, false, false, "", KColor::black()},
  };
  for (const Case& k : cases) {
    RowContent c = plainRow();
    c.sendingStatus = k.status;
    c.isLocal = k.local;
    c.isFolderDraft = k.draft;
    c.isLocalSent = QByteArray(k.state) == "local sent";
    const RowLayout layout = rows::layoutStarryNight(c, bare(), {400, 29});  // the item lives in the layout
    const RowItem* word = layout.find(RowPart::stateWord);
    ASSERT_NE(word, nullptr) << k.state;
    EXPECT_EQ(word->text, QString::fromLatin1(k.word)) << k.state;
    EXPECT_EQ(word->color, k.color) << k.state;
  }
  // Queued: no subject, no excerpt, the track and "Pending", no bar.
  RowLayout l = rows::layoutStarryNight(themeRow("queued"), bare(), {500, 29});
  EXPECT_EQ(l.find(RowPart::subject), nullptr);
  EXPECT_EQ(l.find(RowPart::excerpt), nullptr);
  EXPECT_EQ(l.find(RowPart::sendTrack)->frame, QRectF(242, 11, 500 - 242 - 168, 5));
  EXPECT_EQ(l.find(RowPart::sendWord)->text, "Pending");
  EXPECT_EQ(l.find(RowPart::sendWord)->color, colors.pending());
  EXPECT_EQ(l.find(RowPart::sendWord)->frame, QRectF(390, 3, 100, 30));
  EXPECT_EQ(l.find(RowPart::sendBar), nullptr);
  // Offline shows "Queued"; a narrow row a track one point wide and no bar.
  RowContent offline = plainRow();
  offline.sendingStatus = 16;
  EXPECT_EQ(rows::layoutStarryNight(offline, bare(), {400, 29}).find(RowPart::sendWord)->text, "Queued");
  RowContent sending = themeRow("sending");
  l = rows::layoutStarryNight(sending, bare(), {300, 29});
  EXPECT_EQ(l.find(RowPart::sendTrack)->frame.width(), 1);
  EXPECT_EQ(l.find(RowPart::sendBar), nullptr);
  l = rows::layoutStarryNight(sending, bare(), {600, 29});
  EXPECT_EQ(l.find(RowPart::sendBar)->frame, QRectF(242, 11, (600 - 242 - 168) / 2, 5));
}

TEST(StarryNightLayout, ImportantButtonComesBackInTheImportantFolder) {
  RowContext ctx = bare();
  ctx.useImportant = true;
  RowContent c = plainRow();
  EXPECT_EQ(*rows::layoutStarryNight(c, ctx, {400, 29}).buttons.important, QRectF(-500, 0, 12, 12));
  c.isFolderImportant = true;
  EXPECT_EQ(*rows::layoutStarryNight(c, ctx, {400, 29}).buttons.important, QRectF(37, 9, 12, 12));
  // The menu, the cross and Cancel as the theme table places them for the one-line row.
  const RowLayout l = rows::layoutRow(c, ctx, {400, 29});
  EXPECT_EQ(*l.buttons.db, QRectF(367, 0, 30, 30));
  EXPECT_EQ(*l.buttons.cancelSend, QRectF(240, 5, 80, 20));
  EXPECT_EQ(rows::hitTest(rows::layoutRow(c, ctx, {600, 29}), QPointF(300, 15)), RowPart::subject);
  EXPECT_EQ(rows::hitTest(l, l.buttons.star->center()), RowPart::starButton);
}

// The attachment mark has always lain under the state word's background; without the old quirks
// it is painted after the word and shows.
TEST(StarryNightLayout, AttachmentMarkUnderOrOverTheStateWord) {
  RowContext ctx = bare();
  auto order = [&](bool quirks) {
    ctx.literalQuirks = quirks;
    const RowLayout l = rows::layoutStarryNight(themeRow("attachment"), ctx, {400, 29});
    return l.find(RowPart::attachment) - l.find(RowPart::stateWord);
  };
  EXPECT_LT(order(true), 0);
  EXPECT_GT(order(false), 0);
}

TEST(StarryNightRow, EveryStateDraws) {
  testing::expectRecording(themetest::stateLog(kTheme, {400, 29}), QStringLiteral("tests/data/ui/starry_night_rows.log"));
}

TEST(StarryNightRow, Golden) {
  testing::expectGolden(themetest::eightRows(kTheme, 640, [](const RowContent&) { return 29.0; }),
                        QStringLiteral("tests/data/golden/ui/rows_starry_night.png"));
}

}  // namespace
}  // namespace skylark
