// The scroll view on the manual clock: wheel notches and the list's doubling, trackpad gestures
// with elastic overscroll and spring back, made-up phases, insets, a constraint override, a
// document of 20,000,000 points, suppression during a swipe, the bounds signal and pinches.
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTableViewDataSource.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KTextCell.h"

#include "ManualTime.h"
#include "ScrollFixtures.h"
#include "platform/ui/KAnimatorTestDriver.h"

#include <gtest/gtest.h>

#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace skylark {
namespace {

using namespace std::chrono_literals;
using Phase = KWheelEvent::Phase;
using testing::ManualTime;
using testing::notch;
using testing::pad;
using testing::RecordingScrollView;
using testing::RowsDocument;

// The expected offsets below build on this viewport: without insets the largest resting origin is
// the document's height less 300, so 5,000 points end at 4,700. Whole numbers of this size are
// exact in a double, which is why offsets can be compared with EXPECT_EQ.
constexpr double kWidth = 400, kHeight = 300;

// Members are built in the order written and destroyed in reverse, so the manual clock is in place
// before the driver and the view exist and is still there when they go. Keep it first: the spring
// back and the made-up phases are timed by it.
struct Scrolling : ::testing::Test {
  ManualTime time;
  testing::PointerAway away;
  KAnimatorTestDriver driver{KScheduler::shared()};
  RecordingScrollView view{QRectF(0, 0, kWidth, kHeight)};
  RowsDocument* doc = new RowsDocument(kWidth, 100, 50);  // 5,000 points

  Scrolling() {
    view.setLineScroll(20);
    view.setDocumentView(doc);
  }
  // The scroll offset is the clip view's bounds origin: it grows as the document scrolls down and
  // is negative while the top is pulled past its edge. The clip view is looked up on each call, so
  // this stays right after a test swaps it with setContentView.
  double y() const { return view.contentView()->boundsOrigin().y(); }
};

TEST_F(Scrolling, AWheelNotchScrollsOneLineStepAndTheListDoublesIt) {
  notch(&view, -1);
  EXPECT_EQ(y(), 20);
  notch(&view, -3);
  EXPECT_EQ(y(), 80);
  // The doubling stays on for both remaining notches. One notch down now moves 2 * 20 = 40, from
  // 80 to 120; ten up ask for 400, which would reach -280, but a wheel is cut off at 0 and so
  // leaves nothing to spring back.
  view.doubleLines = true;
  notch(&view, -1);
  EXPECT_EQ(y(), 120);
  notch(&view, 10);
  EXPECT_EQ(y(), 0) << "a wheel never pulls past the top";
  EXPECT_FALSE(view.isSpringingBack());
  ASSERT_FALSE(view.seen.empty());
  EXPECT_EQ(view.seen.back().phase, Phase::None);
}

TEST_F(Scrolling, ATrackpadPullPastTheTopSpringsBackWithEaseOutAfterTheEndedPhase) {
  pad(&view, Qt::ScrollBegin, 0);
  pad(&view, Qt::ScrollUpdate, 100);
  EXPECT_EQ(y(), -50) << "past the edge the document follows at half the movement";
  // Halving applies to each update's own movement, and the pulls add up: 22 more gives 11, so -50
  // becomes -61.
  pad(&view, Qt::ScrollUpdate, 22);
  EXPECT_EQ(y(), -61);
  pad(&view, Qt::ScrollEnd, 0);
  ASSERT_EQ(view.seen.back().phase, Phase::Ended);
  // The recorded origin is the one from before the event is handled, so it still holds the whole
  // pull although the spring starts on this same event.
  EXPECT_EQ(view.seen.back().originBefore.y(), -61) << "the subclass sees the pull at the end";
  EXPECT_TRUE(view.isSpringingBack());
  time.advance(150ms);
  // The spring lasts 300 ms, so 150 ms is fraction 0.5 of the curve. What remains of the pull is
  // -61 times one minus the eased value; the tolerance is for the curve's fractional arithmetic.
  EXPECT_NEAR(y(), -61 * (1 - KTiming::easeOut().valueAt(0.5)), 0.01);
  time.advance(150ms);
  EXPECT_EQ(y(), 0);
  EXPECT_FALSE(view.isSpringingBack());
}

TEST_F(Scrolling, MovingBackFromBeyondTheEdgeCountsAtHalfUntilTheEdgeThenInFull) {
  pad(&view, Qt::ScrollBegin, 0);
  pad(&view, Qt::ScrollUpdate, 40);
  EXPECT_EQ(y(), -20);
  // The edge is 20 points away, and at half rate that costs 40 of the movement; the remaining 60
  // count in full and end at 60, inside the range, so the end of the gesture has nothing to spring
  // back from.
  pad(&view, Qt::ScrollUpdate, -100);  // 40 of it bring the edge back, 60 scroll the document
  EXPECT_EQ(y(), 60);
  pad(&view, Qt::ScrollEnd, 0);
  EXPECT_FALSE(view.isSpringingBack());
  // Past the bottom as well.
  view.contentView()->scrollToPoint(QPointF(0, 1e9));
  // The request for 1e9 is cut to the last resting origin, 4,700. The pull of 30 then adds half of
  // itself, 15, and the spring returns to 4,700 rather than to the top.
  const double bottom = 5000 - kHeight;
  EXPECT_EQ(y(), bottom);
  pad(&view, Qt::ScrollBegin, 0);
  pad(&view, Qt::ScrollUpdate, -30);
  EXPECT_EQ(y(), bottom + 15);
  pad(&view, Qt::ScrollEnd, 0);
  time.advance(300ms);
  EXPECT_EQ(y(), bottom);
}

TEST_F(Scrolling, PhaselessTrackpadEventsGetMadeUpPhasesAndStillSpringBack) {
  // No scroll phase is passed, so the view has to supply one. Both events must also move the
  // document: 60 and 62 at half rate give 30 + 31 = 61, so the event that becomes Began does not
  // lose its own delta.
  testing::sendWheel(&view, QPoint(0, 60), QPoint(0, 480));
  testing::sendWheel(&view, QPoint(0, 62), QPoint(0, 496));
  EXPECT_EQ(y(), -61);
  ASSERT_EQ(view.seen.size(), 2u);
  EXPECT_EQ(view.seen[0].phase, Phase::Began);
  EXPECT_TRUE(view.seen[0].synthetic);
  EXPECT_EQ(view.seen[1].phase, Phase::Changed);
  // With no real end event, 120 ms of quiet stand for one: nothing at 119 ms, Ended at 120. That
  // made-up Ended is what lets the spring start, hence a further 300 ms before the origin is back
  // at 0.
  time.advance(119ms);
  EXPECT_EQ(view.seen.size(), 2u);
  time.advance(1ms);
  ASSERT_EQ(view.seen.size(), 3u);
  EXPECT_EQ(view.seen[2].phase, Phase::Ended);
  EXPECT_TRUE(view.seen[2].synthetic);
  time.advance(300ms);
  EXPECT_EQ(y(), 0);
}

TEST_F(Scrolling, TheInvertedFlagReachesTheSubclassAndTheDeltaIsTakenAsGiven) {
  // A delta of -30 scrolls down by 30 even with the inverted flag set. The flag is only handed on;
  // negating the delta because of it would turn the direction round and pull past the top instead.
  testing::sendWheel(&view, QPoint(0, -30), QPoint(0, -240), Qt::ScrollUpdate, true);
  ASSERT_EQ(view.seen.size(), 1u);
  EXPECT_TRUE(view.seen[0].inverted);
  EXPECT_EQ(view.seen[0].delta, QPointF(0, -30));
  EXPECT_EQ(y(), 30);
}

TEST_F(Scrolling, ContentInsetsWidenTheRangeAndKeepAListShownFromItsTop) {
  // The resting range becomes -38 to 5000 + 10 - 300 = 4,710. A list that stood at its top is
  // moved along to the new top, otherwise its first 38 points would lie under the inset.
  view.setContentInsets(KEdgeInsets{38, 0, 10, 0});
  EXPECT_EQ(y(), -38) << "the first row sits just below the bar";
  notch(&view, 5);
  EXPECT_EQ(y(), -38);
  view.contentView()->scrollToPoint(QPointF(0, 1e9));
  EXPECT_EQ(y(), 5000 + 10 - kHeight);
  // The overlay scroller runs between the insets.
  EXPECT_EQ(view.verticalScroller()->frame(),
            QRectF(kWidth - KScroller::scrollerWidth(KScroller::ControlSize::Small), 38,
                   KScroller::scrollerWidth(KScroller::ControlSize::Small), kHeight - 48));
  // The value is the place within the widened range, so 4,710 is 1.0. The proportion likewise
  // counts the insets as content: 300 / (5000 + 38 + 10), where the bare document height would
  // give a slightly larger knob.
  EXPECT_DOUBLE_EQ(view.verticalScroller()->floatValue(), 1.0);
  EXPECT_DOUBLE_EQ(view.verticalScroller()->knobProportion(), kHeight / 5048);
}

// A clip view that, while `holding`, lets the document rest with up to 50 points of header shown.
class HoldingClip : public KClipView {
 public:
  // A plain flag: changing it moves nothing by itself, so the view has to be told with
  // reapplyScrollLimits.
  bool holding = true;
  QPointF constrainScrollPoint(QPointF proposed) const override {
    const QPointF p = KClipView::constrainScrollPoint(proposed);
    // The test is on the proposed point because the base class has already cut p back to the edge.
    // A proposal of -72 gives -50, one of -30 stays -30, and one of 10 takes the base result.
    if (holding && proposed.y() <= 0) return QPointF(p.x(), std::max(proposed.y(), -50.0));
    return p;
  }
};

TEST_F(Scrolling, AConstrainScrollPointOverrideDecidesWhereTheSpringStopsAndLimitsCanBeReapplied) {
  auto* clip = new HoldingClip;
  // The swap comes after the document was set, so it also checks that the document is carried over
  // and the doc pointer still names the view's document.
  view.setContentView(clip);
  ASSERT_EQ(view.contentView(), clip);
  ASSERT_EQ(view.documentView(), doc) << "the document moved into the new clip view";
  pad(&view, Qt::ScrollBegin, 0);
  pad(&view, Qt::ScrollUpdate, 72);  // 50 inside what the override allows, then 22 at half
  EXPECT_EQ(y(), -61);
  pad(&view, Qt::ScrollEnd, 0);
  time.advance(300ms);
  EXPECT_EQ(y(), -50);
  pad(&view, Qt::ScrollBegin, 0);
  // From -50 the whole 20 counts, since -30 lies inside what the override allows; no halving and
  // no spring apply there.
  pad(&view, Qt::ScrollUpdate, -20);
  pad(&view, Qt::ScrollEnd, 0);
  time.advance(300ms);
  EXPECT_EQ(y(), -30) << "it may rest anywhere in the widened range";
  clip->holding = false;
  // At -30 the origin is now outside the range. Reapplying the limits brings it back with the
  // spring rather than a jump, so the check for 0 needs the clock moved on first.
  view.reapplyScrollLimits();
  EXPECT_TRUE(view.isSpringingBack());
  time.advance(300ms);
  EXPECT_EQ(y(), 0);
}

TEST_F(Scrolling, ASwipingSubclassKeepsTheListStillAndLetsAPullSpringBack) {
  view.swipeWhenHorizontal = true;
  pad(&view, Qt::ScrollBegin, 2, 30);
  // These updates carry vertical movement too, 25 in the gesture and 25 in its momentum. Were it
  // used, the top would be pulled past its edge, so an origin of exactly 0 shows that the swipe
  // takes the whole event.
  pad(&view, Qt::ScrollUpdate, 25, 40);
  pad(&view, Qt::ScrollMomentum, 25, 40);
  EXPECT_EQ(y(), 0);
  pad(&view, Qt::ScrollEnd, 0);
  view.swipeWhenHorizontal = false;
  view.swiping = false;
  // A pull, then the gesture turns into a swipe: the pull springs back at once.
  pad(&view, Qt::ScrollBegin, 0);
  pad(&view, Qt::ScrollUpdate, 40);
  EXPECT_EQ(y(), -20);
  // The flag is switched in the middle of a gesture, with 20 points of pull standing. The next
  // update adds nothing to the pull and starts the spring without waiting for ScrollEnd, which
  // might otherwise leave a gap above the list during the swipe.
  view.swiping = true;
  pad(&view, Qt::ScrollUpdate, 40, 90);
  EXPECT_TRUE(view.isSpringingBack());
  time.advance(300ms);
  EXPECT_EQ(y(), 0);
}

TEST_F(Scrolling, TheBoundsSignalCarriesTheVisibleRectangle) {
  std::vector<QRectF> rects;
  QObject::connect(view.contentView(), &KClipView::boundsChanged, [&](const QRectF& r) { rects.push_back(r); });
  notch(&view, -2);
  // Two lines in one event make one signal, not one a line. Its rectangle is in document
  // coordinates: origin 2 * 20 = 40, with the size of the viewport.
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0], QRectF(0, 40, kWidth, kHeight));
  EXPECT_EQ(doc->visibleRect(), rects[0]);
}

TEST_F(Scrolling, APinchReachesMagnifyWithItsMagnification) {
  QNativeGestureEvent zoom(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(10, 10),
                           QPointF(10, 10), QPointF(10, 10), 0.25, QPointF());
  QApplication::sendEvent(&view, &zoom);
  QNativeGestureEvent rotate(Qt::RotateNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(10, 10),
                             QPointF(10, 10), QPointF(10, 10), 0.5, QPointF());
  QApplication::sendEvent(&view, &rotate);
  // Over a row: the row's own widget gets the event first and passes it up.
  KView* row = doc->views.begin()->second;
  QNativeGestureEvent overRow(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(10, 10),
                              QPointF(10, 10), QPointF(10, 10), 0.5, QPointF());
  QApplication::sendEvent(row, &overRow);
  // The rotation carries 0.5 as well, so it is the count of two entries that shows it was not
  // taken for a pinch.
  EXPECT_EQ(view.magnifications, (std::vector<double>{0.25, 0.5}));
}

TEST_F(Scrolling, OnlyTheRowsInViewExistAndTheyFollowEveryScroll) {
  EXPECT_EQ(doc->views.size(), 6u);  // rows 0 to 5 meet the first 300 points
  notch(&view, -1);                  // 20 to 320: rows 0 to 6
  EXPECT_EQ(doc->views.size(), 7u);
  EXPECT_EQ(doc->views.begin()->first, 0);
  // Frames of rows are relative to the viewport, not the document: row 6 starts at 300 and, with
  // the origin at 20, sits at 280. The map is ordered by row, so begin and rbegin are the first
  // and last rows in view.
  EXPECT_EQ(doc->views.at(6)->frame(), QRectF(0, 300 - 20, kWidth, 50));
  view.contentView()->scrollToPoint(QPointF(0, 1000));
  EXPECT_EQ(doc->views.begin()->first, 20);
  EXPECT_EQ(doc->views.rbegin()->first, 25);
  EXPECT_EQ(doc->views.at(20)->frame(), QRectF(0, 0, kWidth, 50));
}

TEST_F(Scrolling, AResizeKeepsTheOriginInsideAndTilesTheNewArea) {
  view.contentView()->scrollToPoint(QPointF(0, 1e9));
  EXPECT_EQ(y(), 5000 - kHeight);
  view.setFrame(QRectF(0, 0, kWidth, 600));
  // Doubling the height lowers the last resting origin from 4,700 to 4,400. Rows 4400 / 50 = 88 to
  // 99 then fill the view, the last one at 4950 - 4400 = 550.
  EXPECT_EQ(y(), 5000 - 600);
  EXPECT_EQ(view.contentView()->frame(), QRectF(0, 0, kWidth, 600));
  EXPECT_EQ(doc->views.begin()->first, 88);
  EXPECT_EQ(doc->views.rbegin()->first, 99);
  EXPECT_EQ(doc->views.at(99)->frame(), QRectF(0, 550, kWidth, 50));
  EXPECT_EQ(view.verticalScroller()->frame().height(), 600);
}

// 200,000 rows of 100 points: far past the largest widget, exact in every step.
TEST(ScrollingHugeDocument, TwentyMillionPointsToTheEndAndBackWithExactOffsets) {
  ManualTime time;
  KScrollView view(QRectF(0, 0, kWidth, kHeight));
  view.setLineScroll(40);
  auto* doc = new RowsDocument(kWidth, 200000, 100);
  view.setDocumentView(doc);
  KClipView* clip = view.contentView();
  const double end = 20000000.0 - kHeight;
  doc->scrollPoint(QPointF(0, 1e12));
  ASSERT_EQ(clip->boundsOrigin().y(), end);
  // Takes the origin the caller expects and checks each live row in document coordinates, in the
  // viewport and in whole pixels. The check for an empty map keeps the loop from passing with
  // nothing to look at; ASSERT leaves only the lambda, so the test itself goes on.
  auto checkRows = [&](double origin) {
    ASSERT_FALSE(doc->views.empty());
    for (const auto& [r, v] : doc->views) {
      EXPECT_EQ(doc->placedRect(v), doc->rowRect(r));
      EXPECT_EQ(v->frame().y(), r * 100.0 - origin) << "row " << r;
      // The subtraction is done in long long and only the small result becomes an int: at the end,
      // row 199,999 gives 19,999,900 - 19,999,700 = 200.
      EXPECT_EQ(v->geometry().y(), int(r * 100 - (long long)origin));
    }
    EXPECT_LE(doc->geometry().height(), int(kHeight));
  };
  checkRows(end);
  EXPECT_EQ(doc->views.rbegin()->first, 199999);
  // 600 steps of 40 make 24,000 points. Each step is compared with a product, not a running sum,
  // so a rounding slip shows at the step where it happens.
  for (int step = 1; step <= 600; ++step) {
    notch(&view, 1);
    ASSERT_EQ(clip->boundsOrigin().y(), end - 40.0 * step);
  }
  checkRows(end - 24000);
  for (int step = 1; step <= 600; ++step) notch(&view, -1);
  EXPECT_EQ(clip->boundsOrigin().y(), end);
  checkRows(end);
  // The view is at the far end, below this row, so the shortest move that shows it whole puts its
  // top at the viewport's top: 100,000 * 100 = 10,000,000.
  doc->scrollRectToVisible(doc->rowRect(100000));
  EXPECT_EQ(clip->boundsOrigin().y(), 10000000.0);
  checkRows(10000000.0);
  doc->scrollPoint(QPointF(0, 0));
  EXPECT_EQ(clip->boundsOrigin().y(), 0);
  checkRows(0);
  EXPECT_EQ(doc->views.begin()->first, 0);
}

TEST(ScrollingHugeDocument, AShrinkingDocumentBringsTheViewBackInside) {
  ManualTime time;
  KScrollView view(QRectF(0, 0, kWidth, kHeight));
  auto* doc = new RowsDocument(kWidth, 1000, 100);
  view.setDocumentView(doc);
  doc->scrollPoint(QPointF(0, 1e9));
  // The origin was 99,700 and must follow the shorter document to 700. At a height of 100 the same
  // sum would give -200, so the origin stops at 0.
  doc->setDocumentSize(QSizeF(kWidth, 1000));
  EXPECT_EQ(view.contentView()->boundsOrigin().y(), 1000 - kHeight);
  doc->setDocumentSize(QSizeF(kWidth, 100));
  EXPECT_EQ(view.contentView()->boundsOrigin().y(), 0);
  EXPECT_TRUE(view.verticalScroller()->isHidden()) << "the whole document fits";
}

}  // namespace
}  // namespace skylark

namespace skylark {
namespace {

// The pixels of a window that paint events covered (the union over all its widgets).
class PaintArea : public QObject {
 public:
  // Installed on the application, the filter sees the paint events of child widgets too, not just
  // those of the window.
  explicit PaintArea(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~PaintArea() override { qApp->removeEventFilter(this); }
  QRegion painted;
  long long area() const {
    long long a = 0;
    // The rectangles of a QRegion do not overlap, so the sum counts a pixel once even when several
    // widgets painted it.
    for (const QRect& r : painted) a += (long long)r.width() * r.height();
    return a;
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      auto* w = qobject_cast<QWidget*>(o);
      if (w && w->window() == window_)
        painted += static_cast<QPaintEvent*>(e)->region().translated(w->mapTo(window_, QPoint(0, 0)));
    }
    // Paint events are only observed: returning true would swallow them and leave the widgets
    // undrawn.
    return false;
  }

 private:
  QWidget* window_;
};

// Several passes, because handling one event can post another, such as an update request, that a
// single pass may leave waiting.
void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST(ScrollingOnScreen, AStepCopiesWhatStaysInViewAndDrawsOnlyTheNewStrip) {
  // The clock is not moved in this test, so the scroller's knob does not fade between the two
  // pictures compared below.
  ManualTime time;
  testing::PointerAway away;
  KAnimatorTestDriver driver{KScheduler::shared()};
  QWidget window;
  window.resize(int(kWidth), int(kHeight));
  auto* view = new KScrollView(QRectF(0, 0, kWidth, kHeight), &window);
  view->setLineScroll(40);
  auto* doc = new RowsDocument(kWidth, 200000, 100);
  view->setDocumentView(doc);
  view->contentView()->setBackgroundColor(Qt::white);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  doc->scrollPoint(QPointF(0, 10000000));
  // The first drawing and the long jump must be finished before PaintArea starts, or their full
  // repaints would count against the first step.
  settle();
  PaintArea painted(&window);
  for (int step = 0; step < 5; ++step) {
    painted.painted = QRegion();
    notch(view, -1);
    settle();
    EXPECT_GT(painted.area(), 0);
    // The new strip is 40 * 400 = 16,000 pixels and the bound is twice that, against 120,000 for
    // the whole view.
    EXPECT_LE(painted.area(), 2 * 40 * kWidth) << "step " << step;
  }
  // Several steps before a frame is drawn add up to one copy.
  painted.painted = QRegion();
  notch(view, -1);
  notch(view, -1);
  settle();
  EXPECT_LE(painted.area(), 2 * 80 * kWidth);
  // What the copies left on screen is what drawing everything anew gives.
  const QImage onScreen = window.windowHandle()->screen()->grabWindow(window.winId()).toImage().convertToFormat(
      QImage::Format_RGB32);
  const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(onScreen.size(), fresh.size());
  EXPECT_TRUE(onScreen == fresh);
  // Without copies on scroll the same step draws the whole view.
  view->contentView()->setCopiesOnScroll(false);
  painted.painted = QRegion();
  notch(view, -1);
  settle();
  // The counterpart of the bounds above: it shows that a full repaint is really seen by the
  // counter.
  EXPECT_GE(painted.area(), (long long)(kWidth * kHeight));
}

}  // namespace
}  // namespace skylark

namespace skylark {
namespace {

// A table of 40-point rows, each a view that draws its number.
class NumberedRows final : public KTableViewDataSource, public KTableViewDelegate {
 public:
  qint64 numberOfRowsInTableView(KTableView&) override { return 400; }
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    KView* cell = table.makeViewWithIdentifier(QStringLiteral("n"));
    if (!cell) {
      cell = new KView;
      cell->setViewId(QStringLiteral("n"));
    }
    // Set on each call, also for a reused cell: the block holds the row number, and a cell taken
    // from the table would otherwise go on drawing its old one.
    cell->setDrawingBlock([row](KView& v, KCanvas& c, const QRectF&) {
      c.setFillColor(row % 2 ? QColor(230, 240, 250) : QColor(Qt::white));
      c.fillRect(v.bounds());
      c.drawText(KTextCell(QStringLiteral("Row %1").arg(row)), v.bounds());
    });
    return cell;
  }
  double heightOfRow(KTableView&, qint64) override { return 40; }
};

TEST(ScrollingOnScreen, StepsFasterThanFramesStillCopyAndDrawOnlyTheirStrips) {
  // Each step copies while what the last one brought in (its rows, the knob) still waits to be
  // drawn: the copy must not fall back to drawing the whole view.
  auto rows = std::make_shared<NumberedRows>();
  KScrollView view(QRectF(0, 0, kWidth, kHeight));
  auto* table = new KTableView(QRectF(0, 0, kWidth, kHeight));
  table->setDataSource(rows);
  table->setDelegate(rows);
  view.setDocumentView(table);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  table->reloadData();
  settle();
  PaintArea painted(&view);
  KClipView* clip = view.contentView();
  const int steps = 12;
  long long drawn = 0;  // summed step by step: a region would count a whole view drawn twice once
  for (int step = 1; step <= steps; ++step) {
    painted.painted = QRegion();
    clip->scrollToPoint(QPointF(0, 40.0 * step));
    // One pass only, not settle(): the next step has to come while drawing may still be pending.
    QCoreApplication::processEvents();
    drawn += painted.area();
  }
  painted.painted = QRegion();
  settle();
  drawn += painted.area();
  EXPECT_EQ(clip->boundsOrigin().y(), 40.0 * steps);
  // The bound is 12 * 2 * 40 * 400 = 384,000 pixels; drawing the whole view at each step would
  // take 1,440,000.
  EXPECT_LE(drawn, (long long)(steps * 2 * 40 * kWidth)) << "about a strip a step, never the whole view";
  // And what is on screen is what drawing everything anew gives.
  const QImage onScreen = view.windowHandle()->screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage fresh = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(onScreen.size(), fresh.size());
  EXPECT_TRUE(onScreen == fresh);
}

}  // namespace
}  // namespace skylark
