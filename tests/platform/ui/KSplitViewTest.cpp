// The split view on its own: dividers and grab zones, drags within the delegate's limits,
// collapsing a pane the delegate allows, and the default sharing of a new width.
#include "platform/ui/KSplitView.h"

#include <gtest/gtest.h>

using namespace skylark;

namespace {

struct Limits : KSplitViewDelegate {
  double constrainMinCoordinate(KSplitView&, double proposedMin, int) override { return proposedMin + 100; }
  double constrainMaxCoordinate(KSplitView&, double proposedMax, int) override { return std::min(proposedMax, 400.0); }
  bool canCollapseSubview(KSplitView& split, KView* v) override { return v == split.arrangedSubviews().first(); }
  int resized = 0;
  void splitViewDidResizeSubviews(KSplitView&) override { ++resized; }
};

struct Split {
  KSplitView split{QRectF(0, 0, 601, 300)};
  KView* a = new KView(QRectF(0, 0, 300, 300));
  KView* b = new KView(QRectF(301, 0, 300, 300));
  Split() {
    split.addSubview(a);
    split.addSubview(b);
    split.placeHandles();
  }
};

}  // namespace

TEST(KSplitView, DividersAreOnePointWithAFivePointGrabZone) {
  Split s;
  EXPECT_EQ(s.split.arrangedSubviews(), (QList<KView*>{s.a, s.b}));
  EXPECT_EQ(s.split.dividerCount(), 1);
  EXPECT_EQ(s.split.dividerRect(0), QRectF(300, 0, 1, 300));
  KView* handle = nullptr;
  for (KView* v : s.split.subviews())
    if (v != s.a && v != s.b) handle = v;
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->frame(), QRectF(298, 0, 5, 300));
}

TEST(KSplitView, DragsStayWithinTheLimitsAndCollapseWhatMay) {
  Split s;
  Limits limits;
  s.split.setDelegate(&limits);
  s.split.moveDivider(0, 500);
  EXPECT_EQ(s.a->frame().width(), 400);
  EXPECT_EQ(s.b->frame(), QRectF(401, 0, 200, 300));
  s.split.moveDivider(0, 70);
  EXPECT_EQ(s.a->frame().width(), 100) << "above half the minimum the pane stops at it";
  EXPECT_FALSE(s.split.isSubviewCollapsed(s.a));
  s.split.moveDivider(0, 30);
  EXPECT_TRUE(s.split.isSubviewCollapsed(s.a));
  EXPECT_EQ(s.a->frame().width(), 0);
  EXPECT_EQ(s.b->frame(), QRectF(1, 0, 600, 300));
  s.split.moveDivider(0, 200);
  EXPECT_FALSE(s.split.isSubviewCollapsed(s.a));
  EXPECT_EQ(s.a->frame().width(), 200);
  EXPECT_EQ(limits.resized, 4);
}

TEST(KSplitView, WithoutADelegateANewWidthIsSharedByWidth) {
  Split s;
  s.a->setFrameSize(QSizeF(100, 300));
  s.b->setFrame(QRectF(101, 0, 500, 300));
  s.split.setFrameSize(QSizeF(1201, 300));
  EXPECT_EQ(s.a->frame(), QRectF(0, 0, 200, 300));
  EXPECT_EQ(s.b->frame(), QRectF(201, 0, 1000, 300));
}
