// The dark Nightliner row: selection without focus, the folder corners, its own send words and
// bar, the important mark on every row, every state as a recorded log, and eight rows as a golden.
#include <gtest/gtest.h>

#include "ui/list/rows/NightlinerTheme.h"
#include "ThemeRowTestSupport.h"

namespace skylark {
namespace {

using rowtest::plainRow;
using themetest::themeRow;

constexpr qint64 kTheme = 11;

RowContext bare() { return themetest::bareContext(kTheme); }

int count(const RowLayout& l, RowPart part) {
  int n = 0;
  for (const RowItem& item : l.items) n += item.part == part;
  return n;
}

TEST(NightlinerLayout, TextsMarksAndCorners) {
  RowLayout l = rows::layoutNightliner(plainRow(), bare(), {400, 90});
  EXPECT_EQ(l.find(RowPart::stateWord)->frame, QRectF(20, 12, 400, 25));
  EXPECT_EQ(l.find(RowPart::sender)->frame, QRectF(20, 12, 400 - 20 - 110, 25));
  EXPECT_EQ(l.find(RowPart::subject)->frame, QRectF(20, 32, 400 - 20 - 15, 20));
  EXPECT_EQ(l.find(RowPart::excerpt)->frame, QRectF(21, 51, 350, 40));
  EXPECT_EQ(l.find(RowPart::bottomLine)->frame, QRectF(0, 89, 400, 1));
  EXPECT_EQ(*l.buttons.star, QRectF(4, 13, 18, 18));
  EXPECT_EQ(l.find(RowPart::avatar), nullptr);
  EXPECT_EQ(l.find(RowPart::avatarFrame), nullptr);
  EXPECT_EQ(*rows::layoutRow(plainRow(), bare(), {400, 90}).buttons.db, QRectF(357, 5, 30, 30));

  // An unread row: the subject 20 narrower; a conversation narrows it by the badge too.
  RowContent unread = themeRow("threaded");
  unread.isUnreadX = true;
  l = rows::layoutNightliner(unread, bare(), {400, 90});
  EXPECT_EQ(l.find(RowPart::subject)->frame.width(), 365 - 20 - l.badgeAllowance);
  EXPECT_GT(l.badgeAllowance, 0);

  // Pictures: the text column at 64, the picture and its frame.
  RowContext pictures = bare();
  pictures.showImages = pictures.profileImages = pictures.allInbox = true;
  l = rows::layoutNightliner(plainRow(), pictures, {400, 90});
  EXPECT_EQ(l.find(RowPart::stateWord)->frame.x(), 64);
  EXPECT_EQ(l.find(RowPart::avatar)->frame, QRectF(25, 14, 34, 34));
  EXPECT_EQ(l.find(RowPart::avatarFrame)->frame, QRectF(25, 14, 33, 33));
  EXPECT_EQ(l.find(RowPart::accountPicture)->frame, QRectF(355, 54, 28, 28));
  EXPECT_EQ(l.find(RowPart::excerpt)->frame.width(), 400 - 80);

  // Every folder but the one shown gets a corner, the last on top.
  RowContent folders = themeRow("folders");
  l = rows::layoutNightliner(folders, bare(), {400, 90});
  EXPECT_EQ(count(l, RowPart::triangle), 3);
  folders.otherFolders.clear();
  EXPECT_EQ(count(rows::layoutNightliner(folders, bare(), {400, 90}), RowPart::triangle), 0);

  // The important mark on every row, after the sender or the attachment mark.
  RowContext important = bare();
  important.useImportant = true;
  RowContent nameless = plainRow();
  nameless.sender.clear();
  l = rows::layoutNightliner(nameless, important, {400, 90});
  EXPECT_EQ(l.find(RowPart::importantMark)->frame, QRectF(20, 16, 12, 12));
  RowContent attached = themeRow("attachment");
  attached.sender.clear();
  l = rows::layoutNightliner(attached, important, {400, 90});
  EXPECT_EQ(l.find(RowPart::attachment)->frame, QRectF(20, 14, 17, 16));
  EXPECT_EQ(l.find(RowPart::importantMark)->frame.x(), 20 + 23);
}

TEST(NightlinerLayout, SendWordsAndProgress) {
  const Colors& colors = Colors::sharedColors();
  struct Case {
    qint64 status;
    const char* word;
    QColor color;
  };
  const Case cases[] = {{10, "Delayed", colors.done()},     {11, "Waiting", colors.pending()},
                        {12, "Sending", KColor::hsbDegrees(210, 1, 1, 1)}, {14, "Failed Send", colors.error()},
                        {15, "Canceled", colors.error()},  {16, "Queued", KColor::hsbDegrees(41, 1, 1, 1)},
                        {19, "Unconfirmed", colors.error()}};
  for (const Case& k : cases) {
    RowContent c = plainRow();
    c.sendingStatus = k.status;
    c.sendFailure = k.status == 19 ? 4 : 0;
    const RowLayout l = rows::layoutNightliner(c, bare(), {400, 90});
    EXPECT_EQ(l.find(RowPart::sendWord)->text, QString::fromLatin1(k.word)) << k.status;
    EXPECT_EQ(l.find(RowPart::sendWord)->color, k.color) << k.status;
    EXPECT_EQ(l.find(RowPart::excerpt), nullptr) << k.status;
    EXPECT_EQ(l.find(RowPart::sendTrack)->frame, QRectF(25, 63, 280, 10)) << k.status;
    EXPECT_EQ(l.find(RowPart::stateWord)->text, QString()) << k.status;
    EXPECT_EQ(l.find(RowPart::sender)->text, "To: Team <team@example.org>") << k.status;
    if (k.status != 12) EXPECT_EQ(l.find(RowPart::sendBar), nullptr) << k.status;
  }
  // A track 150 wide: 1 % only the track, 2 % a bar of one point, 100 % one of 148.
  RowContent sending = themeRow("sending");
  const double W = 20 + 100 + 150;
  for (auto [progress, bar] : {std::pair{1, 0.0}, {2, 1.0}, {100, 148.0}}) {
    sending.sendingProgress = quint64(progress);
    const RowLayout layout = rows::layoutNightliner(sending, bare(), {W, 90});  // the item lives in the layout
    const RowItem* item = layout.find(RowPart::sendBar);
    if (bar == 0) {
      EXPECT_EQ(item, nullptr);
    } else {
      ASSERT_NE(item, nullptr) << progress;
      EXPECT_EQ(item->frame, QRectF(26, 64, bar, 9)) << progress;
    }
  }
  // The word's frame runs past the row's edge as it always did; without the quirks it ends inside.
  RowContext ctx = bare();
  EXPECT_EQ(rows::layoutNightliner(sending, ctx, {400, 90}).find(RowPart::sendWord)->frame, QRectF(273, 10, 200, 30));
  ctx.literalQuirks = false;
  EXPECT_EQ(rows::layoutNightliner(sending, ctx, {400, 90}).find(RowPart::sendWord)->frame.right(), 390);
  // A local draft shows its word and its sender; a sending message in Drafts "Draft".
  RowContent draft = themeRow("localDraft");
  RowLayout l = rows::layoutNightliner(draft, bare(), {400, 90});
  EXPECT_EQ(l.find(RowPart::stateWord)->text, "Local Draft");
  EXPECT_EQ(l.find(RowPart::sender)->text, draft.sender);
  sending.isFolderDraft = true;
  EXPECT_EQ(rows::layoutNightliner(sending, bare(), {400, 90}).find(RowPart::stateWord)->text, "Draft");
}

TEST(NightlinerRow, SelectionIgnoresTheFocus) {
  RowContext focused = bare();
  focused.selected = focused.focused = true;
  RowContext unfocused = focused;
  unfocused.focused = false;
  QString logs[2];
  int i = 0;
  for (const RowContext& ctx : {focused, unfocused}) {
    const RowLayout l = rows::layoutRow(plainRow(), ctx, {400, 90});
    RecordingCanvas canvas;
    rows::paintRow(canvas, l, plainRow(), ctx, Colors::sharedColors());
    logs[i++] = canvas.log();
  }
  EXPECT_EQ(logs[0], logs[1]);
  EXPECT_TRUE(logs[0].startsWith("fill path=rrect(0,0,400,90,0,0) grad=[hsb(205.2,0.18,0.26,1)@0")) << logs[0].left(120).toStdString();
}

TEST(NightlinerRow, EveryStateDraws) {
  testing::expectRecording(themetest::stateLog(kTheme, {400, 90}), QStringLiteral("tests/data/ui/nightliner_rows.log"));
}

TEST(NightlinerRow, Golden) {
  testing::expectGolden(themetest::eightRows(kTheme, 380, [](const RowContent&) { return 90.0; }),
                        QStringLiteral("tests/data/golden/ui/rows_nightliner.png"));
}

}  // namespace
}  // namespace skylark
