// The bar backgrounds on the manual clock: the translucent look while content is scrolled under
// the bar in the key window, the opaque look otherwise, each change acting only from the other
// look's end; the vibrant-bar stand-in following the window's active state alone.
#include "platform/ui/KAnimator.h"
#include "platform/ui/KAnimatorTestDriver.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KWindow.h"
#include "platform/ui/ManualTime.h"
#include "ui/main/BarBackgrounds.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <chrono>

namespace skylark {
namespace {

using namespace std::chrono_literals;

struct Backdrop {
  testing::ManualTime time;
  KAnimatorTestDriver driver{KScheduler::shared()};
  KWindow window{QRectF(0, 0, 600, 400)};
  KScrollView* scroll = new KScrollView(QRectF(0, 0, 600, 400));
  BlurBarView* bar = new BlurBarView(QRectF(0, 0, 600, 38));

  Backdrop() {
    window.contentView()->addSubview(scroll);
    window.contentView()->addSubview(bar);
  }
  void activate() {
    window.show();
    QApplication::setActiveWindow(&window);
    (void)QTest::qWaitForWindowActive(&window, 2000);
  }
  void settle() {
    for (int i = 0; i < 12; ++i) time.advance(100ms);
  }
  bool blurred() const { return bar->blurRadius() == BlurBarView::kBlurRadius && bar->whiteAlpha() == BlurBarView::kTintAlpha; }
  bool plain() const { return bar->blurRadius() == 0 && bar->whiteAlpha() == 1; }
};

TEST(BlurBarView, TranslucentOnlyWhileContentIsScrolledUnderTheKeyWindowsBar) {
  Backdrop b;
  EXPECT_TRUE(b.blurred());  // as made, until the first decision
  b.activate();
  ASSERT_TRUE(b.window.isActiveWindow());
  b.bar->setScrollToMonitor(b.scroll);
  // At the top: plain, in 0.4 s.
  b.bar->ShowHideBlur();
  b.time.advance(200ms);
  EXPECT_GT(b.bar->blurRadius(), 0);
  EXPECT_LT(b.bar->blurRadius(), BlurBarView::kBlurRadius);
  b.time.advance(300ms);
  EXPECT_TRUE(b.plain());
  // Scrolled: the clip view's change alone brings the translucent look back, in 0.8 s.
  b.scroll->contentView()->setBoundsOrigin(QPointF(0, 12));
  b.time.advance(500ms);
  EXPECT_FALSE(b.blurred());
  b.time.advance(400ms);
  EXPECT_TRUE(b.blurred());
  // Back at the top.
  b.scroll->contentView()->setBoundsOrigin(QPointF(0, 0));
  b.settle();
  EXPECT_TRUE(b.plain());
}

TEST(BlurBarView, AWindowThatIsNotKeyStaysPlainEvenWhenScrolled) {
  Backdrop b;
  b.bar->setScrollToMonitor(b.scroll);
  b.scroll->contentView()->setBoundsOrigin(QPointF(0, 40));  // never shown, never key
  b.settle();
  EXPECT_TRUE(b.plain());
}

TEST(BlurBarView, ARunningChangeIsNeverRestarted) {
  Backdrop b;
  b.bar->HideBlur();
  b.time.advance(200ms);
  const double halfway = b.bar->blurRadius();
  ASSERT_GT(halfway, 0);
  b.bar->HideBlur();  // not from the full radius: nothing new
  b.time.advance(200ms);
  b.time.advance(100ms);
  EXPECT_TRUE(b.plain());
  b.bar->HideBlur();  // already plain
  EXPECT_FALSE(KAnimator::shared().isAnimating(b.bar));
  b.bar->ShowBlur();
  b.settle();
  EXPECT_TRUE(b.blurred());
  b.bar->ShowBlur();  // already blurred
  EXPECT_FALSE(KAnimator::shared().isAnimating(b.bar));
}

TEST(BarVisualEffectView, FollowsTheWindowsActiveStateOnly) {
  KWindow window(QRectF(0, 0, 600, 400));
  auto* scroll = new KScrollView(QRectF(0, 0, 600, 400));
  auto* bar = new BarVisualEffectView(QRectF(0, 0, 600, 38));
  window.contentView()->addSubview(scroll);
  window.contentView()->addSubview(bar);
  bar->setScrollToMonitor(scroll);
  EXPECT_EQ(bar->clipView(), scroll->contentView());
  const QColor inactive = bar->color();
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 2000));
  EXPECT_NE(bar->color(), inactive);
  EXPECT_EQ(bar->color().alphaF(), 1);
  scroll->contentView()->setBoundsOrigin(QPointF(0, 20));
  bar->ShowHideBlur();
  EXPECT_EQ(bar->color(), KColor::calibratedWhite(0.93f, 1));
}

}  // namespace
}  // namespace skylark
