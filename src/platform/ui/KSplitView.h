// A vertical split view (subviews side by side) with thin dividers, a wider grab zone around each,
// delegate hooks for limits, collapsing and resizing, and divider drawing left to subclasses.
#pragma once

#include <QList>

#include "platform/ui/KView.h"

namespace skylark {

class KSplitView;

class KSplitViewDelegate {
 public:
  virtual ~KSplitViewDelegate() = default;
  // Limits of a divider drag, as positions from the split view's left edge.
  virtual double constrainMinCoordinate(KSplitView& split, double proposedMin, int dividerIndex) { return proposedMin; }
  virtual double constrainMaxCoordinate(KSplitView& split, double proposedMax, int dividerIndex) { return proposedMax; }
  virtual bool canCollapseSubview(KSplitView& split, KView* subview) { return false; }
  virtual bool shouldAdjustSizeOfSubview(KSplitView& split, KView* subview) { return true; }
  virtual bool shouldHideDividerAtIndex(KSplitView& split, int dividerIndex) { return false; }
  // Replaces the split view's own resizing when its size changed.
  virtual bool resizeSubviewsWithOldSize(KSplitView& split, QSizeF oldSize) { return false; }
  virtual void splitViewDidResizeSubviews(KSplitView& split) {}
};

class KSplitView : public KView {
 public:
  static constexpr double kDividerThickness = 1;
  // The divider is 1 point thick, the zone that takes a press around it 5.
  static constexpr double kGrabZone = 5;

  explicit KSplitView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
  ~KSplitView() override;

  KSplitViewDelegate* delegate() const { return delegate_; }
  void setDelegate(KSplitViewDelegate* delegate) { delegate_ = delegate; }
  double dividerThickness() const { return kDividerThickness; }

  // The arranged subviews, left to right, in the order added.
  QList<KView*> arrangedSubviews() const;
  // A collapsed subview is hidden and 0 wide.
  bool isSubviewCollapsed(KView* subview) const;
  // The divider's rectangle: one point right of the pane before it.
  QRectF dividerRect(int dividerIndex) const;
  int dividerCount() const;

  // The divider drag: moves divider i towards the position (the divider's left edge) within the
  // delegate's limits, collapsing or opening a collapsible pane, resizes the two panes beside it,
  // then tells the delegate. Mouse drags come here; tests and benchmarks call it directly.
  void moveDivider(int dividerIndex, double position);
  // Lays the subviews out side by side to fill the width (the change goes to the panes the
  // delegate lets adjust, in proportion to their widths).
  void adjustSubviews();

  void resizeSubviewsWithOldSize(QSizeF oldSize) override;
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  // Fills the divider; subclasses choose their colours.
  virtual void drawDividerInRect(KCanvas& canvas, const QRectF& rect);

  // Keeps the grab zones over the panes after the subviews were placed from outside.
  void placeHandles();

 private:
  class Handle;
  friend class Handle;
  void syncHandles();

  KSplitViewDelegate* delegate_ = nullptr;
  QList<Handle*> handles_;
  bool inAdjust_ = false;
};

}  // namespace skylark
