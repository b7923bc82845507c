// The Echo row: the shared painting rules, the theme table's button frames, the layout's values,
// the drawing of every state as recorded logs, the hit test over the same layout, and the guard
// around a theme that throws.
#include <gtest/gtest.h>

#include "platform/ui/KColor.h"
#include "platform/ui/RecordingCanvas.h"
#include "support/UiHarness.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/RowDrawing.h"
#include "ui/list/rows/RowPaintingModel.h"
#include "ui/list/view/RowTestSupport.h"

namespace skylark {
namespace {

using rowtest::plainRow;
using rowtest::stateRow;

// Expected colours are read from the same shared palette that is passed to the row code, so these
// tests check which colour is chosen, not its value.
const Colors& colors() { return Colors::sharedColors(); }

TEST(RowPaintingModel, SendingWordsAndColours) {
  struct Case {
    qint64 status;
    const char* word;
    QColor color;
    // Defaults for the cases that give only a status, a word and a colour; only the status 19
    // cases set these two.
    qint64 failure = 0;
    bool answerLate = false;
  };
  // For status 19 a failure outranks a late answer: with failure 4 the word stays "Unconfirmed" in
  // the error colour whether or not the answer is late. With failure 0 the late flag changes only
  // the word, from "Sending" to the longer text, and the colour stays the same.
  const Case cases[] = {
      {0, "", KColor::black()},          {10, "Pending", colors().pending()}, {11, "Waiting", colors().error()},
      {12, "Sending", colors().sending()}, {13, "Sending", colors().sending()}, {14, "Failed", colors().error()},
      {15, "Canceled", colors().error()}, {16, "Waiting", colors().pending()}, {17, "", KColor::black()},
      {7, "", KColor::black()},
      // Handed to the server: while its answer is awaited it is being sent; with no answer coming
      // it waits in the outbox, in the error colour.
      {19, "Sending", colors().sending()},
      {19, "Unconfirmed", colors().error(), 4},
      // Its answer's first minute gone: the server's turn, said so.
      {19, "Waiting for the server's answer", colors().sending(), 0, true},
      {19, "Unconfirmed", colors().error(), 4, true},
  };
  // Each case starts from a new RowContent, so a failure or a late flag set by one case can't
  // reach the next.
  for (const Case& c : cases) {
    RowContent row;
    row.sendingStatus = c.status;
    row.sendFailure = c.failure;
    row.sendAnswerLate = c.answerLate;
    EXPECT_EQ(rows::StringForSending(row), QString::fromLatin1(c.word)) << c.status;
    EXPECT_EQ(rows::ColorForSending(row, colors()), c.color) << c.status;
  }
}

TEST(RowPaintingModel, StateWordSenderLineAndLayoutCodes) {
  RowContent c;
  c.isLocal = true;
  c.sendingStatus = 12;
  EXPECT_EQ(rows::stateWordFull(c, colors()).text, "Sending");  // sending wins over the local draft
  // The reset matters: status 12 left in place would still win and hide the folder words. Draft
  // and spam are then set together to show that draft comes first, and clearing draft lets "SPAM"
  // through.
  c = RowContent();
  c.isFolderDraft = c.isFolderSpam = true;
  EXPECT_EQ(rows::stateWordFull(c, colors()).text, "Draft");
  c.isFolderDraft = false;
  EXPECT_EQ(rows::stateWordFull(c, colors()).text, "SPAM");
  // The row sent from here names its recipient after "To: ", while the plain row names its sender.
  c = stateRow("localSent");
  EXPECT_EQ(rows::stateWordFull(c, colors()).text, "Local Sent");
  EXPECT_EQ(rows::senderLine(c), "To: Team <team@example.org>");
  EXPECT_EQ(rows::senderLine(plainRow()), "Ada Lovelace");
  for (qint64 code : {55, 6, 9, 56}) EXPECT_TRUE(rows::isExtendedLayout(code)) << code;
  for (qint64 code : {1, 4, 5, 0}) EXPECT_FALSE(rows::isExtendedLayout(code)) << code;
  // The context is built up step by step: not selected gives white, selected without focus
  // selGrad2x, selected with focus selGrad2.
  RowContext ctx;
  EXPECT_EQ(rows::colorforTextFields(ctx, colors()), colors().whiteColor());
  ctx.selected = true;
  EXPECT_EQ(rows::colorforTextFields(ctx, colors()), colors().selGrad2x());
  ctx.focused = true;
  EXPECT_EQ(rows::colorforTextFields(ctx, colors()), colors().selGrad2());
}

// The frames hang on the right edge: at width 300, db starts 40 from it (260), cr 71 (229) and
// cancelSend 130 (170).
TEST(RowDrawing, ThemeTableFrames) {
  const RowButtonFrames echo = rows::themeButtonFrames(6, 300);
  EXPECT_EQ(*echo.db, QRectF(260, -1, 30, 30));
  EXPECT_EQ(*echo.cr, QRectF(229, 62, 16, 16));
  EXPECT_EQ(*echo.cancelSend, QRectF(170, 55, 80, 20));
  // The same offset of 130 would leave 0.4 here, but the expected x is the whole point 1.
  EXPECT_EQ(rows::themeButtonFrames(6, 130.4).cancelSend->x(), 1);
  // Themes without frames of their own give an empty entry for all three buttons, whether the
  // number is negative, zero or merely has no entry.
  for (qint64 theme : {7, 9, -1, 0, 1, 13}) {
    const RowButtonFrames none = rows::themeButtonFrames(theme, 300);
    EXPECT_FALSE(none.db || none.cr || none.cancelSend) << theme;
  }
  // The three frames are independent: theme 11 has db without cr, theme 2 has cr without
  // cancelSend. Test each one before dereferencing it.
  EXPECT_TRUE(rows::themeButtonFrames(11, 300).db && !rows::themeButtonFrames(11, 300).cr);
  EXPECT_TRUE(rows::themeButtonFrames(2, 300).cr && !rows::themeButtonFrames(2, 300).cancelSend);
}

TEST(EchoLayout, TextColumnsFollowTheBarAndThePictures) {
  const RowContext ctx;
  RowLayout l = rows::layoutEcho(plainRow(), ctx, {380, 86});
  EXPECT_EQ(l.find(RowPart::stateWord)->frame.x(), 67);
  EXPECT_EQ(l.find(RowPart::subject)->frame, QRectF(67, 23, 380 - 122, 20));
  EXPECT_EQ(l.find(RowPart::excerpt)->frame, QRectF(67, 41, 380 - 117, 38));
  // A queued row keeps its excerpt but gives up 150 points of it: 380 - 117 = 263 becomes 380 -
  // 267 = 113.
  l = rows::layoutEcho(stateRow("queued"), ctx, {380, 86});
  EXPECT_EQ(l.find(RowPart::excerpt)->frame.width(), 380 - 267);

  // With both the pictures and the profile colour off, the text column moves left from 67 to 25,
  // and no avatar item is laid out.
  RowContext bare;
  bare.showImages = false;
  bare.useProfileColor = false;
  RowContent replied = stateRow("replied");
  l = rows::layoutEcho(replied, bare, {380, 86});
  EXPECT_EQ(l.find(RowPart::stateWord)->frame.x(), 25);
  EXPECT_EQ(*l.buttons.unread, QRectF(6, 29, 12, 12));
  EXPECT_EQ(*l.buttons.star, QRectF(3, 6, 18, 18));
  EXPECT_EQ(l.find(RowPart::replyMark)->frame.topLeft(), QPointF(5, 46));
  EXPECT_EQ(l.find(RowPart::avatar), nullptr);
}

TEST(EchoLayout, ChipsBadgeAndProgress) {
  // Eight folders and a triangle go into one content, so the context alone decides what shows: the
  // extended layout gives chips, capped at six, and no triangle; the default context gives the
  // triangle.
  RowContent c = plainRow();
  for (int i = 0; i < 8; ++i) c.folders.push_back({QStringLiteral("F%1").arg(i), QColor(40, 120, 230)});
  c.triangle = c.folders.first();
  RowContext extended;
  extended.extendedLayout = true;
  RowLayout l = rows::layoutEcho(c, extended, {380, 106});
  int chips = 0;
  for (const RowItem& item : l.items) chips += item.part == RowPart::chip;
  EXPECT_EQ(chips, 6);
  EXPECT_EQ(l.find(RowPart::chip)->frame.x(), 67 + 1);
  EXPECT_EQ(l.find(RowPart::triangle), nullptr);
  EXPECT_NE(rows::layoutEcho(c, RowContext(), {380, 86}).find(RowPart::triangle), nullptr);

  RowContent thread = stateRow("threaded");
  for (bool allInbox : {false, true}) {
    RowContext ctx;
    ctx.allInbox = allInbox;
    l = rows::layoutEcho(thread, ctx, {380, 86});
    // The gap between the badge text and the row's right edge, less the 21 points that the
    // all-inbox view adds. Text ending at 363, or at 342 in that view, gives 17; the bounds around
    // 17 leave room for fractions in the measured text width.
    const double right = 380 - l.find(RowPart::badgeText)->frame.right() - (allInbox ? 21 : 0);
    EXPECT_GT(right, 16.5) << allInbox;
    EXPECT_LE(right, 17.5) << allInbox;
    EXPECT_EQ(l.find(RowPart::subject)->frame.width(), 380 - 122 - l.badgeAllowance);
  }

  // A bar 150 wide: 1 % is one point (track only), 2 % three points (the bar).
  RowContent sending = stateRow("sending");
  // The track starts at the text column, 67, and stops 100 short of the right edge, so a row of
  // 317 leaves exactly 150.
  const double W = 67 + 100 + 150;
  sending.sendingProgress = 1;
  EXPECT_EQ(rows::layoutEcho(sending, RowContext(), {W, 86}).find(RowPart::sendBar), nullptr);
  sending.sendingProgress = 2;
  l = rows::layoutEcho(sending, RowContext(), {W, 86});
  EXPECT_EQ(l.find(RowPart::sendBar)->frame.width(), 3);
  EXPECT_EQ(l.find(RowPart::sendTrack)->frame, QRectF(67, 68, 150, 5));
  EXPECT_EQ(l.find(RowPart::excerpt), nullptr);
  // Here 100 - 67 - 100 is negative: no room for a track, so no bar even at the 2 % that drew one
  // above.
  EXPECT_EQ(rows::layoutEcho(sending, RowContext(), {100, 86}).find(RowPart::sendBar), nullptr);
}

TEST(EchoLayout, OneLayoutPaintsAndHitTests) {
  const RowLayout l = rows::layoutRow(plainRow(), RowContext(), {380, 86});
  EXPECT_EQ(rows::hitTest(l, l.buttons.star->center()), RowPart::starButton);
  EXPECT_EQ(rows::hitTest(l, l.buttons.db->center()), RowPart::menuButton);
  // The subject spans y 23 to 43 and the excerpt 41 to 79, so they overlap by two points. The
  // probes at 30 and 60 stay clear of that band and have one possible answer each.
  EXPECT_EQ(rows::hitTest(l, QPointF(100, 30)), RowPart::subject);
  EXPECT_EQ(rows::hitTest(l, QPointF(100, 60)), RowPart::excerpt);
  EXPECT_EQ(rows::hitTest(l, QPointF(30, 40)), RowPart::avatar);
}

// Every state of the row, selected and focused as the state names, in one log.
TEST(EchoRow, EveryStateDraws) {
  struct Case {
    const char* state;
    bool selected, focused;
  };
  // The order is part of the recording: all states are joined into one log, so adding, moving or
  // renaming a case changes the text that is compared.
  const Case cases[] = {{"read", false, false},     {"unread", false, false},    {"unread", true, true},
                        {"read", true, false},      {"starred", false, false},   {"sending", false, false},
                        {"queued", false, false},   {"attachment", false, false}, {"threaded", false, false},
                        {"placeholder", false, false}, {"memo", false, false},   {"triangle", false, false},
                        {"localSent", false, false}};
  QString log;
  for (const Case& c : cases) {
    RowContext ctx;
    ctx.selected = c.selected;
    ctx.focused = c.focused;
    const RowContent content = stateRow(QString::fromLatin1(c.state));
    const RowLayout layout = rows::layoutRow(content, ctx, {380, 86});
    // A new canvas for each state keeps its log to that state's drawing alone.
    RecordingCanvas canvas;
    // An assertion, not an expectation: a failed paint ends the test before a partial log is
    // compared with the recording.
    ASSERT_TRUE(rows::paintRow(canvas, layout, content, ctx, colors()));
    // The heading marks where a state begins, for example "# unread selected focused", so a
    // difference in the log can be traced to its state.
    log += QStringLiteral("# %1%2%3\n").arg(QString::fromLatin1(c.state), c.selected ? " selected" : "",
                                            c.focused ? " focused" : "");
    log += canvas.log();
  }
  testing::expectRecording(log, QStringLiteral("tests/data/ui/echo_rows.log"));
}

TEST(RowDrawing, PlaceholderVeilAndPriorityLines) {
  RowContent fake = stateRow("placeholder");
  RowLayout l = rows::layoutRow(fake, RowContext(), {380, 86});
  // The veil is 85 tall in a row of 86, leaving the last point uncovered.
  EXPECT_EQ(l.find(RowPart::veil)->frame, QRectF(0, 0, 380, 85));
  EXPECT_EQ(rows::layoutRow(plainRow(), RowContext(), {380, 86}).find(RowPart::veil), nullptr);
  RowContext ctx;
  ctx.usePriority = true;
  struct Case {
    qint64 priority;
    const char* pattern;
  };
  // A null pattern means that no line is expected: priority 3 has none, while 2 and 5 name
  // different tints.
  for (const Case& c : {Case{2, "tintred"}, Case{3, nullptr}, Case{5, "tintyellow"}}) {
    RowContent row = plainRow();
    row.xPriority = c.priority;
    const RowLayout layout = rows::layoutRow(row, ctx, {380, 86});  // the item lives in the layout
    const RowItem* line = layout.find(RowPart::priorityLine);
    if (!c.pattern) {
      EXPECT_EQ(line, nullptr);
      continue;
    }
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, QString::fromLatin1(c.pattern));
  }
  RowContent red = plainRow();
  red.xPriority = 1;
  ctx.allInbox = true;
  EXPECT_EQ(rows::layoutRow(red, ctx, {380, 86}).find(RowPart::priorityLine)->frame.width(), 376);
  // Same row and same context but for the theme: theme 2 gets no shared line even at priority 1.
  ctx.theme = 2;
  EXPECT_EQ(rows::layoutRow(red, ctx, {380, 86}).find(RowPart::priorityLine), nullptr);
}

// A placeholder row is used because its layout holds a veil, so an empty log shows that this was
// skipped along with the theme's own drawing.
TEST(RowDrawing, AThemeThatThrowsIsCaughtAndSkipsTheSharedSteps) {
  const RowContent fake = stateRow("placeholder");
  const RowLayout l = rows::layoutRow(fake, RowContext(), {380, 86});
  RecordingCanvas canvas;
  rows::setThemeFaultForTesting(true);
  // This must not become an assertion: the fault switch belongs to no object here, and returning
  // early would leave it on for the tests that follow.
  EXPECT_FALSE(rows::paintRow(canvas, l, fake, RowContext(), colors()));
  rows::setThemeFaultForTesting(false);
  EXPECT_TRUE(canvas.lines().isEmpty());
}

}  // namespace
}  // namespace skylark
