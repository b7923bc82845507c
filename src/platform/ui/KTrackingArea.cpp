// Tracking from the view's own events: enter, leave and moves (with mouse tracking on, so moves
// come without a button held), and geometry changes for the update and replay.
#include "platform/ui/KTrackingArea.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

namespace skylark {

namespace {

// Pointer events seen by the filter on the view go to moveTo, which reports only crossings of the
// rectangle, while geometry events go through reinstall to replay, which reports the current state
// even if it has not changed. Both paths update inside_ before they check the options and
// active(), so the flag follows the pointer even when no handler is called. The filter returns
// false throughout, so the view still handles its own events.
std::function<QPoint()>& locator() {
  static std::function<QPoint()> l;
  return l;
}

}  // namespace

KTrackingArea::KTrackingArea(QWidget* view, const QRectF& rect, unsigned options, Handlers handlers)
    : QObject(view), view_(view), rect_(rect), options_(options), handlers_(std::move(handlers)) {
  if (options_ & InVisibleRect) rect_ = QRectF(view_->rect());
  view_->setMouseTracking(true);
  view_->installEventFilter(this);
  // Runs a handler before the constructor returns, so handlers must not rely on the owner having
  // stored its pointer to this area yet.
  replay();
}

KTrackingArea::~KTrackingArea() {
  if (view_) view_->removeEventFilter(this);
}

void KTrackingArea::setPointerLocator(std::function<QPoint()> l) { locator() = std::move(l); }

QPointF KTrackingArea::pointerLocation(const QWidget* view) {
  const QPoint global = locator() ? locator()() : QCursor::pos();
  return view ? QPointF(view->mapFromGlobal(global)) : QPointF(global);
}

bool KTrackingArea::active() const {
  if (options_ & ActiveAlways) return true;
  if (options_ & ActiveInKeyWindow) return view_->window()->isActiveWindow();
  // With neither activity flag set, the area reports as if ActiveAlways were given.
  return true;
}

void KTrackingArea::replay() {
  inside_ = rect_.contains(pointerLocation(view_));
  if (!(options_ & MouseEnteredAndExited) || !active()) return;
  if (inside_) {
    if (handlers_.entered) handlers_.entered();
  } else if (handlers_.exited) {
    handlers_.exited();
  }
}

void KTrackingArea::reinstall() {
  // An owner's update takes precedence over InVisibleRect: the bounds are then not refreshed here,
  // and the replay tests whatever rectangle the update left.
  if (update_) {
    update_(*this);
  } else if (options_ & InVisibleRect) {
    rect_ = QRectF(view_->rect());
  }
  replay();
}

void KTrackingArea::moveTo(const QPointF& location, bool report) {
  const bool now = rect_.contains(location);
  const bool wasInside = inside_;
  inside_ = now;
  if (!report || !active()) return;
  if (options_ & MouseEnteredAndExited) {
    if (now && !wasInside && handlers_.entered) handlers_.entered();
    if (!now && wasInside && handlers_.exited) handlers_.exited();
  }
  if (now && (options_ & MouseMoved) && handlers_.moved) handlers_.moved(location);
}

bool KTrackingArea::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_) return false;
  switch (event->type()) {
    case QEvent::Enter:
      moveTo(static_cast<QEnterEvent*>(event)->position(), true);
      break;
    case QEvent::MouseMove:
      moveTo(static_cast<QMouseEvent*>(event)->position(), true);
      break;
    case QEvent::Leave:
      // A leave event carries no position, so a point far outside ordinary view coordinates stands
      // for "outside" and makes moveTo play exited if the pointer was inside.
      moveTo(QPointF(-1e9, -1e9), true);
      break;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::ParentChange:
    case QEvent::Show:
      reinstall();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace skylark
