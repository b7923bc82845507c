// The fading overlay scroller (manual clock), the overlay scroll view's tiling, the clip-view
// swap of the layer scroll views, and the pull-to-refresh header.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>

#include "platform/ui/KDocumentView.h"
#include "platform/ui/KWheelEvent.h"
#include "platform/ui/RecordingCanvas.h"
#include "ui/appearance/AppearanceTestSupport.h"
#include "ui/appearance/OverlayScrollers.h"
#include "ui/appearance/PleatScrollView.h"
#include "ui/appearance/QuillProgressIndicator.h"
#include "ui/appearance/SmallViews.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;

// Checks timing and geometry of the scroll views without real time or real input. Scroller tests
// step a manual clock and read the fade step after each move. The tiling and clip tests compare
// frames and pointers before and after a change. The pull-to-refresh tests set the clip view's
// origin directly, then send a wheel event that ends the gesture, and it is this pair, position
// first and release second, that starts loading.
struct Scroller : testing::Timed {
  MMScroller scroller{QRectF(0, 0, 15, 300)};
  // Time moves one millisecond at a time, so a timer set while another fires counts from that
  // moment and not from the end of a long jump.
  void advance(std::chrono::milliseconds ms) {
    for (auto t = 0ms; t < ms; t += 1ms) time.advance(1ms);
  }
};

TEST(MMScroller, HoldsHalfASecondThenFadesInTenSteps) {
  Scroller s;
  EXPECT_EQ(s.scroller.animationStep(), 0);
  s.scroller.setFloatValue(0);  // the first value always counts
  EXPECT_EQ(s.scroller.showCount(), 1);
  // Step 10 is the full knob, drawn at alpha 0.5, and step 0 is alpha 0.
  EXPECT_EQ(s.scroller.animationStep(), 10);
  EXPECT_DOUBLE_EQ(s.scroller.knobDrawAlpha(), 0.5);
  s.scroller.setFloatValue(0);
  EXPECT_EQ(s.scroller.showCount(), 1) << "the same value twice shows the knob once";
  s.advance(499ms);
  EXPECT_EQ(s.scroller.animationStep(), 10);
  s.advance(1ms);
  EXPECT_EQ(s.scroller.animationStep(), 9) << "the first step right at the end of the hold";
  // Steps after the first come 30 ms apart: 9 at 500 ms, 8 at 530 ms.
  s.advance(30ms);
  EXPECT_EQ(s.scroller.animationStep(), 8);
  s.scroller.setFloatValue(0.5);  // activity in the fade shows it again and holds it
  EXPECT_EQ(s.scroller.animationStep(), 10);
  // From the new value the hold of 500 ms leads to step 9, and nine more steps of 30 ms reach 0 at
  // 770 ms.
  s.advance(500ms + 9 * 30ms);
  EXPECT_EQ(s.scroller.animationStep(), 0);
  EXPECT_DOUBLE_EQ(s.scroller.knobDrawAlpha(), 0);
  RecordingCanvas canvas;
  s.scroller.drawInto(canvas, s.scroller.bounds());
  EXPECT_TRUE(canvas.log().contains(QStringLiteral("fill"))) << "at step 0 the knob is drawn, transparent";
}

TEST(MMScroller, KnobBarGeometryAndNothingLeftPendingWhenDestroyed) {
  Scroller s;
  const QRectF knob = s.scroller.knobRect();
  // In a tall scroller the bar is 6 wide and set in by 6 across the width. A square one counts as
  // horizontal, so the same inset and thickness apply to its height.
  EXPECT_EQ(s.scroller.knobBar(), QRectF(knob.x() + 6, knob.y(), 6, knob.height()));
  MMScroller square(QRectF(0, 0, 20, 20));
  EXPECT_EQ(square.knobBar(), QRectF(square.knobRect().x(), square.knobRect().y() + 6, square.knobRect().width(), 6));
  {
    // The scroller dies at 510 ms, after the step at 500 ms and before the one due at 530 ms, so a
    // step is still scheduled when its destructor runs.
    MMScroller gone(QRectF(0, 0, 15, 300));
    gone.setFloatValue(0.3);
    s.advance(510ms);  // in the fade
  }
  s.advance(1000ms);  // a pending step of the released scroller would crash here
  EXPECT_FALSE(s.time.faults().size());
}

TEST(OverlayScrollViews, TileLaysTheScrollerOverTheContent) {
  MMScrollView view(QRectF(0, 0, 300, 200));
  view.setVerticalScroller(new MMScroller);
  view.setHasVerticalScroller(true);
  view.tile();
  // The content keeps the full 300 points and the scroller lies on top of its right edge, at 300 -
  // 15 = 285.
  EXPECT_EQ(view.contentView()->frame(), QRectF(0, 0, 300, 200));
  EXPECT_EQ(view.verticalScroller()->frame(), QRectF(285, 0, 15, 200));
}

TEST(OverlayScrollViews, TheClipViewIsSwappedOnceAndKeepsTheDocument) {
  QNScrollLayer layer(QRectF(0, 0, 200, 100));
  // The constructor has already installed the clip view, so awakeFromNib() below must find it and
  // leave it, which the pointer comparison proves.
  EXPECT_TRUE(dynamic_cast<QNClipViewLayer*>(layer.contentView()));
  auto* doc = new KDocumentView(QSizeF(200, 500));
  layer.setDocumentView(doc);
  KClipView* clip = layer.contentView();
  layer.awakeFromNib();
  EXPECT_EQ(layer.contentView(), clip) << "already ours: kept";
  KScrollView plain(QRectF(0, 0, 200, 100));
  auto* doc2 = new KDocumentView(QSizeF(200, 500));
  plain.setDocumentView(doc2);
  // Taken before the swap, because moving the document to a new clip view could also move or
  // resize it.
  const QRectF frame = doc2->frame();
  swapClipView(plain, new CustomClipView);
  EXPECT_TRUE(dynamic_cast<CustomClipView*>(plain.contentView()));
  EXPECT_EQ(plain.documentView(), doc2);
  EXPECT_EQ(doc2->frame(), frame);
  CustomScroll custom(QRectF(0, 0, 50, 50));
  EXPECT_TRUE(dynamic_cast<CustomClipView*>(custom.contentView()));
}

// A scroll view with a header above a 2000-point document, and a counter of how often the refresh
// block ran.
struct Pleat {
  PleatScrollView view{QRectF(0, 0, 320, 400)};
  int refreshed = 0;
  Pleat() {
    view.setDocumentView(new KDocumentView(QSizeF(320, 2000)));
    view.createHeaderView();
    view.setRefreshBlock([this](PleatScrollView*) { ++refreshed; });
  }
  // Sets the origin without going through constrainScrollPoint(), so a negative y, above the
  // document's top, is reached even when not loading.
  void pullTo(double y) { view.contentView()->setBoundsOrigin(QPointF(0, y)); }
  // The end of a precise scroll gesture. The view decides by where its content stands at this
  // moment, so pullTo() has to come first.
  void release() {
    KWheelEvent e;
    e.phase = KWheelEvent::Phase::Ended;
    e.precise = true;
    view.scrollWheel(e);
  }
};

TEST(PleatScrollView, HeaderLayout) {
  Pleat p;
  EXPECT_EQ(p.view.refreshHeader()->frame(), QRectF(0, -50, 320, 50));
  EXPECT_EQ(p.view.minimumScroll(), -50);
  EXPECT_EQ(p.view.refreshArrow()->frame().center().x(), 160);
  EXPECT_TRUE(p.view.refreshSpinner()->isHidden());
  EXPECT_EQ(p.view.refreshSpinner()->frame(), p.view.refreshArrow()->frame());
  EXPECT_EQ(p.view.contentView()->boundsOrigin(), QPointF(0, 0));
}

TEST(PleatScrollView, FortyPointsTurnTheArrowAndLettingGoThereLoadsOnce) {
  Pleat p;
  // The threshold includes 40 itself: -39 leaves the arrow alone and -40 turns it.
  p.pullTo(-39);
  EXPECT_FALSE(p.view.arrowTurned());
  p.release();
  EXPECT_FALSE(p.view.isRefreshing()) << "let go at -39: nothing";
  p.pullTo(-40);
  EXPECT_TRUE(p.view.arrowTurned());
  p.pullTo(-20);
  EXPECT_FALSE(p.view.arrowTurned()) << "pulled back";
  // Past the threshold but short of the header's full 50 points, which is enough to load.
  p.pullTo(-45);
  p.release();
  ASSERT_TRUE(p.view.isRefreshing());
  EXPECT_EQ(p.refreshed, 1);
  EXPECT_TRUE(p.view.refreshArrow()->isHidden());
  EXPECT_FALSE(p.view.refreshSpinner()->isHidden());
  p.release();
  EXPECT_EQ(p.refreshed, 1) << "letting go again while loading calls nothing";

  // While loading the header can be shown fully or partly, never pulled further.
  auto* clip = p.view.contentView();
  // The lower limit is -50 while loading, so -80 is cut to -50 and -20 passes. The document
  // rectangle grows upward by the same 50.
  EXPECT_EQ(clip->constrainScrollPoint(QPointF(0, -80)).y(), -50);
  EXPECT_EQ(clip->constrainScrollPoint(QPointF(0, -20)).y(), -20);
  EXPECT_EQ(clip->documentRect().top(), -50);

  // Stopping takes the header out of the scrollable range again, so the -20 allowed above is now
  // moved to 0.
  p.view.stopLoading();
  EXPECT_FALSE(p.view.isRefreshing());
  EXPECT_FALSE(p.view.refreshArrow()->isHidden());
  EXPECT_TRUE(p.view.refreshSpinner()->isHidden());
  EXPECT_EQ(clip->documentRect().top(), 0);
  EXPECT_EQ(clip->constrainScrollPoint(QPointF(0, -20)).y(), 0);
}

TEST(PleatScrollView, WithoutABlockLoadingRunsUntilStopped) {
  Pleat p;
  // An empty block must not be called on release, yet the loading state still begins and lasts
  // until stopLoading().
  p.view.setRefreshBlock({});
  p.pullTo(-50);
  p.release();
  EXPECT_TRUE(p.view.isRefreshing());
  p.view.stopLoading();
  EXPECT_FALSE(p.view.isRefreshing());
}

}  // namespace
}  // namespace skylark
