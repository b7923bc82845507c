// The document view: the piece on screen, its placed subviews and the tiling calls.
#include "platform/ui/KDocumentView.h"

#include "platform/ui/KScrollView.h"
#include "platform/ui/QPainterCanvas.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace skylark {

KDocumentView::KDocumentView(QSizeF size) : KView(QRectF()), size_(size) {
  // Opaque, so that Qt copies it on scroll instead of drawing everything beneath it again.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

KDocumentView::~KDocumentView() {
  // The overlay scroller belongs to the scroll view, not to this piece.
  if (overlay_) {
    if (KScrollView* s = enclosingScrollView()) {
      overlay_->hide();
      overlay_->setParent(s);
    }
  }
}

KClipView* KDocumentView::clipView() const { return dynamic_cast<KClipView*>(superview()); }

KScrollView* KDocumentView::enclosingScrollView() const {
  KClipView* clip = clipView();
  return clip ? clip->scrollView() : nullptr;
}

void KDocumentView::setDocumentSize(QSizeF size) {
  if (size == size_) return;
  size_ = size;
  KClipView* clip = clipView();
  if (!clip) return;
  const KScrollView* s = clip->scrollView();
  // A document that shrank must not leave the view beyond its end, unless a gesture holds it.
  if (!s || (!s->isElasticGesture() && !s->isSpringingBack())) {
    const QPointF constrained = clip->constrainScrollPoint(clip->boundsOrigin());
    if (constrained != clip->boundsOrigin()) {
      clip->setBoundsOrigin(constrained);
      return;  // placed and tiled through the move (unless the rounding stayed)
    }
  }
  clip->relayout();
}

QRectF KDocumentView::visibleRect() const {
  const KClipView* clip = clipView();
  return clip ? (clip->documentVisibleRect() & documentFrame()) : QRectF();
}

void KDocumentView::placeSubview(KView* view, const QRectF& rectInDocument) {
  if (!view || view == this) return;
  if (view->superview() != this) addSubview(view);
  placed_.place(view, rectInDocument, pieceOrigin_);
  if (overlay_) overlay_->raise();
}

QRectF KDocumentView::placedRect(const KView* view) const { return placed_.rectOf(view); }

void KDocumentView::tileVisibleRect(const QRectF&) {}

void KDocumentView::tileNow() {
  if (tiling_) {
    retile_ = true;
    return;
  }
  tiling_ = true;
  do {
    retile_ = false;
    tileVisibleRect(visibleRect());
  } while (retile_);
  tiling_ = false;
}

namespace {

const QEvent::Type kApplyScroll = QEvent::Type(QEvent::registerEventType());

}  // namespace

void KDocumentView::showPiece(const QRectF& piece, bool copy) {
  const KClipView* clip = clipView();
  const QPointF pixelOrigin = clip ? clip->pixelOrigin() : QPointF();
  const QRectF newFrame = piece.isEmpty() ? QRectF(0, 0, 0, 0) : piece.translated(-pixelOrigin);
  const QPointF newOrigin = piece.isEmpty() ? pixelOrigin : piece.topLeft();
  if (copy && newFrame == frame() && isVisible()) {
    // The placed views stay where they are on screen until the copy moves them with their pixels.
    pendingOrigin_ = newOrigin;
    scrollPending_ = true;
    if (!applyPosted_) {
      applyPosted_ = true;
      QCoreApplication::postEvent(this, new QEvent(kApplyScroll));
    }
    return;  // tiled after the copy: a view removed now would be drawn over and stop the copy
  }
  scrollPending_ = false;
  const bool moved = newOrigin != pieceOrigin_;
  pieceOrigin_ = newOrigin;
  setFrame(newFrame);
  if (moved) update();
  placed_.reposition(pieceOrigin_);
  tileNow();
}

void KDocumentView::applyScroll() {
  if (!scrollPending_) return;
  scrollPending_ = false;
  const QPointF move = pieceOrigin_ - pendingOrigin_;  // how far everything on screen moves
  pieceOrigin_ = pendingOrigin_;
  if (move == QPointF()) {
  } else if (isVisible() && std::abs(move.x()) < width() && std::abs(move.y()) < height()) {
    // Moves the child widgets with their pixels and draws only the strip that came into view. The
    // overlay scroller rides along and is put back; Qt copies nothing over a part that waits
    // to be drawn, so the knob is brought up to date only after the copy.
    const QRect overlay = overlay_ ? overlay_->geometry() : QRect();
    // Qt copies only when nothing in the window waits to be drawn (it would copy stale pixels):
    // what the last step left to draw (rows shown, the knob moved) is drawn first, so the copy
    // goes ahead instead of turning into a repaint of the whole piece.
    if (QWidget* top = window()) QCoreApplication::sendPostedEvents(top, QEvent::UpdateRequest);
    scroll(int(move.x()), int(move.y()));
    if (overlay_) overlay_->setGeometry(overlay);
  } else {
    update();
  }
  placed_.reposition(pieceOrigin_);
  tileNow();
  if (KScrollView* s = enclosingScrollView()) s->reflectScrolledClipView();
}

bool KDocumentView::event(QEvent* event) {
  if (event->type() == kApplyScroll) {
    applyPosted_ = false;
    applyScroll();
    return true;
  }
  return KView::event(event);
}

bool KDocumentView::scrollRectToVisible(const QRectF& rect) {
  KClipView* clip = clipView();
  if (!clip) return false;
  const KEdgeInsets in = clip->contentInsets();
  const QRectF area = clip->documentVisibleRect().adjusted(in.left, in.top, -in.right, -in.bottom);
  QPointF p = clip->boundsOrigin();
  if (rect.height() > area.height() || rect.top() < area.top())
    p.ry() += rect.top() - area.top();
  else if (rect.bottom() > area.bottom())
    p.ry() += rect.bottom() - area.bottom();
  if (rect.width() > area.width() || rect.left() < area.left())
    p.rx() += rect.left() - area.left();
  else if (rect.right() > area.right())
    p.rx() += rect.right() - area.right();
  const QPointF before = clip->boundsOrigin();
  clip->scrollToPoint(p);
  return clip->boundsOrigin() != before;
}

void KDocumentView::scrollPoint(QPointF pointInDocument) {
  if (KClipView* clip = clipView()) clip->scrollToPoint(pointInDocument);
}

void KDocumentView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  QPainterCanvas canvas(painter, true);
  const QRectF dirty = QRectF(event->rect()).translated(pieceOrigin_);
  canvas.translate(-pieceOrigin_.x(), -pieceOrigin_.y());
  const KClipView* clip = clipView();
  canvas.setFillColor(clip ? clip->backgroundColor() : palette().color(QPalette::Base));
  canvas.fillRect(dirty);
  drawRect(canvas, dirty);
}

void KDocumentView::childEvent(QChildEvent* event) {
  KView::childEvent(event);
  if (event->type() != QEvent::ChildRemoved) return;
  placed_.forget(event->child());
  if (event->child() == overlay_) overlay_ = nullptr;
}

}  // namespace skylark
