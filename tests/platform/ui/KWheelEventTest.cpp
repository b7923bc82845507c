// Wheel events as the kit reads them from Qt, and the phases it makes up on the manual clock for
// precise devices that send none.
#include "platform/ui/KWheelEvent.h"

#include "ManualTime.h"
#include "platform/foundation/MainQueue.h"

#include <gtest/gtest.h>

#include <QWheelEvent>

#include <vector>

namespace skylark {
namespace {

using namespace std::chrono_literals;
using Phase = KWheelEvent::Phase;
using testing::ManualTime;

// The pointer is at (5, 7) both locally and globally, so the location check holds whichever of the
// two fromQt reads.
QWheelEvent qtWheel(QPoint pixels, QPoint angle, Qt::ScrollPhase phase = Qt::NoScrollPhase, bool inverted = false) {
  return QWheelEvent(QPointF(5, 7), QPointF(5, 7), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, inverted);
}

struct FromQtCase {
  const char* name;
  QPoint pixels, angle;
  Qt::ScrollPhase phase;
  bool inverted;
  Phase expectPhase;
  QPointF expectDelta, expectLines;
  bool expectPrecise;
};

TEST(KWheelEvent, ReadsPhaseDeltasDirectionAndPrecision) {
  const FromQtCase cases[] = {
      {"a notch down", {}, {0, -120}, Qt::NoScrollPhase, false, Phase::None, {0, -20}, {0, -1}, false},
      {"half a notch of a fine wheel", {}, {0, 60}, Qt::NoScrollPhase, false, Phase::None, {0, 10}, {0, 0.5}, false},
      {"pixels without phase", {3, -40}, {24, -320}, Qt::NoScrollPhase, false, Phase::None, {3, -40}, {}, true},
      {"began", {0, 2}, {0, 16}, Qt::ScrollBegin, false, Phase::Began, {0, 2}, {}, true},
      {"changed, natural direction", {0, 9}, {0, 72}, Qt::ScrollUpdate, true, Phase::Changed, {0, 9}, {}, true},
      {"ended", {}, {}, Qt::ScrollEnd, false, Phase::Ended, {}, {}, true},
      {"momentum", {0, 4}, {0, 32}, Qt::ScrollMomentum, false, Phase::Momentum, {0, 4}, {}, true},
  };
  for (const FromQtCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The 20 is the height of one line: a notch is 120 angle units, so an angle of 60 gives 0.5
    // lines and a delta of 10. Where pixels are given they become the delta unscaled and lines
    // stay zero, as with (3, -40) beside an angle of (24, -320).
    const KWheelEvent k = KWheelEvent::fromQt(qtWheel(c.pixels, c.angle, c.phase, c.inverted), 20);
    EXPECT_EQ(k.phase, c.expectPhase);
    EXPECT_EQ(k.delta, c.expectDelta);
    EXPECT_EQ(k.lines, c.expectLines);
    // The ended row has neither pixels nor angle and still counts as precise, so a phase alone is
    // enough.
    EXPECT_EQ(k.precise, c.expectPrecise);
    // Inversion is only reported: the natural direction row keeps its delta of 9 with the sign Qt
    // gave.
    EXPECT_EQ(k.invertedFromDevice, c.inverted);
    EXPECT_EQ(k.isLineBased(), !c.expectPrecise);
    EXPECT_FALSE(k.synthetic);
    EXPECT_EQ(k.location, QPointF(5, 7));
  }
}

struct Seen {
  Phase phase;
  bool synthetic;
  double dy;
  long long atMs;
};

// The member order matters: time must put the scheduler on the manual clock before startMs is
// read, and seen must exist before the callback can write to it. Destruction runs in reverse, so
// the synthesizer goes before the manual clock does.
struct Synthesized : ::testing::Test {
  ManualTime time;
  std::vector<Seen> seen;
  KWheelPhaseSynthesizer phases{[this](KWheelEvent& e) {
    seen.push_back({e.phase, e.synthetic, e.delta.y(),
                    std::chrono::duration_cast<std::chrono::milliseconds>(KScheduler::shared().now()).count()});
  }};
  long long startMs = std::chrono::duration_cast<std::chrono::milliseconds>(KScheduler::shared().now()).count();

  static KWheelEvent precise(double dy) {
    KWheelEvent e;
    e.precise = true;
    e.delta = QPointF(0, dy);
    return e;
  }
  long long at(const Seen& s) const { return s.atMs - startMs; }
};

// Events arrive at 0, 16 and 32 ms and each restarts the 120 ms wait, so ended is due at 152 ms:
// nothing at 151, ended one step later.
TEST_F(Synthesized, BeganOnTheFirstEventAndEndedOneHundredTwentyMillisecondsAfterTheLast) {
  phases.handle(precise(4));
  time.advance(16ms);
  phases.handle(precise(6));
  time.advance(16ms);
  phases.handle(precise(8));
  time.advance(119ms);
  ASSERT_EQ(seen.size(), 3u) << "no ended before 120 ms of silence";
  time.advance(1ms);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].phase, Phase::Began);
  EXPECT_TRUE(seen[0].synthetic);
  EXPECT_EQ(seen[0].dy, 4);
  EXPECT_EQ(seen[1].phase, Phase::Changed);
  // The event came in without a phase and leaves as Changed, yet it is not marked synthetic,
  // unlike Began and Ended.
  EXPECT_FALSE(seen[1].synthetic);
  EXPECT_EQ(seen[2].phase, Phase::Changed);
  EXPECT_EQ(seen[3].phase, Phase::Ended);
  EXPECT_TRUE(seen[3].synthetic);
  EXPECT_EQ(seen[3].dy, 0);
  EXPECT_EQ(at(seen[3]), 32 + 120);
  EXPECT_FALSE(phases.inGesture());

  time.advance(400ms);
  phases.handle(precise(1));
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[4].phase, Phase::Began);
  EXPECT_TRUE(seen[4].synthetic);
}

TEST_F(Synthesized, ABusyMainThreadStillEndsAGestureAfterALongSilenceAndContinuesAfterAShortOne) {
  phases.handle(precise(1));
  // Time passes without the main thread running its delayed work (it was busy).
  time.clock().advance(130ms);
  // Moving only the clock leaves the ended that was due at 120 ms unfired, so handle itself must
  // judge the gap: 130 ms continues the gesture, while the 160 ms before the next event makes one
  // call send Ended and then Began.
  phases.handle(precise(2));
  time.clock().advance(160ms);
  phases.handle(precise(3));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].phase, Phase::Began);
  EXPECT_EQ(seen[1].phase, Phase::Changed) << "130 ms is too short to begin anew";
  EXPECT_EQ(seen[2].phase, Phase::Ended);
  EXPECT_TRUE(seen[2].synthetic);
  EXPECT_EQ(seen[3].phase, Phase::Began);
  // The first gesture's timer was cancelled with its ended; the new gesture waits its own 120 ms.
  MainQueue::shared()->pump();
  EXPECT_EQ(seen.size(), 4u);
  time.advance(120ms);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[4].phase, Phase::Ended);
}

TEST_F(Synthesized, WheelNotchesAndDevicePhasesPassUnchangedAndCloseAMadeUpGesture) {
  KWheelEvent notch;
  notch.delta = QPointF(0, -20);
  notch.lines = QPointF(0, -1);
  phases.handle(notch);
  phases.handle(precise(5));
  KWheelEvent began = precise(2);
  began.phase = Phase::Began;
  phases.handle(began);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].phase, Phase::None);
  EXPECT_FALSE(seen[0].synthetic);
  EXPECT_EQ(seen[1].phase, Phase::Began);
  EXPECT_EQ(seen[2].phase, Phase::Ended) << "the made-up gesture ends before the device's own begins";
  EXPECT_EQ(seen[3].phase, Phase::Began);
  EXPECT_FALSE(seen[3].synthetic);
  // A gesture with the device's own phases gets no timer, so even a second of silence adds no
  // ended.
  time.advance(1s);
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(Synthesized, NoEndedComesAfterTheSynthesizerIsGone) {
  std::vector<Phase> late;
  {
    KWheelPhaseSynthesizer gone([&](KWheelEvent& e) { late.push_back(e.phase); });
    // Leaves an ended pending when the block closes. The vector lives outside the block, so a late
    // callback would be recorded in it.
    gone.handle(precise(1));
  }
  time.advance(1s);
  EXPECT_EQ(late, std::vector<Phase>{Phase::Began});
}

}  // namespace
}  // namespace skylark
