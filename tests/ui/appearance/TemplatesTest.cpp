// The drawing templates: the recorded drawing of every template in every state, the edge cases of
// their rectangles and images, and the tooltip bubble.
#include <gtest/gtest.h>

#include "platform/ui/KAttachedWindow.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/RecordingCanvas.h"
#include "support/UiHarness.h"
#include "ui/appearance/AppearanceTestSupport.h"
#include "platform/ui/KColor.h"
#include "ui/appearance/DropButton.h"
#include "ui/appearance/Templates.h"

namespace skylark {
namespace {

// Runs the drawing templates on prepared button cells and checks the recorded drawing commands.
// One row of the state table is turned into a fresh cell, a template block draws it, and the log
// is either compared with a stored recording or searched for one telling piece. Templates may
// write to the cell they are given, so cells are not shared between comparisons. The tooltip tests
// build bubbles from real buttons in a window and compare their position, then their pixels at two
// ratios.
struct State {
  const char* name;
  int state;
  bool pressed;
  bool enabled;
};
// Names and order go into the recorded log, so a new, renamed or moved row also changes
// templates.log.
const State kStates[] = {
    {"normal", kOffState, false, true},
    {"pressed", kOffState, true, true},
    {"disabled", kOffState, false, false},
    {"on", kOnState, false, true},
};

// Builds the cell for one state. The image template gets two different images, so the log tells
// which of them was chosen.
KButtonCell cellFor(const State& s, const QString& name) {
  KButtonCell cell;
  cell.setTitle(name == QStringLiteral("microButtonBlock") ? QStringLiteral("12 new") : QStringLiteral("Archive"));
  cell.setState(s.state);
  cell.setHighlighted(s.pressed);
  cell.setEnabled(s.enabled);
  if (name == QStringLiteral("imageBlock")) {
    cell.setImage(KImageRegistry::shared().imageNamed(QStringLiteral("b_reply")));
    cell.setAlternateImage(KImageRegistry::shared().imageNamed(QStringLiteral("b_forwarded")));
  }
  return cell;
}

TEST(Templates, EveryTemplateInEveryStateDrawsAsRecorded) {
  QString log;
  for (const auto& [name, block] : Templates::sharedTemplates().named()) {
    for (const State& s : kStates) {
      // A new cell for each state, because a template can change its cell: imageBlock, for one,
      // fills in a missing alternate image.
      KButtonCell cell = cellFor(s, name);
      RecordingCanvas c;
      block(c, QRectF(0, 0, 90, 24), cell, false);
      // The heading names template and state, so a difference in the long joined log can be traced
      // to one drawing.
      log += QStringLiteral("# %1 %2\n").arg(name, QString::fromLatin1(s.name)) + c.log();
    }
  }
  testing::expectRecording(log, QStringLiteral("tests/data/ui/templates.log"));
}

TEST(Templates, TheHoverFlagChangesNothing) {
  for (const auto& [name, block] : Templates::sharedTemplates().named()) {
    for (const State& s : kStates) {
      // Two equal cells, so nothing the first drawing leaves in its cell can affect the second.
      KButtonCell a = cellFor(s, name), b = cellFor(s, name);
      RecordingCanvas off, on;
      block(off, QRectF(0, 0, 90, 24), a, false);
      block(on, QRectF(0, 0, 90, 24), b, true);
      EXPECT_EQ(off.log(), on.log()) << qPrintable(name) << " " << s.name;
    }
  }
}

TEST(Templates, TitleRectanglesKeepTheirRules) {
  const Templates& t = Templates::sharedTemplates();
  KButtonCell cell;
  cell.setTitle(QStringLiteral("Cancel"));
  // Each frame is chosen to break a simpler rule. A height of 40 still gives a title 24 high, a
  // width of 0.4 is raised to 1, and 80.7 by 20.6 is cut down to 80 by 20, not rounded. The
  // drop-down's origin (5, 1) moves to (26, 9), that is 21 to the right and 8 down.
  struct Case {
    const char* name;
    // A reference into the shared templates, which outlive the table.
    const Templates::Block& block;
    QRectF frame;
    const char* rect;
  } cases[] = {
      {"cancel: always 24 high", t.cancelButtonBlock, QRectF(0, 0, 80, 40), "rect=0,4,80,24"},
      {"advanced: at least 1 wide", t.advButtonBlock, QRectF(0, 0, 0.4, 20), "rect=0,3,1,20"},
      {"action: whole points", t.actionButtonBlock, QRectF(0, 0, 80.7, 20.6), "rect=0,2,80,20"},
      {"outline: around the middle", t.borderlessOutlineBlock, QRectF(0, 0, 80, 30), "rect=0,8,80,30"},
      {"drop-down: past the selector", t.dropdownPopBlock, QRectF(5, 1, 80, 30), "rect=26,9,80,30"},
  };
  for (const Case& c : cases) {
    RecordingCanvas canvas;
    c.block(canvas, c.frame, cell, false);
    EXPECT_TRUE(canvas.log().contains(QString::fromLatin1(c.rect))) << c.name << "\n" << qPrintable(canvas.log());
  }
}

TEST(Templates, PressedOptionIsSolidBlackWithABlackOutline) {
  KButtonCell cell;
  cell.setTitle(QStringLiteral("Options"));
  cell.setHighlighted(true);
  RecordingCanvas c;
  Templates::sharedTemplates().optionButtonBlock(c, QRectF(0, 0, 80, 22), cell, false);
  // Both stops are the same black, so the gradient fills as one solid colour.
  EXPECT_TRUE(c.log().contains(QStringLiteral("grad=[hsb(0,0,0,1)@0,hsb(0,0,0,1)@1]"))) << qPrintable(c.log());
  // The outline is set in by half a point on each side, 80 to 79 and 22 to 21, so a line one point
  // wide stays inside the frame.
  EXPECT_TRUE(c.log().contains(QStringLiteral("stroke path=corners(0.5,0.5,79,21,4,15) color=hsb(0,0,0,1)")))
      << qPrintable(c.log());
}

TEST(Templates, AnImageButtonGainsItsImageAsAlternateAndShowsItByState) {
  KButtonCell cell;
  cell.setImage(KImageRegistry::shared().imageNamed(QStringLiteral("b_reply")));
  RecordingCanvas c;
  Templates::sharedTemplates().imageBlock(c, QRectF(0, 0, 20, 20), cell, false);
  // Drawing has written the image into the cell as its alternate, so a later change of state has
  // something to show.
  EXPECT_EQ(cell.alternateImage().name(), QStringLiteral("b_reply"));
  cell.setAlternateImage(KImageRegistry::shared().imageNamed(QStringLiteral("b_forwarded")));
  cell.setState(kOnState);
  RecordingCanvas on;
  Templates::sharedTemplates().imageBlock(on, QRectF(0, 0, 20, 20), cell, false);
  EXPECT_TRUE(on.log().contains(QStringLiteral("name=b_forwarded"))) << qPrintable(on.log());
  // Pressed while on, the button goes back to its plain image, a preview of what the click will
  // lead to.
  cell.setHighlighted(true);
  RecordingCanvas pressed;
  Templates::sharedTemplates().imageBlock(pressed, QRectF(0, 0, 20, 20), cell, false);
  EXPECT_TRUE(pressed.log().contains(QStringLiteral("name=b_reply"))) << qPrintable(pressed.log());
  // With no image in the cell the template draws nothing and does not fail.
  KButtonCell empty;
  RecordingCanvas none;
  Templates::sharedTemplates().imageBlock(none, QRectF(0, 0, 20, 20), empty, false);
  EXPECT_TRUE(none.lines().isEmpty());
}

TEST(Templates, ADisabledBorderlessButtonIsHalfDarkGreyWhateverItsState) {
  // The mixed state is included here, though the state table above leaves it out.
  for (int state : {kOffState, kOnState, kMixedState}) {
    KButtonCell cell;
    cell.setTitle(QStringLiteral("All"));
    cell.setState(state);
    cell.setEnabled(false);
    RecordingCanvas c;
    Templates::sharedTemplates().borderlessBlock(c, QRectF(0, 0, 60, 20), cell, false);
    EXPECT_TRUE(c.log().contains(QStringLiteral("color=hsb(0,0,0.333,0.5)"))) << qPrintable(c.log());
  }
}

TEST(Templates, TooltipBubbleLiesRightOfTheButtonsCentre) {
  testing::PointerWindow w;
  KButton* b = new KButton(QRectF(150, 100, 40, 20), &w.window);
  b->show();
  auto bubble = Templates::sharedTemplates().basicTooltipBlock(*b, QStringLiteral("Mark as read"));
  ASSERT_NE(bubble, nullptr);
  EXPECT_FALSE(bubble->isVisible());  // built, not shown
  // The bubble points at the button's centre: 150 + 40 / 2 = 170 and 100 + 20 / 2 = 110. With the
  // distance of 10 its left edge is at 180.
  EXPECT_EQ(bubble->point(), QPointF(170, 110));
  EXPECT_EQ(bubble->side(), KAttachedWindow::Side::right);
  EXPECT_DOUBLE_EQ(bubble->distance(), 10);
  EXPECT_DOUBLE_EQ(bubble->cornerRadius(), 40);
  EXPECT_DOUBLE_EQ(bubble->frameInParent().left(), 180);
}

// The bubble and its label drawn into an image of the window's size at the ratio.
QImage bubbleImage(KAttachedWindow& w, double ratio) {
  // The size is in pixels, points times ratio. Setting the ratio before the canvas is made lets
  // all drawing below stay in points.
  QImage img((QSizeF(w.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(ratio);
  // A new QImage holds undefined pixels, so it is filled first. The light grey also shows through
  // wherever the bubble is transparent.
  img.fill(KColor::hsbDegrees(210, 0, 0.97f, 1));
  QPainterCanvas c(img);
  w.drawBubble(c);
  // The label draws from its own (0, 0), so the canvas is moved to the label's place in the window
  // and then put back.
  c.save();
  c.translate(w.view()->frame().x(), w.view()->frame().y());
  w.view()->drawInto(c, w.view()->bounds());
  c.restore();
  return img;
}

TEST(Templates, TooltipBubblesAsGoldens) {
  testing::PointerWindow w;
  KButton* b = new KButton(QRectF(150, 100, 40, 20), &w.window);
  b->show();
  auto basic = Templates::sharedTemplates().basicTooltipBlock(*b, QStringLiteral("Mark as read"));
  auto* drop = new DropButton(QRectF(20, 20, 40, 40), KImage(), &w.window);
  drop->AssignSuperToolTip(QStringLiteral("ann@example.org"));
  auto dropTip = drop->attachedTooltip();
  // The same two bubbles are drawn at both ratios, which works because drawing leaves them
  // unchanged. The suffix keeps the images of the second ratio in files of their own.
  for (double ratio : {1.0, 2.0}) {
    const QString suffix = ratio == 2 ? QStringLiteral("@2x") : QString();
    testing::expectGolden(bubbleImage(*basic, ratio), QStringLiteral("tests/data/golden/ui/tooltip_basic%1.png").arg(suffix));
    testing::expectGolden(bubbleImage(*dropTip, ratio), QStringLiteral("tests/data/golden/ui/tooltip_badge_button%1.png").arg(suffix));
  }
}

}  // namespace
}  // namespace skylark
