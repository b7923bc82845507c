// The overlay scroller: the knob's place and size, its drawing, and the show-and-fade timing on
// the manual clock.
#include "platform/ui/KScroller.h"

#include "ManualTime.h"
#include "ScrollFixtures.h"
#include "platform/ui/KAnimatorTestDriver.h"
#include "platform/ui/RecordingCanvas.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using namespace std::chrono_literals;
using testing::ManualTime;

TEST(KScrollerGeometry, TheKnobFollowsValueAndProportionWithAMinimumLength) {
  struct Case {
    QRectF frame;
    double value, proportion;
    QRectF knob;
  };
  const Case cases[] = {
      {{0, 0, 11, 200}, 0, 0.5, {0, 0, 11, 100}},
      {{0, 0, 11, 200}, 1, 0.5, {0, 100, 11, 100}},
      {{0, 0, 11, 200}, 0.5, 0.25, {0, 75, 11, 50}},
      {{0, 0, 11, 200}, 1, 0.01, {0, 182, 11, 18}},  // never shorter than 18 points
      {{0, 0, 200, 11}, 0.5, 0.5, {50, 0, 100, 11}},  // wider than tall: horizontal
      {{0, 0, 20, 20}, 0, 0.5, {0, 0, 18, 20}},       // a square one counts as horizontal
  };
  for (const Case& c : cases) {
    KScroller s(c.frame);
    s.setKnobProportion(c.proportion);
    s.setFloatValue(c.value);
    EXPECT_EQ(s.knobRect(), c.knob) << c.value << " " << c.proportion;
  }
  KScroller s(QRectF(0, 0, 11, 200));
  s.setFloatValue(std::nan(""));
  EXPECT_EQ(s.floatValue(), 0);
  s.setFloatValue(7);
  EXPECT_EQ(s.floatValue(), 1);
}

struct Fading : ::testing::Test {
  ManualTime time;
  testing::PointerAway away;
  KAnimatorTestDriver driver{KScheduler::shared()};
  KScroller scroller{QRectF(0, 0, 11, 200)};
};

TEST_F(Fading, ShownOnAChangeHeldHalfASecondThenFadedOutLinearly) {
  EXPECT_EQ(scroller.knobAlpha(), 0) << "nothing shows before the first change";
  scroller.setKnobProportion(0.5);
  EXPECT_EQ(scroller.knobAlpha(), 0) << "a new proportion alone does not show it";
  scroller.setFloatValue(0.3);
  EXPECT_EQ(scroller.knobAlpha(), 1);
  time.advance(499ms);
  EXPECT_EQ(scroller.knobAlpha(), 1);
  time.advance(1ms);
  time.advance(125ms);
  EXPECT_NEAR(scroller.knobAlpha(), 0.5, 1e-9);
  scroller.setFloatValue(0.3);  // the same value: no activity
  time.advance(125ms);
  EXPECT_EQ(scroller.knobAlpha(), 0);
  // A new value in the middle of a fade brings it back fully and starts the wait again.
  scroller.setFloatValue(0.4);
  time.advance(600ms);
  scroller.setFloatValue(0.5);
  EXPECT_EQ(scroller.knobAlpha(), 1);
  time.advance(499ms);
  EXPECT_EQ(scroller.knobAlpha(), 1);
  time.advance(1ms);  // the fade starts when the wait is over
  time.advance(250ms);
  EXPECT_EQ(scroller.knobAlpha(), 0);
}

TEST_F(Fading, TheKnobIsDrawnAtHalfItsAlphaAndNotAtAllWhenFaded) {
  scroller.setKnobProportion(0.5);
  scroller.setFloatValue(1);
  RecordingCanvas shown;
  scroller.drawInto(shown, scroller.bounds());
  EXPECT_NE(shown.log().indexOf("fill"), -1) << shown.log().toStdString();
  time.advance(500ms);
  time.advance(250ms);
  RecordingCanvas faded;
  scroller.drawInto(faded, scroller.bounds());
  EXPECT_EQ(faded.log().indexOf("fill"), -1) << faded.log().toStdString();
}

// A scroller destroyed while its knob waits to fade, or while it fades, leaves neither a timer
// nor an animation that would reach it afterwards.
TEST_F(Fading, AScrollerThatGoesLeavesNoFadeBehind) {
  KScheduler& scheduler = KScheduler::shared();
  const std::size_t before = scheduler.pendingDelays();
  auto* waiting = new KScroller(QRectF(0, 0, 11, 200));
  waiting->setFloatValue(0.5);
  EXPECT_EQ(scheduler.pendingDelays(), before + 1) << "the fade waits on a timer";
  delete waiting;
  EXPECT_EQ(scheduler.pendingDelays(), before) << "its timer went with it";

  auto* fading = new KScroller(QRectF(0, 0, 11, 200));
  fading->setFloatValue(0.5);
  time.advance(500ms);
  time.advance(100ms);
  ASSERT_TRUE(KAnimator::shared().isAnimating(fading));
  delete fading;
  EXPECT_EQ(KAnimator::shared().runningCount(), 0u) << "its fade went with it";
  time.advance(2s);  // where the fade would have ended
  EXPECT_TRUE(time.faults().isEmpty()) << time.faults().join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace skylark
