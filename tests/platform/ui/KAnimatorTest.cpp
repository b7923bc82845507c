// The animator on the manual clock, stepped through the test animation driver: values at the start,
// middle and end for every timing curve, the proxies of a view, and completions that run exactly
// once whether an animation finishes, is replaced, or loses its view.
#include "platform/ui/KAnimator.h"
#include "platform/ui/KAnimatorTestDriver.h"
#include "platform/ui/KView.h"

#include "ManualTime.h"
#include "platform/foundation/MainQueue.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QWidget>

#include <cmath>
#include <functional>

namespace skylark {
namespace {

using namespace std::chrono_literals;
using testing::ManualTime;

// y at x for the cubic curve (0,0) c1 c2 (1,1), by bisection on the curve's parameter: an
// evaluation of its own, apart from the one the animator uses.
double bezierAt(double x, double c1x, double c1y, double c2x, double c2y) {
  // One coordinate of the curve at parameter s. The end points are 0 and 1, so the first term of
  // the cubic vanishes and the last is s cubed.
  auto coord = [](double s, double p1, double p2) {
    const double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  // x grows with s as long as both control x lie in 0..1, as they do here, so halving closes in on
  // the one s that gives x. Sixty halvings leave an interval of 2^-60, finer than a double can use
  // near 1.
  double lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (coord(mid, c1x, c2x) < x ? lo : hi) = mid;
  }
  // The same s, now put into the y coordinates, gives the eased value.
  return coord((lo + hi) / 2, c1y, c2y);
}

// The order of the members matters: the clock is in place before the driver and the animator are
// built and, as members die in reverse, outlasts them both.
struct Animated : ::testing::Test {
  ManualTime time;
  KAnimatorTestDriver driver{KScheduler::shared()};
  KAnimator animator;
};

struct TimingCase {
  const char* name;
  KTiming timing;
  // A fraction of the way, scaled by 100 in the test.
  double half;  // expected value at t = 0.5
};

TEST_F(Animated, ValuesAtStartMiddleAndEndForEveryTiming) {
  // Ease in and out is symmetric about the middle, so 0.5 is exact; the other curves are not, and
  // take their value from bezierAt.
  const TimingCase cases[] = {
      {"linear", KTiming::linear(), 0.5},
      {"easeIn", KTiming::easeIn(), bezierAt(0.5, 0.42, 0, 1, 1)},
      {"easeOut", KTiming::easeOut(), bezierAt(0.5, 0, 0, 0.58, 1)},
      {"easeInOut", KTiming::easeInOut(), 0.5},
      {"row insertion", KTiming::cubic(0.51, 0.52, 0.48, 1.0), bezierAt(0.5, 0.51, 0.52, 0.48, 1.0)},
      {"row removal", KTiming::cubic(0.17, 0.6, 0.18, 1.0), bezierAt(0.5, 0.17, 0.6, 0.18, 1.0)},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    QObject item;
    item.setProperty("offset", 0.0);
    int completed = 0;
    // The block runs before the call returns, and a setValue inside it takes the duration and
    // timing from the context, so both are set first.
    animator.runAnimationGroup(
        [&](KAnimationContext& ctx) {
          ctx.setDuration(0.4);
          ctx.setTiming(c.timing);
          animator.animator(&item).setValue("offset", 100.0);
        },
        [&] { ++completed; });
    EXPECT_DOUBLE_EQ(item.property("offset").toDouble(), 0.0);  // t = 0
    time.advance(200ms);
    // Half of 0.4 s has passed. The tolerance is 0.2 on a way of 100, room for two different
    // evaluations of one curve.
    EXPECT_NEAR(item.property("offset").toDouble(), 100.0 * c.half, 0.2);
    EXPECT_EQ(completed, 0);
    time.advance(200ms);
    // Exact, unlike the middle: the animation must land on its target and not merely near it.
    EXPECT_DOUBLE_EQ(item.property("offset").toDouble(), 100.0);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(animator.isAnimating(&item));
  }
  // The references themselves: the ease-out curve is ahead of linear at half time, ease-in behind.
  EXPECT_GT(bezierAt(0.5, 0, 0, 0.58, 1), 0.6);
  EXPECT_LT(bezierAt(0.5, 0.42, 0, 1, 1), 0.4);
}

TEST_F(Animated, ViewProxiesMoveFrameOriginAlphaAndBoundsOrigin) {
  QWidget bar;
  bar.resize(400, 38);
  auto* filter = new QWidget(&bar);
  filter->setGeometry(100, 8, 140, 38);
  QScrollArea clip(&bar);
  auto* content = new QWidget;
  // Much larger than the 100 x 100 clip, so that the scroll range reaches past 300; a shorter one
  // would clamp the animated origin.
  content->resize(1000, 1000);
  clip.setWidget(content);
  clip.resize(100, 100);
  bar.show();

  animator.runAnimationGroup([&](KAnimationContext& ctx) {
    ctx.setDuration(0.2);
    ctx.setTiming(KTiming::linear());
    animator.animator(filter).setFrameOrigin(QPointF(100, 0));
    animator.animator(filter).setAlphaValue(0.0);
    animator.animator(&clip).setBoundsOrigin(QPointF(0, 300));
  });
  time.advance(100ms);
  // x starts and ends at 100 while y goes from 8 to 0, so half way is (100, 4).
  EXPECT_EQ(filter->pos(), QPoint(100, 4));
  EXPECT_NEAR(KAnimator::alphaOf(filter), 0.5, 1e-9);
  EXPECT_EQ(KAnimator::boundsOriginOf(&clip), QPointF(0, 150));
  time.advance(100ms);
  EXPECT_EQ(filter->geometry(), QRect(100, 0, 140, 38));
  EXPECT_DOUBLE_EQ(KAnimator::alphaOf(filter), 0.0);
  EXPECT_EQ(KAnimator::boundsOriginOf(&clip), QPointF(0, 300));
}

TEST_F(Animated, ImplicitAnimationsTakeAQuarterSecondAndAZeroDurationSetsAtOnce) {
  QWidget view;
  view.setGeometry(0, 0, 100, 100);
  // Outside a group, so the defaults apply: 0.25 s, which makes 125 ms the middle, with the width
  // at 200 between 100 and 300.
  animator.animator(&view).setFrame(QRectF(0, 0, 300, 100));
  time.advance(125ms);
  EXPECT_EQ(view.width(), 200);  // ease in and out is symmetric: half way at half time
  time.advance(125ms);
  EXPECT_EQ(view.width(), 300);
  EXPECT_FALSE(animator.isAnimating(&view));

  animator.runAnimationGroup([&](KAnimationContext& ctx) {
    ctx.setDuration(0);
    animator.animator(&view).setFrame(QRectF(5, 5, 50, 50));
  });
  // Read without moving the clock: the frame is in place as soon as the group returns.
  EXPECT_EQ(view.geometry(), QRect(5, 5, 50, 50));
}

TEST_F(Animated, AReplacedAnimationCompletesOnceAndTheNewOneStartsWhereItStood) {
  QObject item;
  item.setProperty("y", 0.0);
  int first = 0, second = 0;
  // The counter is captured by reference because the completion runs long after this call has
  // returned; the ints it refers to live as long as the test.
  auto slide = [&](double to, int& counter) {
    animator.runAnimationGroup(
        [&](KAnimationContext& ctx) {
          ctx.setDuration(0.2);
          ctx.setTiming(KTiming::linear());
          animator.animator(&item).setValue("y", to);
        },
        [&counter] { ++counter; });
  };
  slide(100, first);
  time.advance(100ms);
  EXPECT_DOUBLE_EQ(item.property("y").toDouble(), 50.0);
  slide(0, second);  // the reverse starts before the first has finished
  EXPECT_EQ(first, 1) << "the replaced group completes when its animation is replaced";
  time.advance(100ms);
  // The reverse runs from 50 to 0 over its own full 200 ms, so its middle is 25; had it started
  // from 100, the value would be 50.
  EXPECT_DOUBLE_EQ(item.property("y").toDouble(), 25.0);
  // Far past the end of both, to catch a completion that runs a second time.
  time.advance(1s);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST_F(Animated, AGroupCompletesWhenItsLastAnimationEndsAndAtOnceWhenItStartedNone) {
  QObject a, b;
  a.setProperty("v", 0.0);
  b.setProperty("v", 0.0);
  int done = 0;
  animator.runAnimationGroup(
      [&](KAnimationContext& ctx) {
        ctx.setDuration(0.2);
        animator.animator(&a).setValue("v", 1.0);
        animator.runAnimationGroup([&](KAnimationContext& inner) {
          inner.setDuration(0.4);  // an inner group has its own settings
          animator.animator(&b).setValue("v", 1.0);
        });
      },
      [&] { ++done; });
  time.advance(200ms);
  // The inner group runs to 400 ms, yet the outer one is done at 200: it waits for its own
  // animations and not for those of a group nested in it.
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(animator.isAnimating(&b));

  int empty = 0;
  animator.runAnimationGroup([&](KAnimationContext&) {}, [&] { ++empty; });
  // Counted before the clock moves, so a group with nothing to wait for completes within the call.
  EXPECT_EQ(empty, 1);
  int unchanged = 0;
  // The first animation has already brought the value to 1.0, so there is no way to go and none is
  // started.
  animator.runAnimationGroup([&](KAnimationContext&) { animator.animator(&a).setValue("v", 1.0); },
                             [&] { ++unchanged; });
  EXPECT_EQ(unchanged, 1);
}

TEST_F(Animated, ACompletionRunsOnceWhenTheViewIsHiddenOrDestroyedMidAnimation) {
  int hiddenDone = 0, destroyedDone = 0;
  QWidget window;
  window.show();
  auto* hidden = new QWidget(&window);
  auto* doomed = new QWidget(&window);
  // Two animations on each view under one completion, so a counter of 2 would mean it ran per
  // animation and not per group.
  auto flip = [&](QWidget* view, int& counter) {
    animator.runAnimationGroup(
        [&](KAnimationContext& ctx) {
          ctx.setDuration(0.5);
          animator.animator(view).setAlphaValue(0.0);
          animator.animator(view).setFrameOrigin(QPointF(40, 40));
        },
        [&counter] { ++counter; });
  };
  flip(hidden, hiddenDone);
  flip(doomed, destroyedDone);
  time.advance(100ms);
  hidden->hide();
  window.hide();
  delete doomed;
  EXPECT_FALSE(animator.isAnimating(doomed));
  EXPECT_EQ(destroyedDone, 0) << "not run inside the destruction";
  // The completion owed for the destroyed view waits in the main queue, where it can no longer
  // meet a half-destroyed widget, and runs on the next pump.
  MainQueue::shared()->pump();
  EXPECT_EQ(destroyedDone, 1);
  time.advance(400ms);
  // Hiding changes nothing in the timing: 100 + 400 ms is the full half second, and the group ends
  // on time.
  EXPECT_EQ(hiddenDone, 1);
  time.advance(1s);
  EXPECT_EQ(hiddenDone, 1);
  EXPECT_EQ(destroyedDone, 1);
}

// A view with fractional frames and an alpha of its own, as the kit's views are.
class FractionalView : public QWidget, public KAnimatable {
 public:
  // Kept in doubles; a QWidget's own geometry holds whole pixels only.
  QRectF frame{0, 0, 10, 10};
  double alpha = 1;
  std::function<void()> onFrame;
  QRectF animatableFrame() const override { return frame; }
  void setAnimatableFrame(const QRectF& f) override {
    // Stored before the callback, so code run from there already sees the new frame.
    frame = f;
    if (onFrame) onFrame();
  }
  double animatableAlpha() const override { return alpha; }
  void setAnimatableAlpha(double a) override { alpha = a; }
};

TEST_F(Animated, AViewOfTheKitIsAnimatedThroughItsOwnFrameAndAlpha) {
  FractionalView view;
  animator.runAnimationGroup([&](KAnimationContext& ctx) {
    ctx.setDuration(1.0);
    ctx.setTiming(KTiming::linear());
    animator.animator(&view).setFrame(QRectF(0, 0, 11, 10));
    animator.animator(&view).setAlphaValue(0.0);
  });
  time.advance(500ms);
  // Half way from 10 to 11. Whole-pixel geometry could not show 10.5, so the value must have gone
  // through setAnimatableFrame.
  EXPECT_DOUBLE_EQ(view.frame.width(), 10.5);
  EXPECT_DOUBLE_EQ(view.alpha, 0.5);
  // The view takes the alpha itself, so the animator has no reason to lay a graphics effect over
  // it.
  EXPECT_EQ(view.graphicsEffect(), nullptr);
}

// A plain view of the kit keeps its frame in its superview's coordinates, flipped or not: the
// animator moves that frame, not the widget's geometry behind it.
TEST_F(Animated, APlainKitViewSlidesByItsOwnFrame) {
  KView pane(QRectF(0, 0, 400, 700));
  auto* banner = new KView(QRectF(0, 700, 400, 30));
  pane.addSubview(banner);
  animator.runAnimationGroup([&](KAnimationContext& ctx) {
    ctx.setDuration(0.2);
    ctx.setTiming(KTiming::linear());
    animator.animator(banner).setFrame(QRectF(0, 670.5, 400, 30));
  });
  time.advance(100ms);
  // From 700 to 670.5 is 29.5 up, and half of that leaves 685.25, a value the widget's integer
  // geometry cannot hold.
  EXPECT_DOUBLE_EQ(banner->frame().y(), 685.25);
  time.advance(100ms);
  EXPECT_EQ(banner->frame(), QRectF(0, 670.5, 400, 30));
  EXPECT_EQ(KAnimator::frameOf(banner), banner->frame());
  animator.runAnimationGroup([&](KAnimationContext& ctx) {
    ctx.setDuration(0.2);
    animator.animator(banner).setFrameOrigin(QPointF(0, 700));
  });
  time.advance(200ms);
  EXPECT_EQ(banner->frame(), QRectF(0, 700, 400, 30));
}

TEST_F(Animated, AFrameChangeThatDestroysAnotherAnimatedViewIsSafe) {
  FractionalView first;
  auto* second = new FractionalView;
  int done = 0;
  // Runs from inside the animator's own step, while the animation of the other view is still in
  // its hands.
  first.onFrame = [&] {
    delete second;  // a layout reacting to the frame drops a row that is animating too
    second = nullptr;
    first.onFrame = nullptr;
  };
  animator.runAnimationGroup(
      [&](KAnimationContext& ctx) {
        ctx.setDuration(0.2);
        animator.animator(&first).setFrame(QRectF(0, 0, 50, 10));
        animator.animator(second).setFrame(QRectF(0, 0, 50, 10));
      },
      [&] { ++done; });
  time.advance(100ms);
  EXPECT_EQ(second, nullptr);
  time.advance(100ms);
  // One of the two animations ended by its view's destruction and the other by running its course;
  // together they still complete the group once.
  EXPECT_EQ(done, 1);
  EXPECT_EQ(first.frame, QRectF(0, 0, 50, 10));
}

TEST(KAnimatorLifetime, AnAnimatorThatGoesRunsTheCompletionsStillOwed) {
  // The clock is never advanced, so the completion can come only from the animator's destructor.
  ManualTime time;
  int done = 0;
  QObject item;
  item.setProperty("v", 0.0);
  {
    // The inner block ends the animator's life before that of the counter and the item, both of
    // which it may still use on its way out.
    KAnimator animator;
    animator.runAnimationGroup(
        [&](KAnimationContext&) { animator.animator(&item).setValue("v", 1.0); }, [&] { ++done; });
    EXPECT_EQ(done, 0);
  }
  EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace skylark
