// The pull-to-refresh header lies in the clip view above the document, scrolled with it.
#include "ui/appearance/PleatScrollView.h"

#include <cmath>

#include "platform/ui/KColor.h"
#include "platform/ui/KDocumentView.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KWheelEvent.h"
#include "ui/appearance/FlippedView.h"
#include "ui/appearance/QuillProgressIndicator.h"
#include "ui/appearance/SmallViews.h"

namespace skylark {

namespace {

// Adds a refresh header at negative y above the document and keeps it reachable only while
// loading. Wheel events go to the base class first; when the gesture ends far enough up,
// startLoading sets the refreshing flag. PleatClipView reads that flag to widen the scroll limits,
// and stopLoading clears it and has the limits applied again. Bounds changes in between only turn
// the arrow.
constexpr QSizeF kArrowSize(16, 24);

// A grey arrow pointing down, towards the list; turned over it points up.
void drawArrow(KCanvas& c, QSizeF s, bool turned) {
  c.save();
  if (turned) {
    // Together these map (x, y) to (w - x, h - y), a half turn inside the same box. The tip at (8,
    // 24) of a 16 by 24 arrow lands at (8, 0).
    c.translate(s.width(), s.height());
    c.concat(QTransform::fromScale(-1, -1));
  }
  const double w = s.width(), h = s.height();
  KPath p;
  p.moveTo(QPointF(w * 0.4, 0));
  p.lineTo(QPointF(w * 0.6, 0));
  p.lineTo(QPointF(w * 0.6, h * 0.6));
  p.lineTo(QPointF(w, h * 0.6));
  p.lineTo(QPointF(w / 2, h));
  p.lineTo(QPointF(0, h * 0.6));
  p.lineTo(QPointF(w * 0.4, h * 0.6));
  p.close();
  c.setFillColor(KColor::deviceWhite(0.55f, 1));
  c.fill(p);
  c.restore();
}

}  // namespace

const PleatScrollView* PleatClipView::pleat() const { return dynamic_cast<const PleatScrollView*>(scrollView()); }

QPointF PleatClipView::constrainScrollPoint(QPointF proposed) const {
  QPointF p = KClipView::constrainScrollPoint(proposed);
  const PleatScrollView* s = pleat();
  // While loading, positions above the document are allowed down to the header's height: a
  // proposed -80 becomes -50 and -30 stays. The x still comes from the base class.
  if (s && s->isRefreshing() && proposed.y() <= 0) p.setY(std::max(proposed.y(), s->minimumScroll()));
  return p;
}

QRectF PleatClipView::documentRect() const {
  QRectF r = KClipView::documentRect();
  const PleatScrollView* s = pleat();
  // Moves the top edge up by 50, so the header counts as part of the scrollable area while
  // loading.
  if (s && s->isRefreshing()) r.adjust(0, -PleatScrollView::kHeaderHeight, 0, 0);
  return r;
}

PleatScrollView::PleatScrollView(const QRectF& frame, QWidget* parent) : KScrollView(frame, parent) {
  // The clip view is replaced before anything is set on it or connected to it, and the header
  // comes last because it is placed inside this clip view.
  setContentView(new PleatClipView(contentView()->frame()));
  contentView()->setCopiesOnScroll(false);
  contentView()->setDrawsBackground(false);
  QObject::connect(contentView(), &KClipView::boundsChanged, this, [this] { viewBoundsChanged(); });
  createHeaderView();
}

void PleatScrollView::createHeaderView() {
  delete header_;
  setVerticalElasticity(Elasticity::Automatic);
  const double width = documentView() ? documentView()->frame().width() : bounds().width();
  header_ = new ColoredView(QRectF(0, -kHeaderHeight, width, kHeaderHeight), KColor::clear());
  header_->setAutoresizingMask(kViewMinXMargin | kViewWidthSizable | kViewMaxXMargin);
  header_->addSubview(new ColoredView(QRectF(0, 0, 3000, 150), KColor::deviceHSB(2.f / 3.f, 0.01f, 0.95f, 1)));
  const QRectF b = header_->bounds();
  // Rounded down to whole points: in a header 300 wide and 50 high the arrow starts at (142, 13).
  // The spinner takes the same frame, as the two replace each other.
  const QRectF arrowFrame(std::floor(b.center().x() - kArrowSize.width() / 2),
                          std::floor(b.center().y() - kArrowSize.height() / 2), kArrowSize.width(), kArrowSize.height());
  arrow_ = new FlippedView(arrowFrame, [this](KView& v, KCanvas& c, const QRectF&) {
    drawArrow(c, v.bounds().size(), turned_);
  });
  arrow_->setAutoresizingMask(kViewMinXMargin | kViewMaxXMargin | kViewMinYMargin | kViewMaxYMargin);
  header_->addSubview(arrow_);
  spinner_ = new QuillProgressIndicator(arrowFrame);
  spinner_->setAutoresizingMask(arrow_->autoresizingMask());
  spinner_->setHidden(true);
  header_->addSubview(spinner_);
  // The header is not flipped: its first line from the bottom is where the list begins.
  header_->addSubview(new ColoredView(QRectF(0, kHeaderHeight - 1, 3000, 1), KColor::deviceHSB(0, 0, 0.75f, 1)));
  contentView()->placeSubview(header_, header_->frame());
  const double x = documentView() ? documentView()->frame().x() : 0;
  contentView()->scrollToPoint(QPointF(x, 0));
  reflectScrolledClipView();
}

double PleatScrollView::minimumScroll() const { return header_ ? -header_->frame().height() : -kHeaderHeight; }

bool PleatScrollView::overRefreshView() const {
  // With the 50 point header this is true from -40 upwards out of the document, so -45 counts and
  // -30 does not.
  return contentView()->boundsOrigin().y() <= minimumScroll() + kTurnMargin;
}

void PleatScrollView::viewBoundsChanged() {
  // The bounds can change before the header is built, and while loading the arrow is hidden, so
  // neither case touches it.
  if (refreshing_ || !arrow_) return;
  const bool over = overRefreshView();
  if (over != turned_) {
    turned_ = over;
    arrow_->setNeedsDisplay();
  }
}

void PleatScrollView::startLoading() {
  refreshing_ = true;
  arrow_->setHidden(true);
  spinner_->start();
  // Runs last, when the loading state is complete, so the block may call stopLoading straight
  // away.
  if (refreshBlock_) refreshBlock_(this);
}

void PleatScrollView::stopLoading() {
  arrow_->setHidden(false);
  turned_ = false;
  arrow_->setNeedsDisplay();
  spinner_->stop(true);
  // Has to be cleared before the limits are applied again, since PleatClipView reads it to decide
  // whether the header may stay.
  refreshing_ = false;
  // The limits apply again, so the header scrolls away.
  reapplyScrollLimits();
}

void PleatScrollView::scrollWheel(KWheelEvent& event) {
  KScrollView::scrollWheel(event);
  // Checked after the base class has scrolled, so the test sees the final position. The flag keeps
  // a second pull from starting another load.
  if (event.phase == KWheelEvent::Phase::Ended && overRefreshView() && !refreshing_) startLoading();
}

}  // namespace skylark
