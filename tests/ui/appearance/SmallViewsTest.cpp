// Colour bands and shapes, the button over a band, the fading picture, and the views that hand
// the mouse to their container.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "platform/ui/KColor.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/RecordingCanvas.h"
#include "ui/appearance/AppearanceTestSupport.h"
#include "ui/appearance/SmallViews.h"

namespace skylark {
namespace {

// Draws a view into a recording canvas and keeps the lines that fill something, so the colour
// tests compare text and not pixels. A view that paints nothing gives an empty string. The other
// tests watch behaviour instead: a manual clock moves the picture's fade, and mouse presses sent
// straight to child views are counted in the container above them.
QString drawn(KView& v) {
  RecordingCanvas c;
  v.drawInto(c, v.bounds());
  return c.lines().filter(QStringLiteral("fill")).join(u'\n');
}

TEST(ColoredView, NilIsTransparentAndEachShapeFillsItsWay) {
  ColoredView plain(QRectF(0, 0, 40, 20));
  EXPECT_TRUE(drawn(plain).isEmpty());
  plain.AssignColor(KColor::white());
  EXPECT_TRUE(drawn(plain).contains(QStringLiteral("0,0,40,20"))) << drawn(plain).toStdString();
  ColoredView rounded(QRectF(0, 0, 40, 20), KColor::black(), KColor::white(), 4, 4);
  const QString g = drawn(rounded);
  EXPECT_TRUE(g.contains(QStringLiteral("rrect(0,0,40,20,4,4)"))) << g.toStdString();
  // The recorded gradient has a stop at 0.99, not at the very end.
  EXPECT_TRUE(g.contains(QStringLiteral("@0.99"))) << g.toStdString();
  // Assigning a pair of colours turns the gradient off, even for a view constructed with one.
  rounded.AssignColor(KColor::black(), KColor::white());
  EXPECT_FALSE(rounded.gradient()) << "the pair is kept, the first colour drawn";
  EXPECT_FALSE(drawn(rounded).contains(QStringLiteral("grad")));
}

TEST(ColoredView, ButtonBandRunsFromFiveToTwentyFive) {
  ColoredButton button(QRectF(0, 0, 80, 30), KColor::hsbDegrees(200, 0.5f, 0.9f, 1));
  // The band leaves 5 points free above and below: in a height of 30 it starts at 5 and is 20
  // high.
  const QString g = drawn(button);
  EXPECT_TRUE(g.contains(QStringLiteral("rrect(0,5,80,20,3,3)"))) << g.toStdString();
  // Without a colour the button still has a gradient, so front() is valid, but its first stop is
  // fully transparent.
  ColoredButton clear(QRectF(0, 0, 80, 30));
  EXPECT_EQ(clear.gradient().front().color.alpha(), 0);
}

TEST(FadingImageView, ASecondCrossFadeWaitsButAssignAlwaysReplaces) {
  // Declared before the view, so the view is destroyed first, while the manual clock still exists.
  testing::Timed timed;
  FadingImageViewQuill view(QRectF(0, 0, 32, 32));
  const KImage a = KImageRegistry::shared().imageNamed(QStringLiteral("refresh"));
  const KImage b = KImageRegistry::shared().imageNamed(QStringLiteral("sync"));
  view.CrossFadeImage(a);
  EXPECT_TRUE(view.animating());
  // A cross-fade asked for during another leaves the current picture in place.
  view.CrossFadeImage(b);
  EXPECT_EQ(view.image().name(), a.name());
  // AssignImage() changes the picture at once and does not end the running fade, as the fraction
  // below shows.
  view.AssignImage(b);
  EXPECT_EQ(view.image().name(), b.name());
  // Ten seconds is near the middle of the fade and 21 seconds is past its end. The wide range
  // leaves the exact curve open.
  timed.time.advance(std::chrono::seconds(10));
  EXPECT_GT(view.fadeFraction(), 0.3);
  EXPECT_LT(view.fadeFraction(), 0.7);
  timed.time.advance(std::chrono::seconds(11));
  EXPECT_FALSE(view.animating());
  EXPECT_EQ(view.fadeFraction(), 1);
}

// Counts the presses that its subviews pass up.
struct Container : KView {
  using KView::KView;
  int presses = 0;
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(ForwardingViews, ClicksReachTheContainer) {
  Container box(QRectF(0, 0, 200, 100));
  auto* forwarding = new NSViewForwarding(QRectF(10, 10, 50, 50));
  box.addSubview(forwarding);
  auto* label = new NSTextFieldForwardng(QRectF(80, 10, 80, 20));
  box.addSubview(label);
  box.show();
  for (QWidget* w : {static_cast<QWidget*>(forwarding), static_cast<QWidget*>(label)}) {
    // The local point (5, 5) lies inside both views, and the global point is worked out from the
    // same one so that the two agree.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the count is final after the loop: one press from
    // each view.
    QApplication::sendEvent(w, &press);
  }
  EXPECT_EQ(box.presses, 2);
  EXPECT_TRUE(label->mouseDownCanMoveWindow());
  EXPECT_TRUE(label->acceptsFirstMouse());

  MousDownView handle(QRectF(0, 0, 10, 10));
  EXPECT_FALSE(handle.mouseDownCanMoveWindow());
  handle.setMouseDownx(true);
  EXPECT_TRUE(handle.mouseDownCanMoveWindow());
}

}  // namespace
}  // namespace skylark

#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KWindow.h"
#include "ui/appearance/HMTrafficLightButton.h"

namespace skylark {
namespace {

// Hover is announced by notification to the whole group of buttons, while active and inactive
// belong to the button's own window. Hover wins over both.
TEST(TrafficLightButton, LooksByWindowStateAndGroupHover) {
  KWindow window(QRectF(0, 0, 300, 200));
  auto* button = new HMTrafficLightButton(QRectF(8, 8, 12, 12));
  window.contentView()->addSubview(button);
  button->setIdentifier(QStringLiteral("close"));
  button->setup();
  EXPECT_EQ(button->look(), QStringLiteral("inactive")) << "a window that is not main";
  // The event loop runs before the look is read, so a delivery that is queued has also arrived.
  KNotificationCenter::defaultCenter().post(kTrafficButtonMouseEnter);
  QCoreApplication::processEvents();
  EXPECT_EQ(button->look(), QStringLiteral("hover")) << "hover shows whatever the window state";
  KNotificationCenter::defaultCenter().post(kTrafficButtonMouseExit);
  QCoreApplication::processEvents();
  EXPECT_EQ(button->look(), QStringLiteral("inactive"));
  // Called directly, so the test does not depend on the window system really making the window
  // main.
  button->setActiveState();
  EXPECT_EQ(button->look(), QStringLiteral("active"));
  button->hoverIn();
  button->setActiveState();
  EXPECT_EQ(button->look(), QStringLiteral("hover")) << "becoming main while hovered";
  KWindow other(QRectF(0, 0, 100, 100));
  emit other.didResignKey();
  EXPECT_EQ(button->look(), QStringLiteral("hover")) << "another window's change leaves it alone";
}

}  // namespace
}  // namespace skylark
