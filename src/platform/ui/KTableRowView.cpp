// Row views of tables.
#include "platform/ui/KTableRowView.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KTableView.h"

namespace skylark {

KTableRowView::KTableRowView(const QRectF& frame) : KView(frame) {}

void KTableRowView::setSelected(bool selected) {
  // selectionChanged calls this for each row laid out, so a row whose state stays the same must
  // not ask to be drawn again.
  if (selected_ == selected) return;
  selected_ = selected;
  setNeedsDisplay();
}

void KTableRowView::setSlideX(double x) {
  slide_.setX(x);
  placeBySlide();
}

void KTableRowView::setSlideY(double y) {
  slide_.setY(y);
  placeBySlide();
}

void KTableRowView::setGhostProgress(double progress) {
  ghostProgress_ = progress;
  // With ghostEndX_ at -300, progress 0.25 puts the row at x -75 and, if it fades, at alpha 0.75.
  slide_.setX(ghostEndX_ * progress);
  if (ghostFades_) setAlphaValue(1 - progress);
  placeBySlide();
  // Reaching 1 hands the view to the table, which may retire it; it is deleted later, so this call
  // can still return through it.
  if (progress >= 1)
    if (auto* table = dynamic_cast<KTableView*>(parentWidget())) table->ghostProgressed(this);
}

void KTableRowView::placeBySlide() {
  // The table places its rows in document coordinates; outside a table the slide moves the frame.
  if (auto* table = dynamic_cast<KTableView*>(parentWidget()))
    table->placeBySlide(this);
  else
    setFrameOrigin(QPointF(0, rowY_) + slide_);
}

// The fields are written directly, without the setters' requests to draw. rowY_ is left alone
// because the table's placeRow sets it before the view is shown again.
void KTableRowView::prepareForReuse() {
  selected_ = false;
  dropTarget_ = false;
  ghost_ = false;
  slide_ = {};
  ghostProgress_ = 0;
  ghostEndX_ = 0;
  ghostFades_ = false;
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  setAlphaValue(1);
}

void KTableRowView::drawRect(KCanvas& canvas, const QRectF& dirty) {
  // Each layer paints over the one before, so this order keeps the drop highlight visible on a
  // selected row.
  drawBackgroundInRect(canvas, dirty);
  if (selected_) drawSelectionInRect(canvas, dirty);
  if (dropTarget_) drawDraggingDestinationFeedbackInRect(canvas, dirty);
  KView::drawRect(canvas, dirty);
}

void KTableRowView::setDropTarget(bool target) {
  if (dropTarget_ == target) return;
  dropTarget_ = target;
  setNeedsDisplay();
}

void KTableRowView::drawDraggingDestinationFeedbackInRect(KCanvas&, const QRectF&) {}

void KTableRowView::drawBackgroundInRect(KCanvas&, const QRectF&) {}

void KTableRowView::drawSelectionInRect(KCanvas& canvas, const QRectF&) {
  canvas.setFillColor(KColor::alternateSelectedControl());
  canvas.fillRect(bounds());
}

}  // namespace skylark
