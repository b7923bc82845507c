// The row view behind each message cell: it draws no selection of its own (the cell's theme
// draws the selected look) and carries the flags by which swipes and removals mark a busy row.
#pragma once

#include "platform/ui/KTableRowView.h"

namespace skylark {

class MessageRowView : public KTableRowView {
  Q_OBJECT
  // Where the cell stands inside the row: a swipe pushes it sideways (0 at rest).
  Q_PROPERTY(double swipeX READ swipeX WRITE setSwipeX)

 public:
  explicit MessageRowView(const QRectF& frame = QRectF()) : KTableRowView(frame) {}

  double swipeX() const;
  void setSwipeX(double x);

  bool swipeAnimating = false;
  bool removeAnimating = false;

  void prepareForReuse() override;
  // What a swipe uncovers beside the cell pushed sideways: to the right the archive's green past
  // kSwipeThreshold (grey short of it), to the left the trash's red, with the action's caption.
  // At rest, and while the row is being removed, nothing: whatever lies behind the row shows.
  static constexpr double kSwipeThreshold = 70;
  void drawBackgroundInRect(KCanvas& canvas, const QRectF& dirty) override;
  // Nothing: the cell draws the selected look.
  void drawSelectionInRect(KCanvas& canvas, const QRectF& dirty) override;
};

}  // namespace skylark
