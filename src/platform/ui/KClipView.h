// The viewport of a scroll view: shows its document view from a bounds origin kept as a double,
// constrains where that origin may rest, and moves what is on screen with a blit.
#pragma once

#include "platform/ui/KAnimator.h"
#include "platform/ui/KGeometry.h"
#include "platform/ui/KView.h"

#include <QColor>

#include <unordered_map>

namespace skylark {

class KDocumentView;
class KScrollView;

// Views placed by rectangles in a scrolled coordinate space (the document's): their frames are
// those rectangles less the whole-point scroll offset, so scrolling moves them without a call each.
class KPlacedViews {
 public:
  void place(KView* view, const QRectF& rect, QPointF offset);
  QRectF rectOf(const KView* view) const;
  bool contains(const KView* view) const { return rects_.count(view) > 0; }
  void forget(const QObject* view) { rects_.erase(view); }
  // Sets every frame again for a new offset (a no-op for a view the blit already moved there).
  void reposition(QPointF offset) const;
  // The rectangles of views with an autoresizing mask follow a resize of their space's viewport.
  void autoresize(QSizeF oldSize, QSizeF newSize);

 private:
  std::unordered_map<const QObject*, std::pair<KView*, QRectF>> rects_;
};

class KClipView : public KView, public KAnimatable {
  Q_OBJECT

 public:
  explicit KClipView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
  ~KClipView() override;

  // The document, a subview that lies above the clip view's other subviews. The clip view owns
  // it; setting another deletes the old one.
  KDocumentView* documentView() const { return document_; }
  void setDocumentView(KDocumentView* document);
  // The superview, when it is a scroll view.
  KScrollView* scrollView() const;

  // The document point shown at the clip view's top-left corner. It may lie outside the
  // constrained range while a trackpad pulls the document past its edge.
  QPointF boundsOrigin() const { return origin_; }
  // What the clip view shows, in the document's coordinates: (origin, frame size).
  QRectF documentVisibleRect() const { return QRectF(origin_, frame().size()); }
  // Moves the origin exactly where asked, unconstrained. On screen everything follows by whole
  // points (the origin rounded): the content that stays in view is copied, only the strip that
  // comes into view is drawn. Emits boundsChanged.
  void setBoundsOrigin(QPointF origin);
  // The point constrained, then set.
  void scrollToPoint(QPointF point);

  // Where the origin may rest for a proposed one: by default inside the document rectangle
  // widened by the scroll view's content insets, at the top or left when the document is shorter
  // or narrower than the clip view. Subclasses widen it (a header held in view while loading).
  virtual QPointF constrainScrollPoint(QPointF proposed) const;
  // The document view's rectangle in the clip view's bounds; subclasses may extend it.
  virtual QRectF documentRect() const;
  // The content insets of the scroll view (none without one).
  KEdgeInsets contentInsets() const;

  // A view of the clip view itself (a pull-to-refresh header) placed by a rectangle in the
  // document's coordinates, so it scrolls with the document; it lies below the document view.
  void placeSubview(KView* view, const QRectF& rectInDocument);

  // Copy on scroll (the default) or draw everything anew on every scroll.
  bool copiesOnScroll() const { return copiesOnScroll_; }
  void setCopiesOnScroll(bool on) { copiesOnScroll_ = on; }
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool on);
  QColor backgroundColor() const { return background_; }
  void setBackgroundColor(const QColor& color);

  // The origin on screen: boundsOrigin rounded to whole points.
  QPointF pixelOrigin() const { return pixelOrigin_; }
  // Lays the document piece and the placed views out again (the document's size or the clip
  // view's frame changed) and asks the document to tile what is visible.
  void relayout();

  // KAnimatable: the spring back animates the bounds origin.
  QRectF animatableFrame() const override { return frame(); }
  void setAnimatableFrame(const QRectF& f) override { setFrame(f); }
  double animatableAlpha() const override { return alphaValue(); }
  void setAnimatableAlpha(double a) override { setAlphaValue(a); }
  QPointF animatableBoundsOrigin() const override { return origin_; }
  void setAnimatableBoundsOrigin(const QPointF& p) override { setBoundsOrigin(p); }

 signals:
  // After every change of the origin or the clip view's size, with documentVisibleRect().
  void boundsChanged(const QRectF& visibleRect);

 protected:
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  void resizeSubviewsWithOldSize(QSizeF oldSize) override;
  void childEvent(QChildEvent* event) override;

 private:
  friend class KDocumentView;
  void placeDocument(QPointF oldPixelOrigin);

  KDocumentView* document_ = nullptr;
  QPointF origin_;
  QPointF pixelOrigin_;
  KPlacedViews placed_;
  bool copiesOnScroll_ = true;
  bool drawsBackground_ = true;
  QColor background_;
};

}  // namespace skylark
