// The quick-filter bar's show and hide on the manual clock: the 0.25 s rest, the pointer leaving
// early, a pressed button, an active filter, the setting, a narrowed column, and a late fade that
// must not hide the bar a later show brought in.
#include "ui/main/FilterBarController.h"

#include "platform/ui/KAnimator.h"
#include "platform/ui/KAnimatorTestDriver.h"
#include "platform/ui/KView.h"
#include "platform/ui/ManualTime.h"
#include "ui/main/BarLayout.h"
#include "ui/main/BarTitleLabel.h"

#include <gtest/gtest.h>

#include <chrono>

namespace skylark {
namespace {

using namespace std::chrono_literals;
using testing::ManualTime;

struct Bar {
  ManualTime time;
  KAnimatorTestDriver driver{KScheduler::shared()};
  KView bar{QRectF(0, 0, 900, 38)};
  KView* filter = new BarTitleLabel(QRectF(70, 8, 140, 38));
  KView* title = new BarTitleLabel(QRectF(0, 11, 80, 38));
  double columnWidth = 400;
  bool inZone = true, mouseDown = false, filtering = false, setting = false;
  FilterBarController controller{filter, title, ports()};

  Bar() {
    bar.addSubview(title);
    bar.addSubview(filter);
    filter->setAlphaValue(0);
    filter->setHidden(true);
  }
  FilterBarController::Ports ports() {
    FilterBarController::Ports p;
    p.canShow = [this] { return BarCanShowFilter(100, 100 + columnWidth, true, true); };
    p.inZone = [this] { return inZone; };
    p.mouseDown = [this] { return mouseDown; };
    p.isFiltering = [this] { return filtering; };
    p.settingOn = [this] { return setting; };
    return p;
  }
  // In steps: each one runs what fell due, then moves the animations on.
  void settle() {
    for (int i = 0; i < 12; ++i) time.advance(100ms);
  }
  bool filterShown() const { return !filter->isHidden() && filter->alphaValue() == 1 && filter->frame().y() == 0; }
  bool titleShown() const { return !title->isHidden() && title->alphaValue() == 1 && title->frame().y() == 11; }
};

TEST(FilterBarController, ThePointerRestingOverTheColumnBringsItIn) {
  for (double width : {249.0, 250.0}) {
    SCOPED_TRACE(width);
    Bar b;
    b.columnWidth = width;
    b.controller.showFilter(false);
    b.time.advance(240ms);
    EXPECT_TRUE(b.filter->isHidden());  // not before the rest is over
    b.settle();
    EXPECT_EQ(b.filterShown(), width >= 250);
    EXPECT_EQ(b.controller.filterVisible(), width >= 250);
    if (width >= 250) {
      EXPECT_TRUE(b.title->isHidden());
      EXPECT_EQ(b.title->frame().y(), 30 - 38);
    }
  }
}

TEST(FilterBarController, LeavingEarlyOrPressingShowsNothing) {
  {
    Bar b;
    b.controller.showFilter(false);
    b.time.advance(100ms);
    b.inZone = false;
    b.controller.hideFilter(false);
    b.settle();
    EXPECT_TRUE(b.filter->isHidden());
    EXPECT_FALSE(b.controller.filterVisible());
    EXPECT_TRUE(b.titleShown());
  }
  {
    Bar b;
    b.mouseDown = true;
    b.controller.showFilter(false);
    EXPECT_FALSE(b.controller.filterVisible());
    b.settle();
    EXPECT_TRUE(b.filter->isHidden());
  }
  {
    Bar b;  // the button goes down during the rest
    b.controller.showFilter(false);
    b.mouseDown = true;
    b.settle();
    EXPECT_TRUE(b.filter->isHidden());
    EXPECT_FALSE(b.controller.filterVisible());
  }
}

TEST(FilterBarController, AnActiveFilterOrTheSettingKeepsItIn) {
  Bar b;
  b.controller.showFilter(false);
  b.settle();
  ASSERT_TRUE(b.filterShown());
  b.filtering = true;
  b.inZone = false;
  b.controller.hideFilter(false);
  b.settle();
  EXPECT_TRUE(b.filterShown());
  b.controller.hideFilter(true);  // forced: vetoed when the delay ends
  b.settle();
  EXPECT_TRUE(b.filterShown());
  EXPECT_TRUE(b.controller.filterVisible());
  b.filtering = false;
  b.controller.hideFilter(false);
  b.settle();
  EXPECT_TRUE(b.filter->isHidden());
  EXPECT_TRUE(b.titleShown());
  // The setting on: placed at y = 0 on every refresh, and shown without the pointer.
  b.setting = true;
  b.controller.updateFilter(BarFilterFrame(100, 500, true, b.filter->frame().y()));
  EXPECT_EQ(b.filter->frame().y(), 0);
  b.settle();
  EXPECT_TRUE(b.filterShown());
  b.controller.hideFilter(false);
  b.settle();
  EXPECT_TRUE(b.filterShown());
}

TEST(FilterBarController, ANarrowedColumnHidesItAtOnce) {
  Bar b;
  b.setting = true;
  b.controller.updateFilter(BarFilterFrame(100, 500, true, 8));
  b.settle();
  ASSERT_TRUE(b.filterShown());
  b.columnWidth = 200;
  b.controller.updateFilter(BarFilterFrame(100, 300, true, 0));
  EXPECT_TRUE(b.filter->isHidden());  // no animation, no delay
  EXPECT_TRUE(b.controller.filterVisible());
}

TEST(FilterBarController, ALateFadeNeverHidesTheBarALaterShowBroughtIn) {
  Bar b;
  b.controller.showFilter(false);
  b.settle();
  ASSERT_TRUE(b.filterShown());
  b.inZone = false;
  b.controller.hideFilter(false);
  b.time.advance(300ms);  // the fade out (0.4 s) is under way
  ASSERT_FALSE(b.filter->isHidden());
  b.inZone = true;
  b.controller.showFilter(false);
  b.settle();
  EXPECT_TRUE(b.controller.filterVisible());
  EXPECT_TRUE(b.filterShown());
  EXPECT_FALSE(b.filter->isHidden());
  EXPECT_TRUE(b.title->isHidden());
}

}  // namespace
}  // namespace skylark
