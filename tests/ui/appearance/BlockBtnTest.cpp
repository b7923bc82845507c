// The block-drawn buttons: the block's call, the fade and switch mode, the attached pop-up.
#include <gtest/gtest.h>

#include <QMouseEvent>

#include <chrono>

#include "platform/ui/KAttachedWindow.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/RecordingCanvas.h"
#include "ui/appearance/AppearanceTestSupport.h"
#include "ui/appearance/BlockBtn.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;

// Drives BlockBtn and BlockPopUpButton in a real window, with a pointer that only the test moves
// and a clock that only time.advance() moves. Hovering comes from mouse moves sent straight to the
// button, so its effects can be checked on the next line, while a fade needs the clock advanced
// first. Buttons are children of the fixture's window, which deletes them, so tests hold plain
// pointers. The Timed base is built before the window and outlives it.
struct BlockButtons : ::testing::Test, testing::Timed {
  testing::PointerWindow w;
  BlockBtn* button(QRectF frame = QRectF(20, 20, 60, 24)) {
    auto* b = new BlockBtn(frame, &w.window);
    b->show();
    return b;
  }
};

TEST_F(BlockButtons, TheBlockDrawsTheWholeButtonWithTheHoverFlag) {
  BlockBtn* b = button();
  EXPECT_FALSE(b->isBordered());
  EXPECT_EQ(b->buttonType(), KButtonType::momentaryChange);
  EXPECT_FALSE(b->acceptsFirstResponder());
  std::vector<bool> hovers;
  b->setBlockDrawingBlock([&](KCanvas& c, const QRectF& frame, KButtonCell& cell, bool hover) {
    hovers.push_back(hover);
    EXPECT_EQ(frame, QRectF(0, 0, 60, 24));
    // Addresses are compared: the block must receive the button's own cell, not a copy.
    EXPECT_EQ(&cell, &b->cell());
    c.fillRect(frame);
  });
  RecordingCanvas c;
  b->drawInto(c, b->bounds());
  w.moveTo(b, QPoint(5, 5));
  b->drawInto(c, b->bounds());
  // The first drawing happens with the pointer still far outside at (-1000, -1000), the second
  // after the move.
  EXPECT_EQ(hovers, (std::vector<bool>{false, true}));
  EXPECT_EQ(c.log().count(QStringLiteral("fill rect")), 2);  // the block's fills
  EXPECT_FALSE(c.log().contains(QStringLiteral("grad=")));    // and nothing of the platform's
}

TEST_F(BlockButtons, FadeRestsAtFourTenths) {
  BlockBtn* b = button();
  b->setHoverAlpha(true);
  // The slack leaves room for 0.4 held in single precision, which is off by about 6e-9.
  EXPECT_NEAR(b->alphaValue(), 0.4, 1e-7);
  w.moveTo(b, QPoint(5, 5));
  // 300 ms must cover the whole fade, since the next check wants exactly 1.
  time.advance(300ms);
  EXPECT_DOUBLE_EQ(b->alphaValue(), 1.0);
  w.leave(b);
  time.advance(300ms);
  EXPECT_NEAR(b->alphaValue(), 0.4, 1e-7);
}

// Switch mode: an "on" button keeps its hovering opacity when the pointer leaves; mixed leaves
// the opacity alone.
TEST_F(BlockButtons, SwitchModeOpacityFollowsTheState) {
  BlockBtn* b = button();
  b->setAlterAlpha(0.3, 0.9);
  b->setSwitchMode(true);
  EXPECT_DOUBLE_EQ(b->alphaValue(), 0.3);
  // The clock is not advanced between setState() and the check, so a state change has to set the
  // opacity at once, without a fade.
  b->setState(kOnState);
  EXPECT_DOUBLE_EQ(b->alphaValue(), 0.9);
  w.moveTo(b, QPoint(5, 5));
  time.advance(300ms);
  w.leave(b);
  time.advance(300ms);
  EXPECT_DOUBLE_EQ(b->alphaValue(), 0.9);
  // Coming from "on", mixed must stay at 0.9; a fall back to the resting 0.3 would show here.
  b->setState(kMixedState);
  EXPECT_DOUBLE_EQ(b->alphaValue(), 0.9);
  EXPECT_EQ(b->state(), kMixedState);
  b->setState(kOffState);
  EXPECT_DOUBLE_EQ(b->alphaValue(), 0.3);
  w.moveTo(b, QPoint(5, 5));
  time.advance(300ms);
  w.leave(b);
  time.advance(300ms);
  EXPECT_DOUBLE_EQ(b->alphaValue(), 0.3);
}

// Made with side right and an empty point on purpose of contrast: the test below expects another
// side and point, which the button therefore has to set itself. The counter tells how often the
// button asked for a window.
std::unique_ptr<KAttachedWindow> labelWindow(KButton& control, const QString& text, int* made) {
  ++*made;
  auto* label = new KLabel(QRectF(0, 0, 10, 10));
  label->setStringValue(text);
  label->sizeToFit();
  return std::make_unique<KAttachedWindow>(label, control.window(), QPointF(), KAttachedWindow::Side::right, 10);
}

TEST_F(BlockButtons, AttachedWindowBelowWhileThePointerIsOverAnEnabledButton) {
  BlockBtn* b = button(QRectF(100, 50, 60, 24));
  int made = 0;
  b->EnableAttachedWindow(QStringLiteral("Archive"),
                          [&](KButton& c, const QString& t) { return labelWindow(c, t, &made); });
  w.moveTo(b, QPoint(5, 5));
  // Fatal, because the following lines dereference the window.
  ASSERT_NE(b->atooltipWindow(), nullptr);
  EXPECT_EQ(b->atooltipWindow()->side(), KAttachedWindow::Side::below);
  // The centre of the button's frame: 100 + 60 / 2 = 130 and 50 + 24 / 2 = 62.
  EXPECT_EQ(b->atooltipWindow()->point(), QPointF(130, 62));
  EXPECT_TRUE(b->atooltipWindow()->isVisible());
  // A replayed entry while hovering builds no second window.
  b->mouseEntered();
  EXPECT_EQ(made, 1);
  w.leave(b);
  EXPECT_EQ(b->atooltipWindow(), nullptr);
  // Every entry builds a new one; a disabled button shows none.
  w.moveTo(b, QPoint(5, 5));
  EXPECT_EQ(made, 2);
  w.leave(b);
  b->setEnabled(false);
  w.moveTo(b, QPoint(5, 5));
  EXPECT_EQ(made, 2);
  EXPECT_EQ(b->atooltipWindow(), nullptr);
}

TEST_F(BlockButtons, ABlockThatGivesNoWindowShowsNothing) {
  BlockBtn* b = button();
  b->EnableAttachedWindow(QStringLiteral("x"), [](KButton&, const QString&) { return nullptr; });
  w.moveTo(b, QPoint(5, 5));
  EXPECT_EQ(b->atooltipWindow(), nullptr);
  // Leaving must also cope with there being no window to close.
  w.leave(b);
  EXPECT_EQ(b->atooltipWindow(), nullptr);
}

TEST_F(BlockButtons, PopUpButtonSelectsTheChosenItemAndSendsItsAction) {
  auto* p = new BlockPopUpButton(QRectF(10, 10, 120, 22), &w.window);
  p->show();
  p->addItemWithTitle(QStringLiteral("Sans"));
  p->addItemWithTitle(QStringLiteral("Serif"));
  // The first item added becomes the selection without any choice being made.
  EXPECT_EQ(p->titleOfSelectedItem(), QStringLiteral("Sans"));
  EXPECT_EQ(p->title(), QStringLiteral("Sans"));
  int sent = 0;
  p->setActionBlock([&](KButton*) { ++sent; });
  // Fires the menu item directly, so no menu has to open; the choice must change selection and
  // title and send the action once.
  p->menu()->items()[1]->fire();
  EXPECT_EQ(p->indexOfSelectedItem(), 1);
  EXPECT_EQ(p->title(), QStringLiteral("Serif"));
  EXPECT_EQ(sent, 1);
  EXPECT_FALSE(p->hover());
  w.moveTo(p, QPoint(3, 3));
  EXPECT_TRUE(p->hover());
}

}  // namespace
}  // namespace skylark
