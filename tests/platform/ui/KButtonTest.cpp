// The kit's push button: click tracking with the mouse, the state by button type, the image the
// platform's drawing shows, actions to a target or up the chain, and that drawing recorded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "platform/ui/KButton.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KResponder.h"
#include "platform/ui/RecordingCanvas.h"
#include "support/UiHarness.h"

namespace skylark {
namespace {

// Drives buttons and a bare cell through synthetic mouse events and direct setters, then checks
// the state, the actions sent and the image chosen. The mouse tests send press, move and release
// straight to the widget, in the order a real click gives them, while an action block counts what
// was sent. They share a fixture with a shown window; the other tests build their own objects. The
// last test joins the draw calls of four button states into one log and compares it with a stored
// recording.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// A new fixture is built for each test, so the count starts at 0 and the button has no earlier
// state. The window must be declared before the button, whose initializer takes its address as
// parent; the window then deletes the button.
struct Clicks : ::testing::Test {
  QWidget window;
  KButton* b = new KButton(QRectF(10, 10, 60, 24), &window);
  int fired = 0;
  Clicks() {
    window.resize(200, 100);
    window.show();
    b->setActionBlock([this](KButton*) { ++fired; });
  }
  // The press is at (5, 5) in the button's own coordinates, and only the place of release varies.
  // The highlight has to be gone after the release whether or not it ended inside.
  void click(QPoint releaseAt = QPoint(5, 5)) {
    mouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    EXPECT_TRUE(b->isHighlighted());
    mouse(b, QEvent::MouseMove, releaseAt, Qt::LeftButton);
    // A release reports the buttons still held after it, hence NoButton here, while the helper
    // names the left button as the one that changed.
    mouse(b, QEvent::MouseButtonRelease, releaseAt, Qt::NoButton);
    EXPECT_FALSE(b->isHighlighted());
  }
};

TEST_F(Clicks, AReleaseInsideSendsTheActionAndFlipsTheOnOffTypes) {
  struct Case {
    KButtonType type;
    int stateAfter;
  } cases[] = {{KButtonType::momentaryPushIn, kOffState}, {KButtonType::momentaryChange, kOffState},
               {KButtonType::toggle, kOnState}, {KButtonType::pushOnPushOff, kOnState}};
  for (const Case& c : cases) {
    // The toggling types leave the button on, so without this reset the pushOnPushOff case would
    // start from the state the toggle case left and end off.
    b->setState(kOffState);
    b->setButtonType(c.type);
    fired = 0;
    click();
    EXPECT_EQ(fired, 1) << int(c.type);
    EXPECT_EQ(b->state(), c.stateAfter) << int(c.type);
  }
  // The button still has the type of the last case, pushOnPushOff, so this click is one that
  // changes the state.
  b->setState(kMixedState);
  click();
  EXPECT_EQ(b->state(), kOnState);  // mixed turns on
}

TEST_F(Clicks, DraggingOutCancelsAndADisabledButtonIgnoresTheMouse) {
  // The button is 60 wide, so x = 100 takes both the move and the release outside it.
  click(QPoint(100, 5));
  EXPECT_EQ(fired, 0);
  b->setEnabled(false);
  EXPECT_FALSE(b->cell().isEnabled());
  mouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  EXPECT_FALSE(b->isHighlighted());
  mouse(b, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::NoButton);
  // A click made from code must respect the disabled state just as the mouse does.
  b->performClick();
  EXPECT_EQ(fired, 0);
}

// The action is looked up by name at run time, which needs the meta-object and Q_INVOKABLE. The
// name "Archive:" finds Archive, with the colon standing for its one argument.
struct Taker : QObject {
  Q_OBJECT
 public:
  int archived = 0;
  Q_INVOKABLE void Archive(QObject*) { ++archived; }
};

TEST(KButton, ActionsGoToTheTargetOrNowhereOnceItHasGone) {
  KButton b(QRectF(0, 0, 20, 20));
  auto* taker = new Taker;
  b.setTarget(taker);
  b.setAction("Archive:");
  EXPECT_TRUE(b.sendAction());
  EXPECT_EQ(taker->archived, 1);
  EXPECT_FALSE(b.sendAction("Unknown:"));
  delete taker;
  EXPECT_FALSE(b.sendAction());  // not passed up the chain to someone else
  // The button still counts as having a target after the object is deleted. That keeps a lost
  // target distinct from one that was not set, so the action is dropped.
  EXPECT_TRUE(b.hasTarget());
}

TEST(KButton, TheImageShownFollowsTypeStateAndPress) {
  KButtonCell cell;
  cell.setImage(KImageRegistry::shared().imageNamed(QStringLiteral("b_reply")));
  cell.setAlternateImage(KImageRegistry::shared().imageNamed(QStringLiteral("b_forwarded")));
  // With momentaryChange the alternate image follows the press, with toggle it follows the state,
  // and momentaryPushIn keeps the normal image even when on and pressed.
  struct Case {
    KButtonType type;
    int state;
    bool pressed;
    const char* shown;
  } cases[] = {
      {KButtonType::momentaryChange, kOffState, false, "b_reply"},
      {KButtonType::momentaryChange, kOffState, true, "b_forwarded"},
      {KButtonType::toggle, kOnState, false, "b_forwarded"},
      {KButtonType::toggle, kOffState, true, "b_reply"},
      {KButtonType::momentaryPushIn, kOnState, true, "b_reply"},
  };
  for (const Case& c : cases) {
    cell.setButtonType(c.type);
    cell.setState(c.state);
    cell.setHighlighted(c.pressed);
    EXPECT_EQ(cell.imageToShow().name(), QString::fromLatin1(c.shown)) << int(c.type) << c.state << c.pressed;
  }
  cell.setImageScaling(KImageScaling::proportionallyUpOrDown);
  // Scaling up stops at the height of 20, so the square image becomes 20 by 20 and is centred at x
  // = (40 - 20) / 2 = 10. Scaling down only leaves it at 16 by 16, centred at (12, 2).
  EXPECT_EQ(cell.imageRect(QRectF(0, 0, 40, 20), cell.image()), QRectF(10, 0, 20, 20));
  cell.setImageScaling(KImageScaling::proportionallyDown);
  EXPECT_EQ(cell.imageRect(QRectF(0, 0, 40, 20), cell.image()), QRectF(12, 2, 16, 16));
}

TEST(KButton, PlatformDrawingInEveryStateAsRecorded) {
  QString log;
  const char* names[] = {"normal", "pressed", "disabled", "on"};
  // Each pass builds a new button and changes one property, picked by the index that also names
  // the section, so no state leaks from one section into the next.
  for (int s = 0; s < 4; ++s) {
    QWidget parent;
    KButton b(QRectF(0, 0, 80, 24), &parent);
    b.setTitle(QStringLiteral("Reply"));
    b.setButtonType(KButtonType::pushOnPushOff);
    b.setImage(KImageRegistry::shared().imageNamed(QStringLiteral("b_reply")));
    b.setHighlighted(s == 1);
    b.setEnabled(s != 2);
    b.setState(s == 3 ? kOnState : kOffState);
    RecordingCanvas c;
    b.drawInto(c, b.bounds());
    log += QStringLiteral("# %1\n").arg(QString::fromLatin1(names[s])) + c.log();
  }
  testing::expectRecording(log, QStringLiteral("tests/data/ui/kbutton_states.log"));
}

}  // namespace
}  // namespace skylark

#include "KButtonTest.moc"
