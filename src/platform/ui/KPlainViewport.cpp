// The plain viewport of a document view.
#include "platform/ui/KPlainViewport.h"

#include <QWheelEvent>

#include <algorithm>

namespace skylark {

// Keeps one vertical offset for a child view that always fills the viewport, and tells the
// document its old and new visible rectangles instead of moving the widget. Scrolling, inset and
// document size changes all pass through moveTo, which clamps the offset and stays silent when it
// does not change.
KPlainViewport::KPlainViewport(const QRectF& frame) : KView(frame) {}

void KPlainViewport::setDocumentView(KView* view) {
  if (document_) document_->setViewport(nullptr);
  view_ = view;
  document_ = dynamic_cast<KDocumentView*>(view);
  if (!view_) return;
  addSubview(view_);
  QObject::connect(view_, &QObject::destroyed, this, [this, view] {
    // A replaced view may be destroyed later; its notice must not clear the pointers to the
    // current one.
    if (view_ != view) return;
    view_ = nullptr;
    document_ = nullptr;
  });
  view_->setFrame(bounds());
  // The offset is set before the document learns of its viewport, so it can already ask for the
  // right visible rectangle.
  y_ = clampedY(-insets_.top());
  if (document_) document_->setViewport(this);
}

void KPlainViewport::setContentInsets(const QMarginsF& insets) {
  // Tested against the old insets. At offset 0, a top inset growing from 0 to 20 moves the offset
  // to -20; clamping alone would leave it at 0.
  const bool atTop = y_ <= -insets_.top();
  insets_ = insets;
  moveTo(atTop ? -insets_.top() : y_);
}

QRectF KPlainViewport::documentVisibleRect() const {
  return QRectF(0, y_, frame().width(), frame().height());
}

double KPlainViewport::clampedY(double y) const {
  const double docHeight = document_ ? document_->documentSize().height() : 0;
  const double lowest = -insets_.top();
  // For a 1000 point document, a 300 point viewport and insets 20 and 10, the range is -20 to 710.
  // The max pins short documents to the top and keeps the bounds ordered, as std::clamp requires.
  const double highest = std::max(lowest, docHeight + insets_.bottom() - frame().height());
  return std::clamp(y, lowest, highest);
}

void KPlainViewport::moveTo(double y) {
  y = clampedY(y);
  if (y == y_) return;
  const QRectF old = documentVisibleRect();
  y_ = y;
  if (document_) document_->documentVisibleRectChanged(old, documentVisibleRect());
}

void KPlainViewport::scrollDocumentTo(QPointF origin) { moveTo(origin.y()); }

void KPlainViewport::documentSizeChanged() { moveTo(y_); }

void KPlainViewport::resizeSubviewsWithOldSize(QSizeF oldSize) {
  KView::resizeSubviewsWithOldSize(oldSize);
  if (!view_) return;
  const QRectF old(0, y_, oldSize.width(), oldSize.height());
  view_->setFrame(bounds());
  y_ = clampedY(y_);
  // Reported even when the offset stays, because the visible size has changed.
  if (document_) document_->documentVisibleRectChanged(old, documentVisibleRect());
}

void KPlainViewport::wheelEvent(QWheelEvent* event) {
  double dy = 0;
  if (!event->pixelDelta().isNull())
    dy = -event->pixelDelta().y();
  else
    dy = -event->angleDelta().y() / 120.0 * lineScroll_;
  moveTo(y_ + dy);
  event->accept();
}

}  // namespace skylark
