// The clip view: the exact origin, its constraint, and the placement of the document piece.
#include "platform/ui/KClipView.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KDocumentView.h"
#include "platform/ui/KScrollView.h"

#include <QChildEvent>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace skylark {

// ---- placed views

void KPlacedViews::place(KView* view, const QRectF& rect, QPointF offset) {
  rects_[view] = {view, rect};
  view->setFrame(rect.translated(-offset));
}

QRectF KPlacedViews::rectOf(const KView* view) const {
  auto it = rects_.find(view);
  return it == rects_.end() ? QRectF() : it->second.second;
}

void KPlacedViews::reposition(QPointF offset) const {
  for (const auto& [key, entry] : rects_) entry.first->setFrame(entry.second.translated(-offset));
}

void KPlacedViews::autoresize(QSizeF oldSize, QSizeF newSize) {
  for (auto& [key, entry] : rects_)
    if (entry.first->autoresizingMask() != kViewNotSizable)
      entry.second = autoresizedFrame(entry.second, entry.first->autoresizingMask(), oldSize, newSize);
}

// ---- the clip view

KClipView::KClipView(const QRectF& frame, QWidget* parent)
    : KView(frame, parent), background_(palette().color(QPalette::Base)) {}

KClipView::~KClipView() = default;

KScrollView* KClipView::scrollView() const { return dynamic_cast<KScrollView*>(superview()); }

void KClipView::setDocumentView(KDocumentView* document) {
  if (document == document_) return;
  delete document_;  // childEvent forgets it
  document_ = document;
  if (document_) {
    addSubview(document_);
    document_->pieceOrigin_ = QPointF(-1e300, -1e300);  // nothing of it is on screen yet
  }
  relayout();
}

KEdgeInsets KClipView::contentInsets() const {
  const KScrollView* s = scrollView();
  return s ? s->contentInsets() : KEdgeInsets{};
}

QRectF KClipView::documentRect() const { return document_ ? document_->documentFrame() : QRectF(); }

QPointF KClipView::constrainScrollPoint(QPointF proposed) const {
  const QRectF doc = documentRect();
  const KEdgeInsets in = contentInsets();
  const QSizeF size = frame().size();
  const double minX = doc.left() - in.left, minY = doc.top() - in.top;
  const double maxX = std::max(minX, doc.right() + in.right - size.width());
  const double maxY = std::max(minY, doc.bottom() + in.bottom - size.height());
  // A NaN (a broken delta) must not reach the origin: it would never compare equal again.
  const double x = std::isfinite(proposed.x()) ? proposed.x() : minX;
  const double y = std::isfinite(proposed.y()) ? proposed.y() : minY;
  return QPointF(std::clamp(x, minX, maxX), std::clamp(y, minY, maxY));
}

void KClipView::setBoundsOrigin(QPointF origin) {
  if (!std::isfinite(origin.x()) || !std::isfinite(origin.y()) || origin == origin_) return;
  const QPointF oldPixel = pixelOrigin_;
  origin_ = origin;
  pixelOrigin_ = QPointF(std::round(origin.x()), std::round(origin.y()));
  if (pixelOrigin_ != oldPixel) placeDocument(oldPixel);
  emit boundsChanged(documentVisibleRect());
}

void KClipView::scrollToPoint(QPointF point) { setBoundsOrigin(constrainScrollPoint(point)); }

void KClipView::placeSubview(KView* view, const QRectF& rectInDocument) {
  if (!view) return;
  if (view->superview() != this) addSubview(view);
  placed_.place(view, rectInDocument, pixelOrigin_);
  if (document_) document_->raise();
}

void KClipView::placeDocument(QPointF oldPixelOrigin) {
  placed_.reposition(pixelOrigin_);
  if (!document_) return;
  const QRectF piece = document_->documentFrame() & QRectF(pixelOrigin_, frame().size());
  document_->showPiece(piece, copiesOnScroll_ && oldPixelOrigin != pixelOrigin_);
}

void KClipView::relayout() {
  placeDocument(pixelOrigin_);
  emit boundsChanged(documentVisibleRect());
}

void KClipView::resizeSubviewsWithOldSize(QSizeF oldSize) {
  placed_.autoresize(oldSize, frame().size());
  for (KView* v : subviews())
    if (v != document_ && !placed_.contains(v)) v->resizeWithOldSuperviewSize(oldSize);
  relayout();
}

void KClipView::childEvent(QChildEvent* event) {
  KView::childEvent(event);
  if (event->type() != QEvent::ChildRemoved) return;
  placed_.forget(event->child());
  if (event->child() == document_) document_ = nullptr;
}

void KClipView::setDrawsBackground(bool on) {
  drawsBackground_ = on;
  update();
}

void KClipView::setBackgroundColor(const QColor& color) {
  background_ = color;
  update();
  if (document_) document_->update();
}

void KClipView::drawRect(KCanvas& canvas, const QRectF& dirty) {
  if (drawsBackground_) {
    canvas.setFillColor(background_);
    canvas.fillRect(dirty);
  }
  KView::drawRect(canvas, dirty);
}

}  // namespace skylark
