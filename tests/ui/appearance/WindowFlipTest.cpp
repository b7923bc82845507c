// Window flips: the corner formulas through a turn in both directions, the end state and the
// "flipped_window" announcement on every path, the layer flip's lengths with the modifiers
// (manual clock), and a golden of one frame.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>

#include <cmath>

#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KModifiers.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KWindow.h"
#include "support/UiHarness.h"
#include "ui/appearance/AppearanceTestSupport.h"
#include "ui/appearance/WindowFlip.h"

namespace skylark {
namespace {

// Checks window flips at three depths: the pure corner and transform formulas, the shared flipper
// driving two windows, and one painted frame. The formulas take a size, a progress from 0 to 1 and
// a direction, and give corners measured from the bottom left. For the running tests the Flip
// fixture holds two windows, a count of the end announcements and run(), which alternates clock
// steps with event processing. The flipper is one object shared by the tests, so a test that
// starts a turn runs it out before its windows are destroyed.
constexpr QSizeF kSize(400, 300);

// Corner y grows upwards, so top minus bottom is a positive height.
double rightHeight(const flip::Corners& k) { return k.topRight.y() - k.bottomRight.y(); }
double leftHeight(const flip::Corners& k) { return k.topLeft.y() - k.bottomLeft.y(); }

TEST(FlipCorners, StartFlatTurnAndEndFlat) {
  for (double dir : {1.0, -1.0}) {
    const flip::Corners start = flip::perspectiveCorners(kSize, 0, dir);
    EXPECT_EQ(start.topLeft, QPointF(0, 300));
    EXPECT_EQ(start.topRight, QPointF(400, 300));
    EXPECT_EQ(start.bottomLeft, QPointF(0, 0));
    EXPECT_EQ(start.bottomRight, QPointF(400, 0));
    EXPECT_FALSE(start.back);

    // At progress 1 the angle is pi, whose sine does not come out as exactly zero, so these
    // comparisons need a tolerance while the flat start is compared exactly.
    const flip::Corners end = flip::perspectiveCorners(kSize, 1, dir);
    EXPECT_TRUE(end.back);
    EXPECT_NEAR(end.topLeft.x(), 0, 1e-9);
    EXPECT_NEAR(end.topRight.x(), 400, 1e-9);
    EXPECT_NEAR(end.topRight.y(), 300, 1e-9);
    EXPECT_NEAR(end.bottomLeft.y(), 0, 1e-9);
  }
  // A quarter in: forward, the right edge goes away (shorter), the left comes nearer (taller).
  const flip::Corners fwd = flip::perspectiveCorners(kSize, 0.25, 1);
  EXPECT_LT(rightHeight(fwd), 300);
  EXPECT_GT(leftHeight(fwd), 300);
  const flip::Corners back = flip::perspectiveCorners(kSize, 0.25, -1);
  EXPECT_GT(rightHeight(back), 300);
  EXPECT_LT(leftHeight(back), 300);
  // W = 200, D = 1000, a = pi/4: x_r = 141.42, z_r = 1141.42.
  const double c = 200 * std::cos(M_PI / 4), s = 200 * std::sin(M_PI / 4);
  // In numbers: x = 200 + 141421.36 / 1141.42 = 323.90 and y = 150 + 150000 / 1141.42 = 281.42.
  // The divisor above 1000 is what pulls the receding edge towards the centre.
  EXPECT_NEAR(fwd.topRight.x(), 200 + 1000 * c / (1000 + s), 1e-9);
  EXPECT_NEAR(fwd.topRight.y(), 150 + 1000 * 150 / (1000 + s), 1e-9);
  // The left edge comes nearer, so s is subtracted: the divisor is 858.58 and x is about 35.28.
  EXPECT_NEAR(fwd.bottomLeft.x(), 200 - 1000 * c / (1000 - s), 1e-9);

  // Just past half way the final picture shows the right way round: its right edge is right.
  const flip::Corners half = flip::perspectiveCorners(kSize, 0.51, 1);
  EXPECT_TRUE(half.back);
  EXPECT_GT(half.topRight.x(), half.topLeft.x());
  // The change of picture comes strictly after the half: exactly 0.5 still shows the initial one.
  EXPECT_FALSE(flip::perspectiveCorners(kSize, 0.5, 1).back);
}

TEST(FlipCorners, PictureTransformMapsThePictureOntoTheCorners) {
  const flip::Corners k = flip::perspectiveCorners(kSize, 0.3, 1);
  const QTransform t = flip::pictureTransform(kSize, k);
  const QPointF tl = t.map(QPointF(0, 0)), br = t.map(QPointF(400, 300));
  EXPECT_NEAR(tl.x(), k.topLeft.x(), 1e-6);
  // The picture's y runs downwards and the corners' y upwards, hence height minus y. Two opposite
  // corners are enough to catch a mirrored or upside-down mapping.
  EXPECT_NEAR(tl.y(), 300 - k.topLeft.y(), 1e-6);
  EXPECT_NEAR(br.x(), k.bottomRight.x(), 1e-6);
  EXPECT_NEAR(br.y(), 300 - k.bottomRight.y(), 1e-6);
}

TEST(FlipCorners, LayerFlipLengthsWithTheModifiers) {
  // Shift doubles the length, and Shift with Control makes it eight times as long: 0.5 becomes 1.0
  // and 4.0.
  EXPECT_EQ(flip::layerFlipDuration(0.5, Qt::NoModifier), 0.5);
  EXPECT_EQ(flip::layerFlipDuration(0.5, Qt::ShiftModifier), 1.0);
  EXPECT_EQ(flip::layerFlipDuration(0.5, Qt::ShiftModifier | toQtModifiers(KModifier::Control)), 4.0);
  EXPECT_EQ(flip::layerFlipDuration(0.5, toQtModifiers(KModifier::Control)), 0.5) << "Control alone does nothing";
  // A layer turned by 0 is the identity; by pi/2 it is edge-on.
  EXPECT_TRUE(flip::layerTransform(kSize, 0).isIdentity());
  // Stopping just short of pi/2 leaves the layer a sliver of width; its left edge then lies almost
  // on the centre line, x = 200.
  const QTransform edge = flip::layerTransform(kSize, M_PI / 2 - 1e-6);
  EXPECT_NEAR(edge.map(QPointF(0, 0)).x(), 200, 1e-2);
}

// Starts each test with `from` on screen and `to` not yet shown. The frames differ in both place
// and size, so a test can tell whether `to` took over the frame of `from` or kept its own size.
struct Flip : testing::Timed {
  KWindow from{QRectF(100, 120, 420, 300)};
  KWindow to{QRectF(300, 300, 200, 150)};
  int posted = 0;
  QObject observer;
  Flip() {
    KNotificationCenter::defaultCenter().addObserver(&observer, kFlippedWindowNotification,
                                                     [this](const Notification&) { ++posted; });
    from.show();
  }
  // Advances in whole steps of 16 ms, so the time passed is rounded up: run(0.3) makes 19 steps,
  // 304 ms. Events are processed after each step, which lets work queued by one step happen before
  // the next.
  void run(double seconds) {
    for (double t = 0; t < seconds; t += 0.016) {
      time.advance(std::chrono::milliseconds(16));
      QCoreApplication::processEvents();
    }
  }
};

TEST(WindowFlip, EndsWithTheFinalWindowInPlaceAndPostsOnce) {
  Flip f;
  WindowFlipper& flipper = WindowFlipper::shared();
  flipper.flippingToShowWindow(&f.from, &f.to, false);
  EXPECT_EQ(f.to.frame(), f.from.frame()) << "the final window takes the initial one's frame";
  ASSERT_TRUE(flipper.isFlipping());
  // During the turn the flipper draws in place of both windows: the initial one is hidden, the
  // final one is shown but fully transparent until the end.
  EXPECT_FALSE(f.from.isVisible());
  EXPECT_TRUE(f.to.isVisible());
  EXPECT_EQ(f.to.windowOpacity(), 0);
  // The flipper's window is larger than the frame it turns, because the near edge grows taller
  // than the window: 420 x 300 becomes 548 x 812, with the original frame at (64, 256) inside it.
  EXPECT_EQ(QRectF(flipper.geometry()), f.from.frame().adjusted(-64, -256, 64, 256));
  EXPECT_EQ(flipper.originalFrame(), QRectF(64, 256, 420, 300));
  f.run(0.3);
  EXPECT_GT(flipper.value(), 0);
  EXPECT_LT(flipper.value(), 1);
  EXPECT_EQ(f.posted, 0);
  // With the first run this makes 912 ms, past the end of the turn.
  f.run(0.6);
  EXPECT_FALSE(flipper.isFlipping());
  EXPECT_EQ(f.posted, 1);
  EXPECT_EQ(f.to.windowOpacity(), 1);
  EXPECT_FALSE(flipper.isVisible());
  // Time going on after the end must not announce it again.
  f.run(0.2);
  EXPECT_EQ(f.posted, 1);
}

TEST(WindowFlip, EveryPathPostsTheEnd) {
  Flip f;
  WindowFlipper& flipper = WindowFlipper::shared();
  // A hidden initial window: nothing to turn, the windows change places at once.
  f.from.hide();
  // The checks follow without run(): on this path the end is announced before the call returns.
  flipper.flippingToShowWindow(&f.from, &f.to, true);
  EXPECT_FALSE(flipper.isFlipping());
  EXPECT_EQ(f.posted, 1);
  EXPECT_TRUE(f.to.isVisible());
  EXPECT_EQ(f.to.windowOpacity(), 1);
  // No final window.
  flipper.flippingToShowWindow(&f.to, nullptr, true);
  EXPECT_EQ(f.posted, 2);
  // A second flip while one runs: the first ends, and is announced, before the second starts.
  f.from.show();
  flipper.flippingToShowWindow(&f.from, &f.to, true);
  ASSERT_TRUE(flipper.isFlipping());
  KWindow third(QRectF(0, 0, 300, 200));
  // `to` is still the final window of the running turn when it becomes the initial window of the
  // next, so the first turn has to be finished off inside this call.
  flipper.flippingToShowWindow(&f.to, &third, true);
  EXPECT_EQ(f.posted, 3);
  ASSERT_TRUE(flipper.isFlipping());
  EXPECT_EQ(QRectF(flipper.geometry()).size(), f.to.frame().size() + QSizeF(128, 512)) << "margins kept";
  // The final window goes away mid-turn.
  {
    // `gone` is destroyed at the closing brace with its turn under way. The fourth announcement
    // belongs to the turn to `third`, which this call cuts short.
    KWindow gone(QRectF(0, 0, 300, 200));
    flipper.flippingToShowWindow(&third, &gone, true);
    EXPECT_EQ(f.posted, 4);
  }
  // Four steps, 64 ms, are far less than a full turn; the flipper stops early because its final
  // window no longer exists, and still announces the end.
  f.run(0.05);
  EXPECT_FALSE(flipper.isFlipping());
  EXPECT_EQ(f.posted, 5);
}

TEST(WindowFlip, LayerFlipCentresTheNewWindowAndRunsForItsLength) {
  Flip f;
  WindowFlipper& flipper = WindowFlipper::shared();
  // Unlike the perspective flip, this one leaves the final window its size of 200 x 150 and moves
  // it to the shared midpoint (310, 270), so its origin becomes (210, 195).
  flipper.flipToWindow(&f.from, &f.to, 0.5, true);
  EXPECT_EQ(f.to.midpoint(), f.from.midpoint());
  EXPECT_EQ(f.to.frame().size(), QSizeF(200, 150));
  ASSERT_TRUE(flipper.isFlipping());
  // 464 ms are short of the half second asked for; the next run brings the total to 576 ms, beyond
  // it.
  f.run(0.45);
  EXPECT_TRUE(flipper.isFlipping());
  f.run(0.1);
  EXPECT_FALSE(flipper.isFlipping());
  EXPECT_EQ(f.to.windowOpacity(), 1);
  EXPECT_EQ(f.posted, 0) << "only the perspective flip is announced";
}

// The title bar and the column at the left make the picture asymmetrical, so a mirrored or
// upside-down frame would differ from the golden one.
QImage windowPicture(QSize size, QColor body, const QString& title) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(body);
  QPainter p(&img);
  p.fillRect(QRect(0, 0, size.width(), 38), KColor::hsbDegrees(210, 0.05f, 0.93f, 1));
  p.fillRect(QRect(20, 60, size.width() / 3, size.height() - 80), KColor::hsbDegrees(210, 0.1f, 0.85f, 1));
  p.setFont(KFont::boldSystem(14).qfont());
  p.drawText(QRect(0, 0, size.width(), 38), Qt::AlignCenter, title);
  return img;
}

TEST(WindowFlip, GoldenFrameAtAQuarter) {
  const QSize size(300, 200);
  // The two bodies differ in colour, which would show up a wrong choice of picture; at a quarter
  // the initial, white one is still drawn.
  const auto pics = WindowFlipper::picturesFor(windowPicture(size, KColor::white(), QStringLiteral("Sign in")),
                                               windowPicture(size, KColor::lightGray(), QStringLiteral("Loading")));
  // The frame is 428 x 360. With the picture's origin at (64, 60) there is room on every side for
  // the edge that grows; in direction -1 that is the right one.
  QImage frame(size + QSize(128, 160), QImage::Format_ARGB32_Premultiplied);
  frame.fill(QColor(70, 90, 120));
  QPainter p(&frame);
  WindowFlipper::drawPerspectiveFrame(p, pics, QPointF(64, 60), 0.25, -1);
  // Painting has to be finished before the image is compared.
  p.end();
  testing::expectGolden(frame, QStringLiteral("tests/data/golden/ui/window_flip_quarter.png"));
}

}  // namespace
}  // namespace skylark
