// The message row view.
#include "ui/list/view/MessageRowView.h"

namespace skylark {

void MessageRowView::prepareForReuse() {
  KTableRowView::prepareForReuse();
  swipeAnimating = false;
  removeAnimating = false;
}

// A selection change repaints the row, and with it the cell, whose image is keyed by the row's
// selected state: nothing to draw here.
void MessageRowView::drawSelectionInRect(KCanvas&, const QRectF&) {}

}  // namespace skylark
