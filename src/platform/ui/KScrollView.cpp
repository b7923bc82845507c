// The scroll view: layout of clip view and scroller, wheel and trackpad scrolling with elastic
// overscroll and its spring back, and the hooks its subclasses call instead of synthetic events.
#include "platform/ui/KScrollView.h"

#include "platform/ui/KAnimator.h"

#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace skylark {

KScrollView::KScrollView(const QRectF& frame, QWidget* parent)
    : KView(frame, parent), lineScroll_(kPlatformLineStep()) {
  // The clip view goes in before the scroller so that the scroller lies above it, and tile comes
  // last because it places both.
  clip_ = new KClipView(bounds());
  addSubview(clip_);
  connectClip();
  scroller_ = new KScroller(QRectF(), scrollerSize_);
  addSubview(scroller_);
  attachScroller();
  // Wheel events reach scrollWheel through this callback, after wheelEvent has passed them to
  // phases_.
  phases_ = std::make_unique<KWheelPhaseSynthesizer>([this](KWheelEvent& event) { scrollWheel(event); });
  tile();
}

KScrollView::~KScrollView() {
  // Dropped first so that no wheel event is delivered to a view being torn down. The spring is
  // stopped while the clip view still exists, and the scroller is deleted directly because it may
  // be a child of the document.
  phases_.reset();
  stopSpringBack();
  delete scroller_.data();
}

void KScrollView::connectClip() {
  connect(clip_, &KClipView::boundsChanged, this, [this] { clipBoundsChanged(); });
}

void KScrollView::attachScroller() {
  // The inverse of reflectScrolledClipView. With a document 1000 high from 0, a top inset of 20
  // and a clip view 420 high, the range is 600 and the top is -20, so a knob at 0.5 scrolls to
  // 280.
  scroller_->setDragHandler([this](double value) {
    stopSpringBack();
    const QRectF doc = clip_->documentRect();
    const double top = doc.top() - insets_.top;
    const double range = std::max(0.0, doc.height() + insets_.top + insets_.bottom - clip_->frame().height());
    clip_->scrollToPoint(QPointF(clip_->boundsOrigin().x(), top + value * range));
  });
}

// Takes over the new clip view and deletes the old one, carrying the document and scroll position
// across. A null or the current clip view changes nothing.
void KScrollView::setContentView(KClipView* clip) {
  if (!clip || clip == clip_) return;
  stopSpringBack();
  KDocumentView* document = clip_->documentView();
  if (scroller_ && scroller_->parentWidget() != this) {
    scroller_->setParent(this);  // out of the document piece before the document moves
    if (document) document->overlay_ = nullptr;
  }
  // Read now because the old clip view is deleted before the new one can take the position.
  const QPointF origin = clip_->boundsOrigin();
  if (document) document->setParent(nullptr);  // the old clip view forgets it
  delete clip_;
  clip_ = clip;
  addSubview(clip_);
  // Puts the new clip view beneath the other children, the scroller among them.
  clip_->lower();
  connectClip();
  clip_->setFrame(bounds());
  if (document) clip_->setDocumentView(document);
  clip_->setBoundsOrigin(origin);
  tile();
}

void KScrollView::setVerticalScroller(KScroller* scroller) {
  if (!scroller || scroller == scroller_) return;
  delete scroller_.data();
  scroller_ = scroller;
  addSubview(scroller_);
  attachScroller();
  tile();
}

void KScrollView::setHasVerticalScroller(bool on) {
  hasVerticalScroller_ = on;
  tile();
}

void KScrollView::setAutohidesScrollers(bool on) {
  autohides_ = on;
  tile();
}

void KScrollView::setScrollerSize(KScroller::ControlSize size) {
  scrollerSize_ = size;
  tile();
}

void KScrollView::setContentInsets(const KEdgeInsets& insets) {
  if (insets == insets_) return;
  const QRectF doc = clip_->documentRect();
  // Must be judged with the old insets. With the document at 0 and the top inset going from 0 to
  // 30, an origin of 0 moves to -30, while an origin of 200 is kept.
  const bool atTop = clip_->boundsOrigin().y() <= doc.top() - insets_.top;
  insets_ = insets;
  tile();
  // A list shown from its top stays at its top, now below the top inset.
  QPointF origin = clip_->boundsOrigin();
  if (atTop) origin.setY(doc.top() - insets_.top);
  clip_->scrollToPoint(origin);
  reflectScrolledClipView();
}

void KScrollView::tile() {
  // First, because both steps below measure against the clip view's frame.
  clip_->setFrame(bounds());
  placeScroller();
  reflectScrolledClipView();
}

void KScrollView::placeScroller() {
  if (!scroller_) return;
  const QRectF doc = clip_->documentRect();
  // The insets count as content: a document of 500 with 20 of insets needs a scroller in a clip
  // view of 510.
  const bool needed = hasVerticalScroller_ &&
                      (!autohides_ || doc.height() + insets_.top + insets_.bottom > clip_->frame().height());
  const double width = KScroller::scrollerWidth(scrollerSize_);
  const QRectF b = bounds();
  QRectF rect(b.width() - insets_.right - width, insets_.top, width,
              std::max(0.0, b.height() - insets_.top - insets_.bottom));
  // Inside the document piece while it covers the whole clip view: a widget lying over the
  // scrolled one would make Qt draw everything again instead of copying.
  KDocumentView* document = clip_->documentView();
  const bool inPiece = document && clip_->frame().topLeft() == QPointF() &&
                       document->frame() == QRectF(QPointF(), clip_->frame().size());
  QWidget* host = inPiece ? static_cast<QWidget*>(document) : this;
  if (scroller_->parentWidget() != host) {
    if (document && document->overlay_ == scroller_) document->overlay_ = nullptr;
    scroller_->setParent(host);
    if (inPiece) document->overlay_ = scroller_;
  }
  scroller_->setFrame(rect);  // the same in both hosts: each starts at the scroll view's corner
  // Acts only on a change. isHidden is the scroller's own state, so this is right even while the
  // window is not shown.
  if (scroller_->isHidden() == needed) scroller_->setVisible(needed);
  scroller_->raise();
}

void KScrollView::reflectScrolledClipView() {
  if (!scroller_) return;
  const QRectF doc = clip_->documentRect();
  const double total = doc.height() + insets_.top + insets_.bottom;
  const double visible = clip_->frame().height();
  const double range = std::max(0.0, total - visible);
  // In the example at the drag handler the knob fills 420 / 1020 of the track, about 0.41. When
  // everything fits, the proportion is 1 and the value is left alone, which avoids dividing by
  // zero.
  scroller_->setKnobProportion(total > 0 ? std::min(1.0, visible / total) : 1.0);
  if (range > 0) scroller_->setFloatValue((clip_->boundsOrigin().y() - (doc.top() - insets_.top)) / range);
}

void KScrollView::clipBoundsChanged() {
  placeScroller();
  // While the document's copy waits, a knob drawn now would stop the copy; it follows the copy.
  const KDocumentView* document = clip_->documentView();
  if (!document || !document->scrollPending_) reflectScrolledClipView();
}

void KScrollView::resizeSubviewsWithOldSize(QSizeF) {
  tile();
  // A resize can leave the origin out of range. During an elastic gesture or its spring back the
  // origin may be past the edge on purpose, so it is left for those to settle.
  if (!elasticGesture_ && !isSpringingBack()) clip_->scrollToPoint(clip_->boundsOrigin());
}

// ---- wheel and trackpad

void KScrollView::wheelEvent(QWheelEvent* event) {
  KWheelEvent k = KWheelEvent::fromQt(*event, lineScroll_);
  // Accepted so that Qt does not pass it on to a parent, which might scroll as well.
  event->accept();
  phases_->handle(k);
}

bool KScrollView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      magnifyWithEvent(KMagnifyEvent{gesture->value(), gesture->position()});
      event->accept();
      return true;
    }
  }
  return KView::event(event);
}

void KScrollView::magnifyWithEvent(const KMagnifyEvent&) {}

// Gives the new vertical origin for a finger movement, which counts fully inside the limits and is
// scaled by the resistance beyond them. Were the resistance 0.5 and the edge 0, moving -20 from 10
// would give -5, and a further -10 would give -10.
double KScrollView::elasticY(double x, double y, double change) const {
  auto edge = [&](double v) { return clip_->constrainScrollPoint(QPointF(x, v)).y(); };
  const double k = kOverscrollResistance;
  const double e0 = edge(y);
  if (y != e0) {
    const double beyond = y - e0;
    if ((change > 0) == (beyond > 0)) return y + change * k;  // further out
    // The way back is scaled too, so the content returns under the finger. With the same figures,
    // +30 from -10 spends 20 on reaching the edge and the remaining 10 at full rate, ending at 10.
    const double back = -beyond / k;  // the finger movement that brings it to the edge
    if (std::abs(change) <= std::abs(back)) return y + change * k;
    y = e0;
    change -= back;
  }
  const double next = y + change, e = edge(next);
  return next == e ? next : e + (next - e) * k;
}

void KScrollView::scrollWheel(KWheelEvent& event) {
  using Phase = KWheelEvent::Phase;
  // A new gesture takes over from a running spring and lifts any suppression left from before.
  // Only precise devices overscroll, and only with automatic elasticity.
  if (event.phase == Phase::Began) {
    stopSpringBack();
    suppressed_ = false;
    elasticGesture_ = elasticity_ == Elasticity::Automatic && event.precise;
  } else if (event.phase == Phase::None) {
    stopSpringBack();
  }
  const QPointF origin = clip_->boundsOrigin();
  // Sideways scrolling is held to the limits in every phase; only the vertical axis is elastic.
  const double x = clip_->constrainScrollPoint(QPointF(origin.x() - event.delta.x(), origin.y())).x();
  double y = origin.y();
  // Momentum is left out, so coasting neither stretches past the edge nor is held back by
  // suppressed_.
  const bool gesture = event.phase == Phase::Began || event.phase == Phase::Changed || event.phase == Phase::Ended;
  if (event.delta.y() != 0 && !(gesture && suppressed_)) {
    if (gesture && elasticGesture_)
      y = elasticY(x, origin.y(), -event.delta.y());
    else if (event.phase == Phase::Momentum && isSpringingBack())
      y = origin.y();  // coasting after the fingers lifted does not fight the spring
    else
      y = clip_->constrainScrollPoint(QPointF(x, origin.y() - event.delta.y())).y();
  }
  if (QPointF(x, y) != origin) clip_->setBoundsOrigin(QPointF(x, y));
  if (event.phase == Phase::Ended) {
    elasticGesture_ = false;
    suppressed_ = false;
    // With the fingers lifted, whatever overscroll remains is animated back to the edge.
    springBack();
  }
}

// The rest of the gesture then moves only sideways, until it ends or another begins. Any
// overscroll already reached springs back at once.
void KScrollView::suppressVerticalScrollForGesture() {
  suppressed_ = true;
  elasticGesture_ = false;
  springBack();
}

void KScrollView::reapplyScrollLimits() {
  // During an elastic gesture the origin may be out of range; the spring at its end applies the
  // new limits.
  if (!elasticGesture_) springBack();
}

// Any animation of the clip view counts, not only one begun by springBack.
bool KScrollView::isSpringingBack() const { return KAnimator::shared().isAnimating(clip_); }

void KScrollView::springBack() {
  const QPointF origin = clip_->boundsOrigin();
  const QPointF target = clip_->constrainScrollPoint(origin);
  if (target == origin) return;
  KAnimator::shared().runAnimationGroup([&](KAnimationContext& ctx) {
    ctx.setDuration(kSpringBackSeconds);
    ctx.setTiming(KTiming::easeOut());
    KAnimator::shared().animator(clip_).setBoundsOrigin(target);
  });
}

// Ends the spring where it stands: an animation of zero duration to the current origin takes the
// place of the running one.
void KScrollView::stopSpringBack() {
  if (!isSpringingBack()) return;
  KAnimator::shared().runAnimationGroup([&](KAnimationContext& ctx) {
    ctx.setDuration(0);
    KAnimator::shared().animator(clip_).setBoundsOrigin(clip_->boundsOrigin());
  });
}

// With the clip view at the corner and scrolled to 280, the point (5, 10) is (5, 290) in the
// document.
QPointF KScrollView::documentPoint(QPointF pointInScrollView) const {
  return pointInScrollView - clip_->frame().topLeft() + clip_->boundsOrigin();
}

}  // namespace skylark
