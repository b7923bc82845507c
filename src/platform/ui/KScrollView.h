// A scroll view: a clip view showing a document view of any size, an overlay vertical scroller,
// explicit content insets, wheel and trackpad input with elastic overscroll that springs back,
// and pinches handed to magnifyWithEvent.
#pragma once

#include "platform/ui/KClipView.h"
#include "platform/ui/KDocumentView.h"
#include "platform/ui/KGeometry.h"
#include "platform/ui/KScroller.h"
#include "platform/ui/KView.h"
#include "platform/ui/KWheelEvent.h"

#include <QPointer>

#include <memory>

namespace skylark {

class KScrollView : public KView {
 public:
  // Automatic: the document may be pulled past its vertical edges when the device gives pixel
  // deltas or phases (a trackpad), never by a classic wheel.
  enum class Elasticity { Automatic, None };
  static constexpr double kSpringBackSeconds = 0.3;  // ease-out, back to a constrained origin
  // Past an edge the document follows the fingers at this fraction of their movement.
  static constexpr double kOverscrollResistance = 0.5;

  explicit KScrollView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
  ~KScrollView() override;

  // The clip view. A subclass installs its own with setContentView (the document moves into it;
  // the old clip view is deleted).
  KClipView* contentView() const { return clip_; }
  void setContentView(KClipView* clip);
  KDocumentView* documentView() const { return clip_->documentView(); }
  void setDocumentView(KDocumentView* document) { clip_->setDocumentView(document); }

  // Set explicitly; nothing adjusts them. The document can scroll under them (a bar over the top
  // of the list), and the scroller runs between them.
  KEdgeInsets contentInsets() const { return insets_; }
  void setContentInsets(const KEdgeInsets& insets);

  // The vertical overlay scroller (a subclass scroller may replace it; the old one is deleted).
  KScroller* verticalScroller() const { return scroller_.data(); }
  void setVerticalScroller(KScroller* scroller);
  bool hasVerticalScroller() const { return hasVerticalScroller_; }
  void setHasVerticalScroller(bool on);
  // Hide the scroller while the whole document fits.
  bool autohidesScrollers() const { return autohides_; }
  void setAutohidesScrollers(bool on);
  KScroller::ControlSize scrollerSize() const { return scrollerSize_; }
  void setScrollerSize(KScroller::ControlSize size);

  // Points of one classic wheel notch (kPlatformLineStep() unless set).
  double lineScroll() const { return lineScroll_; }
  void setLineScroll(double points) { lineScroll_ = points; }
  Elasticity verticalElasticity() const { return elasticity_; }
  void setVerticalElasticity(Elasticity e) { elasticity_ = e; }

  // Lays out the clip view (the whole bounds) and the scroller over its right edge, inside the
  // insets. Subclasses may replace it.
  virtual void tile();
  // The scroller follows the clip view's origin and the document's size.
  void reflectScrolledClipView();

  // Every wheel and trackpad event, after the kit gave phase-less trackpad events their phases.
  // Subclasses look at the event first and pass it on (changed, if they like) to this one,
  // which scrolls.
  virtual void scrollWheel(KWheelEvent& event);
  // A pinch; nothing by default (a scroll view does not zoom).
  virtual void magnifyWithEvent(const KMagnifyEvent& event);

  // Instead of passing an event on while a subclass uses the gesture itself (a row swipe): the
  // document does not move vertically, and a document pulled past its edge springs back.
  void suppressVerticalScrollForGesture();
  // Brings the origin back inside what constrainScrollPoint allows now (after the allowed range
  // shrank, such as a header that stops being held in view), springing back when it moved.
  void reapplyScrollLimits();

  // The clip view's origin springs back (an animation of kSpringBackSeconds is running).
  bool isSpringingBack() const;
  // Whether the gesture under way may pull the document past its edges.
  bool isElasticGesture() const { return elasticGesture_; }

  // A point of the scroll view in the document's coordinates.
  QPointF documentPoint(QPointF pointInScrollView) const;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;
  void resizeSubviewsWithOldSize(QSizeF oldSize) override;

 private:
  void clipBoundsChanged();
  void placeScroller();
  void attachScroller();
  void springBack();
  void stopSpringBack();
  double elasticY(double x, double y, double change) const;
  void connectClip();

  KClipView* clip_ = nullptr;
  QPointer<KScroller> scroller_;  // it may live in the document piece, which can go first
  KEdgeInsets insets_;
  bool hasVerticalScroller_ = true;
  bool autohides_ = true;
  KScroller::ControlSize scrollerSize_ = KScroller::ControlSize::Small;
  double lineScroll_;
  Elasticity elasticity_ = Elasticity::Automatic;
  bool elasticGesture_ = false;   // the current gesture may overscroll
  bool suppressed_ = false;       // the current gesture moves nothing vertically
  std::unique_ptr<KWheelPhaseSynthesizer> phases_;
};

}  // namespace skylark
