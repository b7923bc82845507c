// The document of a scroll view, of any size: a list of 200,000 rows of 100 points is 20,000,000
// points tall, far past what a widget may be, so only the part in view exists as a widget.
//
// How a document view places its visible subviews:
//  - It has a size (setDocumentSize) and coordinates of its own: (0, 0) at its top-left corner,
//    y downwards, in doubles, exact far beyond any widget limit.
//  - Whenever what is visible may have changed (a scroll, a resize of the scroll view, a new
//    document size, or setNeedsTile()), the kit calls tileVisibleRect(visibleRect) with the visible
//    rectangle in document coordinates, before the new state is painted: at once, except after a
//    scroll of a view on screen, where it comes with the posted copy (before the next paint), so
//    the views that leave are removed after the copy. The document then makes
//    (or takes from its own reuse pool) a view for each item that meets the rectangle, places it
//    with placeSubview(view, rectInDocument), and removes the views that left the rectangle
//    (removeFromSuperview and delete, or hide them to reuse). Views outside the rectangle may be
//    kept; they are simply not on screen.
//  - A placed view keeps its document rectangle; scrolling moves every placed view on screen by
//    itself (a blit), without a call per view. Place a view again only when its rectangle changes
//    (setFrame on it is wrong: its frame is the kit's business while it is placed).
//  - drawRect of the document view itself gets document coordinates (canvas and dirty rect), and
//    the document is opaque: it fills the clip view's background colour before drawRect.
//  - Event positions reach the widgets of the visible piece; documentPoint() turns a point of the
//    document widget into document coordinates.
//  - The scroll view's overlay scroller may be a child widget of the document view (so scrolling
//    can copy); it is no placed view: keep your own list of item views, not subviews().
#pragma once

#include "platform/ui/KClipView.h"
#include "platform/ui/KView.h"

namespace skylark {

class KScrollView;

class KDocumentView : public KView {
 public:
  explicit KDocumentView(QSizeF size = QSizeF());
  ~KDocumentView() override;

  QSizeF documentSize() const { return size_; }
  // Tiles again; the clip view keeps its origin unless it now lies outside the document.
  void setDocumentSize(QSizeF size);
  // The whole document in the clip view's bounds (its origin is (0, 0)).
  QRectF documentFrame() const { return QRectF(QPointF(0, 0), size_); }

  KClipView* clipView() const;
  KScrollView* enclosingScrollView() const;
  // The part of the document that is shown, in document coordinates (empty outside a clip view).
  QRectF visibleRect() const;

  // Adds the view when it is not yet a subview and places it at the rectangle (document
  // coordinates). Views of the same document may overlap; later added ones lie above.
  void placeSubview(KView* view, const QRectF& rectInDocument);
  // The rectangle a subview was placed at (an empty rectangle for a view never placed).
  QRectF placedRect(const KView* view) const;

  // Called with the visible rectangle whenever it may have changed (see above); does nothing by
  // default. It runs on the main thread and may add, place, hide and remove subviews.
  virtual void tileVisibleRect(const QRectF& visibleRect);
  // Calls tileVisibleRect now (after a change of the document's content); a call from inside
  // tileVisibleRect makes it run once more when it returns.
  void setNeedsTile() { tileNow(); }

  // Scrolls the clip view as little as brings the rectangle into view (the top edge wins when it
  // is taller than the view); answers whether it scrolled.
  bool scrollRectToVisible(const QRectF& rectInDocument);
  // Scrolls the clip view so the point lies at its top-left corner (constrained).
  void scrollPoint(QPointF pointInDocument);

  // A point of the document widget (an event position) in document coordinates, and back.
  QPointF documentPoint(QPointF widgetPoint) const { return widgetPoint + pieceOrigin_; }
  QPointF widgetPoint(QPointF documentPoint) const { return documentPoint - pieceOrigin_; }
  // Where the widget piece on screen starts, in document coordinates. After a scroll it follows
  // the clip view's origin once the posted copy has run (before the next paint); placedRect
  // is always the document's own rectangle.
  QPointF pieceOrigin() const { return pieceOrigin_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void childEvent(QChildEvent* event) override;
  bool event(QEvent* event) override;
  // The piece on screen changes size while the document is pulled past an edge; placed views
  // keep their document rectangles (the document resizes them itself).
  void resizeSubviewsWithOldSize(QSizeF) override {}

 private:
  friend class KClipView;
  friend class KScrollView;
  // Called by the clip view: the piece of the document now on screen, in document coordinates;
  // copy: what stays in view may be moved by a blit.
  void showPiece(const QRectF& piece, bool copy);
  // Moves what is on screen to the pending origin by one copy (posted, so that the events of one
  // frame add up to one copy, made before that frame is drawn).
  void applyScroll();
  void tileNow();

  QSizeF size_;
  QPointF pieceOrigin_;  // of what is on screen now: the placed views' frames and the drawing
  QPointF pendingOrigin_;
  bool scrollPending_ = false;
  bool applyPosted_ = false;
  KPlacedViews placed_;
  // The scroll view's overlay scroller lies in the piece while the piece covers the clip view:
  // a view above the scrolled widget would stop Qt from copying on scroll.
  QWidget* overlay_ = nullptr;
  bool retile_ = false;
  bool tiling_ = false;
};

}  // namespace skylark
