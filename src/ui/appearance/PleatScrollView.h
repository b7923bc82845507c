// A scroll view with a pull-to-refresh header: pulled down 40 points or more the arrow turns
// over, letting go there starts loading (the spinner shows, the header stays in view and the
// refresh block runs) until stopLoading. The row swipes and the pinch of the message list are
// the list scroll view's own; this view only refreshes.
#pragma once

#include <functional>

#include "platform/ui/KClipView.h"
#include "platform/ui/KScrollView.h"

namespace skylark {

class ColoredView;
class FlippedView;
class PleatScrollView;
class QuillProgressIndicator;

// Keeps the header in view while loading.
class PleatClipView : public KClipView {
 public:
  using KClipView::KClipView;
  QPointF constrainScrollPoint(QPointF proposed) const override;
  QRectF documentRect() const override;

 private:
  const PleatScrollView* pleat() const;
};

class PleatScrollView : public KScrollView {
 public:
  using RefreshBlock = std::function<void(PleatScrollView* view)>;
  static constexpr double kHeaderHeight = 50, kTurnMargin = 10;

  explicit PleatScrollView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);

  // Builds the header again (an existing one goes) and scrolls to the document's top.
  void createHeaderView();

  ColoredView* refreshHeader() const { return header_; }
  FlippedView* refreshArrow() const { return arrow_; }
  QuillProgressIndicator* refreshSpinner() const { return spinner_; }
  void setRefreshBlock(RefreshBlock block) { refreshBlock_ = std::move(block); }
  bool isRefreshing() const { return refreshing_; }
  double minimumScroll() const;
  // Pulled down by 40 points or more.
  bool overRefreshView() const;
  // Whether the arrow points the other way (past the threshold).
  bool arrowTurned() const { return turned_; }

  void startLoading();
  void stopLoading();

  void scrollWheel(KWheelEvent& event) override;

 private:
  void viewBoundsChanged();

  ColoredView* header_ = nullptr;
  FlippedView* arrow_ = nullptr;
  QuillProgressIndicator* spinner_ = nullptr;
  RefreshBlock refreshBlock_;
  bool refreshing_ = false, turned_ = false;
};

}  // namespace skylark
