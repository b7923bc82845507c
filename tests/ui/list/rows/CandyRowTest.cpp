// The Candy card row: the backing, the folder tabs by the folder shown, the selection frame, the
// marks, the send progress, the priority strip and the tints over the card, the placeholder's
// card, every state as a recorded log, and eight rows as a golden.
#include <gtest/gtest.h>

#include "ui/list/rows/CandyTheme.h"
#include "ThemeRowTestSupport.h"

namespace skylark {
namespace {

using rowtest::plainRow;
using themetest::themeRow;

constexpr qint64 kTheme = 2;

RowContext pictures() {
  RowContext ctx;
  ctx.theme = kTheme;
  ctx.profileImages = false;
  return ctx;
}

std::vector<const RowItem*> all(const RowLayout& l, RowPart part) {
  std::vector<const RowItem*> found;
  for (const RowItem& item : l.items)
    if (item.part == part) found.push_back(&item);
  return found;
}

TEST(CandyLayout, CardBackingAndTabs) {
  RowContent two = plainRow();
  two.otherFolders = {themetest::folder("Work", QColor(230, 120, 40)), themetest::folder("Home", QColor(40, 120, 230))};
  RowLayout l = rows::layoutCandy(two, pictures(), {400, 130});
  EXPECT_EQ(l.find(RowPart::backing)->frame, QRectF(8.5, 4.5, 383, 120));
  const auto tabs = all(l, RowPart::tab);
  const auto labels = all(l, RowPart::tabLabel);
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[0]->frame, QRectF(8, 100, 383, 24));  // drawn half a point lower and right
  EXPECT_EQ(tabs[1]->frame, QRectF(8, 85, 383, 24));
  EXPECT_EQ(labels[0]->frame, QRectF(73.5, 111, 380, 17));
  EXPECT_EQ(labels[1]->frame, QRectF(73.5, 96, 380, 17));
  EXPECT_EQ(l.find(RowPart::card)->frame, QRectF(8, 4, 383, 90));
  EXPECT_EQ(l.find(RowPart::selectionFrame), nullptr);
  EXPECT_EQ(l.find(RowPart::sender)->frame, QRectF(73, 12, 192, 30));  // no state word
  EXPECT_EQ(l.find(RowPart::subject)->frame, QRectF(73, 32, 400 - 73 - 45, 20));

  // The tabs by the folder shown: every folder in Search and All Mail, the message's own in the
  // Archive, the others elsewhere.
  RowContent c = plainRow();
  c.allFolders = {themetest::folder("A", Qt::red), themetest::folder("B", Qt::red), themetest::folder("C", Qt::red)};
  c.foldersInOrder = {themetest::folder("A", Qt::red), themetest::folder("B", Qt::red)};
  c.otherFolders = {themetest::folder("B", Qt::red)};
  for (auto [code, n] : {std::pair{55, 3}, {56, 3}, {6, 3}, {9, 2}, {1, 1}, {5, 1}}) {
    RowContext ctx = pictures();
    ctx.folderCode = code;
    EXPECT_EQ(all(rows::layoutCandy(c, ctx, {400, 145}), RowPart::tab).size(), std::size_t(n)) << code;
    EXPECT_EQ(rows::candyTabs(c, code).size(), n) << code;
  }

  // Selected: the frame around the card, its colour by the list's focus.
  RowContext selected = pictures();
  selected.selected = true;
  EXPECT_EQ(rows::layoutCandy(two, selected, {400, 130}).find(RowPart::selectionFrame)->frame, QRectF(5, 1, 390, 127));

  // Without pictures the texts and labels start at 28; the excerpt stays at 28 either way.
  RowContext bare = themetest::bareContext(kTheme);
  l = rows::layoutCandy(two, bare, {400, 130});
  EXPECT_EQ(l.find(RowPart::stateWord)->frame.x(), 28);
  EXPECT_EQ(all(l, RowPart::tabLabel)[0]->frame.x(), 28.5);
  EXPECT_EQ(l.find(RowPart::excerpt)->frame, QRectF(28, 53, 320, 40));
  EXPECT_EQ(l.find(RowPart::excerptLight)->frame, QRectF(28, 54, 320, 40));
  EXPECT_EQ(l.find(RowPart::avatar), nullptr);
}

TEST(CandyLayout, MarksProgressPriorityAndTints) {
  // Reply and forward marks stack; a forward alone takes the reply's place.
  RowLayout l = rows::layoutCandy(themeRow("forwarded"), pictures(), {400, 100});
  EXPECT_EQ(l.find(RowPart::replyMark)->frame, QRectF(13, 56, 12, 12));
  EXPECT_EQ(l.find(RowPart::forwardMark)->frame, QRectF(13, 73, 12, 12));
  RowContent forwarded = plainRow();
  forwarded.forwarded = 1;
  EXPECT_EQ(rows::layoutCandy(forwarded, pictures(), {400, 100}).find(RowPart::forwardMark)->frame,
            QRectF(13, 56, 12, 12));
  EXPECT_EQ(*l.buttons.unread, QRectF(13, 73, 12, 12));
  EXPECT_EQ(l.buttons.flag->topLeft(), QPointF(368, 56));

  // Sending at 50 %: the track and the bar; the word names the state; no excerpt.
  RowContent sending = themeRow("sending");
  l = rows::layoutCandy(sending, pictures(), {400, 100});
  EXPECT_EQ(l.find(RowPart::sendTrack)->frame, QRectF(28, 69, 227, 7));
  EXPECT_EQ(l.find(RowPart::sendBar)->frame, QRectF(29, 70, 111, 6));
  EXPECT_EQ(l.find(RowPart::excerpt), nullptr);
  EXPECT_EQ(l.find(RowPart::stateWord)->text, "Sending");
  EXPECT_EQ(l.find(RowPart::sender)->frame.width(), 192 - 50 - l.stateWidth);
  sending.sendingProgress = 1;
  EXPECT_EQ(rows::layoutCandy(sending, pictures(), {400, 100}).find(RowPart::sendBar), nullptr);
  sending.isFolderDraft = true;
  EXPECT_EQ(rows::layoutCandy(sending, pictures(), {400, 100}).find(RowPart::stateWord)->text, "Draft");

  // Priority strips along the card, 5 and 4 tall; none for 3; the shared line never.
  RowContext ctx = pictures();
  ctx.usePriority = true;
  for (auto [priority, height] : {std::pair{2, 5.0}, {5, 4.0}, {3, 0.0}}) {
    RowContent c = plainRow();
    c.xPriority = priority;
    const RowLayout row = rows::layoutRow(c, ctx, {400, 100});
    EXPECT_EQ(row.find(RowPart::priorityLine), nullptr);
    const RowItem* strip = row.find(RowPart::priorityStrip);
    if (height == 0) {
      EXPECT_EQ(strip, nullptr);
    } else {
      ASSERT_NE(strip, nullptr) << priority;
      EXPECT_EQ(strip->frame, QRectF(10, 5, 379, height)) << priority;
    }
  }

  // The memo colour and the account tint cover the card, in any scope.
  RowContent tinted = themeRow("memo");
  tinted.accountColor = QColor(40, 120, 230);
  l = rows::layoutCandy(tinted, pictures(), {400, 100});
  EXPECT_EQ(l.find(RowPart::memo)->frame, QRectF(9, 5, 382, 89));
  EXPECT_EQ(l.find(RowPart::accountBar)->frame, QRectF(9, 5, 382, 89));

  // The hover menu: no date for a non-local row, the star stays where it was.
  RowContext hover = pictures();
  hover.menuVisible = true;
  l = rows::layoutCandy(plainRow(), hover, {400, 100});
  EXPECT_EQ(l.find(RowPart::date), nullptr);
  EXPECT_FALSE(l.buttons.star);
  EXPECT_NE(rows::layoutCandy(themeRow("localDraft"), hover, {400, 100}).find(RowPart::date), nullptr);
}

TEST(CandyRow, ReplyMarkUpsideDownAsOfOld) {
  RowContent replied = themeRow("replied");
  for (bool quirks : {true, false}) {
    RowContext ctx = pictures();
    ctx.literalQuirks = quirks;
    RecordingCanvas canvas;
    rows::paintRow(canvas, rows::layoutRow(replied, ctx, {400, 100}), replied, ctx, Colors::sharedColors());
    EXPECT_TRUE(canvas.log().contains(QStringLiteral("rect=13,56,12,12 from=0,0,0,0 alpha=1 flipped=") +
                                      (quirks ? "raw" : "respect")))
        << quirks;
  }
}

TEST(CandyRow, PlaceholderCard) {
  RowContent fake = themeRow("placeholder");
  const RowLayout l = rows::layoutRow(fake, pictures(), {400, 100});
  const auto veil = all(l, RowPart::veil);
  ASSERT_EQ(veil.size(), 4u);
  EXPECT_EQ(veil[0]->frame, QRectF(0, 0, 400, 99));
  EXPECT_EQ(veil[1]->frame, QRectF(8, 4, 383, 90));  // drawn from 8.5 to 391.5
  EXPECT_EQ(veil[2]->frame.x(), 223);
  EXPECT_EQ(veil[2]->text, "Performing Sync");
  EXPECT_EQ(veil[3]->frame, QRectF(200, 11, 18, 18));
  RecordingCanvas canvas;
  ASSERT_TRUE(rows::paintRow(canvas, l, fake, pictures(), Colors::sharedColors()));
  EXPECT_TRUE(canvas.log().contains("\"Performing Sync\""));
}

TEST(CandyRow, EveryStateDraws) {
  testing::expectRecording(themetest::stateLog(kTheme, {400, 145}), QStringLiteral("tests/data/ui/candy_rows.log"));
}

TEST(CandyRow, Golden) {
  testing::expectGolden(
      themetest::eightRows(kTheme, 380, [](const RowContent& c) { return 100.0 + 15 * rows::candyTabs(c, 1).size(); }),
      QStringLiteral("tests/data/golden/ui/rows_candy.png"));
}

}  // namespace
}  // namespace skylark
