// The row view behind each message cell: it draws no selection of its own (the cell's theme
// draws the selected look) and carries the flags by which swipes and removals mark a busy row.
#pragma once

#include "platform/ui/KTableRowView.h"

namespace skylark {

class MessageRowView : public KTableRowView {
 public:
  explicit MessageRowView(const QRectF& frame = QRectF()) : KTableRowView(frame) {}

  bool swipeAnimating = false;
  bool removeAnimating = false;

  void prepareForReuse() override;
  // The swipe background comes with the swipes; at rest the row paints nothing behind its cell.
  void drawBackgroundInRect(KCanvas&, const QRectF&) override {}
  // Nothing: the cell draws the selected look.
  void drawSelectionInRect(KCanvas& canvas, const QRectF& dirty) override;
};

}  // namespace skylark
