// Scrollers and scroll views of the panes: a scroller that draws only its knob and fades it in
// ten steps after the last activity, a scroll view that lays its scroller over the content, and
// the two scroll views whose clip view is swapped as soon as they exist (plain scrolling here:
// Qt's raster scrolling needs no layer).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/KClipView.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KScroller.h"

namespace skylark {

class MMScroller : public KScroller {
 public:
  static constexpr int kSteps = 10;
  static constexpr double kHoldSeconds = 0.5, kStepSeconds = 0.03;

  explicit MMScroller(const QRectF& frame = QRectF());
  ~MMScroller() override;

  void setFloatValue(double value) override;
  void showScroller() { showKnob(); }
  int animationStep() const { return step_; }
  double knobDrawAlpha() const { return 0.5 * step_ / kSteps; }
  bool shouldClearBackground() const { return clear_; }
  void setShouldClearBackground(bool on) { clear_ = on; }
  // How often the knob was shown in full (each activity that restarts the hold).
  int showCount() const { return shows_; }
  // The bar that is filled: 6 points thick, 6 points in from the knob rectangle's edge.
  QRectF knobBar() const;

 protected:
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  void drawKnob(KCanvas& canvas) override;
  void mouseEntered() override;
  void mouseExited() override;
  void mouseMovedInside(QPointF location) override;

 private:
  void showKnob();
  void showKnobAfterDelay();
  void updateKnob();
  void cancelAll();

  int step_ = 0;
  float oldValue_ = -1.0f;
  bool scheduled_ = false, disableFade_ = false, clear_ = false;
  int shows_ = 0;
  std::uint64_t holdTimer_ = 0, stepTimer_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The content fills the whole bounds; the vertical scroller, 15 points wide, lies over its right
// edge, above the content.
class MMScrollView : public KScrollView {
 public:
  using KScrollView::KScrollView;
  void tile() override;
};

// The clip views of the layer-backed scroll views; the first one never redraws on its own, the
// second does when asked (both the same here).
class QNClipViewLayer : public KClipView {
 public:
  using KClipView::KClipView;
};
class CustomClipView : public KClipView {
 public:
  using KClipView::KClipView;
};

// Scroll views that put their own clip view in place on creation, keeping the document view.
class QNScrollLayer : public KScrollView {
 public:
  explicit QNScrollLayer(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
  // Swaps the clip view once: a view whose clip view is already ours keeps it.
  void awakeFromNib();
};
class CustomScroll : public KScrollView {
 public:
  explicit CustomScroll(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
};

// Puts a new clip view of the current one's frame in place and moves the document view into it.
void swapClipView(KScrollView& scrollView, KClipView* clip);

}  // namespace skylark
