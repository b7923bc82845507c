// The message table.
#include "ui/list/view/MessagesTableView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <chrono>
#include <cmath>
#include <utility>

#include "core/Logic.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KModifiers.h"
#include "platform/ui/KTableRowView.h"
#include "ui/list/view/ListDragPicture.h"
#include "ui/list/view/MessageRowView.h"

namespace skylark {

MessagesTableView::MessagesTableView(const QRectF& frame) : KTableView(frame) {
  setColumnIdentifier(QStringLiteral("col"));
  setGridStyleMask(kTableViewSolidVerticalGridLine);
  setBackgroundColor(KColor::clear());
  setIntercellSpacing(QSizeF(0, 0));
  setAllowsMultipleSelection(true);
  setDraggingSourceOperationMask(Qt::CopyAction);
  setFocusPolicy(Qt::StrongFocus);
  QPointer<MessagesTableView> self(this);
  NotificationCenter& centre = NotificationCenter::defaultCenter();
  redraw_ = centre.addObserver(QStringLiteral("messageViewRedraw"), MainQueue::shared(), [self](const Notification&) {
    if (self) self->setNeedsDisplay();
  });
  bodyView_ = centre.addObserver(kHideShowBodyViewNotification, MainQueue::shared(), [self](const Notification&) {
    if (self && self->hooks_.bodyViewShown && !self->hooks_.bodyViewShown()) self->setFocus(Qt::OtherFocusReason);
  });
}

void MessagesTableView::mouseDown(QMouseEvent* event) {
  const qint64 row = rowAtPoint(documentPoint(event->position()));
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (row >= 0 && row < numberOfRows() && !IsCommandKeyDown(mods) && !IsShiftKeyDown(mods)) {
    // Option pulls the row sideways (the swipe): no selection and no standard handling.
    if (mods & (Qt::AltModifier | Qt::MetaModifier)) {
      beginSwipe(row, event->position().x());
      swipeByTrackpad_ = false;
      return;
    }
    if (isRowSelected(row)) {
      if (hooks_.deselectConversation) hooks_.deselectConversation();
    } else {
      SelectRow(row);
    }
  }
  KTableView::mouseDown(event);
}

namespace {

double nowSeconds() { return std::chrono::duration<double>(KScheduler::shared().now()).count(); }

bool sameKey(const ListKey& a, const ListKey& b) { return a.rowid == b.rowid && a.account == b.account && a.local == b.local; }

}  // namespace

void MessagesTableView::beginSwipe(qint64 row, double x) {
  const auto list = list_.lock();
  if (!list || swipe_) return;
  MessageListController::SwipeCapture capture = list->beginSwipe(row);
  // A row whose swipe ended a moment ago is still on its way: it does not move again.
  if (!capture || (sameKey(capture.key, lastSwiped_) && nowSeconds() - lastSwipeEnd_ < kFlyOutSeconds)) return;
  swipe_ = std::move(capture);
  swipeStartX_ = x;
  swipeX_ = 0;
  swipeLabelMode_ = hooks_.rightSwipeRemovesLabel && hooks_.rightSwipeRemovesLabel(row);
}

KTableRowView* MessagesTableView::swipedRowView() const {
  const auto list = list_.lock();
  if (!list || !swipe_) return nullptr;
  const qint64 row = list->rowOfSwipe(swipe_);
  return row == LayoutController::kNotFound ? nullptr : const_cast<MessagesTableView*>(this)->rowViewAtRow(row, false);
}

void MessagesTableView::mouseDragged(QMouseEvent* event) {
  if (!swipe_) {
    KTableView::mouseDragged(event);
    return;
  }
  // Letting go of the modifier ends the swipe where it stands.
  if (!(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier))) {
    endSwipe(true);
    return;
  }
  moveSwipe(event->position().x() - swipeStartX_);
}

bool MessagesTableView::moveSwipe(double dx) {
  // In the archive, All Mail, spam, local and virtual folders only the pull to the left.
  if (dx > 0 && hooks_.rightSwipeAllowed && !hooks_.rightSwipeAllowed()) dx = 0;
  swipeX_ = dx;
  // Only the swiped row's cell moves, over its row view's swipe background: no other row is
  // laid out again.
  KTableRowView* view = swipedRowView();
  if (view) setCellX(view, dx);
  return view != nullptr;
}

double MessagesTableView::cellX(KTableRowView* view) const {
  const auto* row = dynamic_cast<MessageRowView*>(view);
  return row ? row->swipeX() : 0;
}

void MessagesTableView::setCellX(KTableRowView* view, double x) {
  if (auto* row = dynamic_cast<MessageRowView*>(view)) {
    row->labelMode = swipeLabelMode_;
    row->setSwipeX(x);
  }
}

void MessagesTableView::animateCellX(KTableRowView* view, double x, double seconds, const KTiming& timing) {
  auto* row = dynamic_cast<MessageRowView*>(view);
  if (!row) return;
  KAnimator::shared().runAnimationGroup([&](KAnimationContext& context) {
    context.setDuration(seconds);
    context.setTiming(timing);
    KAnimator::shared().animator(row).setValue("swipeX", x);
  });
}

void MessagesTableView::trackpadSwipe(qint64 row, double dx, double threshold, double early) {
  if (!swipe_) {
    if (row < 0 || row >= numberOfRows()) return;
    beginSwipe(row, 0);
    if (!swipe_) return;
    swipeByTrackpad_ = true;
  }
  moveSwipe(std::ceil(swipeX_ + dx));
  if (std::abs(swipeX_) > early * frame().width()) endSwipe(true, threshold);
}

void MessagesTableView::endTrackpadSwipe(double threshold) { endSwipe(true, threshold); }

void MessagesTableView::springBackAbandoned(qint64 rowUnderPointer) {
  const auto list = list_.lock();
  if (!swipe_ || !list || list->rowOfSwipe(swipe_) == rowUnderPointer) return;
  endSwipe(false);
}

void MessagesTableView::openRowInReader(qint64 row) {
  if (const auto list = list_.lock()) list->ReadRowInWindow(row);
}

void MessagesTableView::mouseUp(QMouseEvent* event) {
  if (swipe_) {
    endSwipe(true);
    return;
  }
  KTableView::mouseUp(event);
}

void MessagesTableView::springBack(KTableRowView* view, double seconds, const KTiming& timing) {
  if (view) animateCellX(view, 0, seconds, timing);
}

void MessagesTableView::endSwipe(bool act, double threshold) {
  if (!swipe_) return;
  const auto list = list_.lock();
  KTableRowView* view = swipedRowView();
  const double dx = swipeX_;
  using Action = MessageListController::SwipeAction;
  const Action action = !act ? Action::None : dx > threshold ? Action::Archive : dx < -threshold ? Action::Trash : Action::None;
  // The first end takes the swipe; a second end (the modifier, then the button) finds none.
  MessageListController::SwipeCapture swipe = std::exchange(swipe_, MessageListController::SwipeCapture{});
  swipeX_ = 0;
  lastSwiped_ = swipe.key;
  lastSwipeEnd_ = nowSeconds();
  if (!list || action == Action::None || !view) {
    // A row the gesture left for another goes back in 0.3 s easing out; a trackpad release short
    // of the threshold in the fly-out's own 0.4 s easing in; a mouse release in 0.2 s easing in.
    if (!act) springBack(view, kAbandonedSeconds, KTiming::easeOut());
    else if (swipeByTrackpad_) springBack(view, kFlyOutSeconds, KTiming::easeIn());
    else springBack(view);
    return;
  }
  const double out = (action == Action::Archive ? 1.5 : -1.5) * frame().width();
  QPointer<MessagesTableView> self(this);
  const ListKey key = swipe.key;
  const bool done = list->finishSwipe(swipe, action);
  if (!done) {
    springBack(view);
    return;
  }
  if (hooks_.usageEvent) {
    const QString kind = action == Action::Trash ? QStringLiteral("Trash") : swipeLabelMode_ ? QStringLiteral("Remove") : QStringLiteral("Archive");
    hooks_.usageEvent((swipeByTrackpad_ ? QStringLiteral("Pleat_") : QStringLiteral("swipe_mouse_")) + kind);
  }
  // The mouse's row flies out at an even speed, the trackpad's gathering speed.
  animateCellX(view, out, kFlyOutSeconds, swipeByTrackpad_ ? KTiming::easeIn() : KTiming::linear());
  // The operation took the message; if the row still holds it a second later (it stayed in this
  // folder), the row comes back instead of staying blank.
  std::weak_ptr<MessageListController> weak = list;
  KScheduler::shared().after(std::chrono::milliseconds(int((kFlyOutSeconds + kStillListedSeconds) * 1000)), MainQueue::shared(), [self, weak, key] {
    const auto l = weak.lock();
    if (!self || !l) return;
    const std::size_t at = l->snapshot()->rowFor(key);
    if (at == ListSnapshot::kNotFound) return;
    l->forgetSwipe(key);
    if (KTableRowView* v = self->rowViewAtRow(qint64(at), false); v && self->cellX(v) != 0) self->springBack(v);
  });
}

KMenu* MessagesTableView::menuForEvent(QContextMenuEvent* event) {
  lastMenu_ = nullptr;
  const qint64 row = rowAtPoint(documentPoint(event->pos()));
  if (row < 0 || row >= numberOfRows()) return nullptr;  // below the last row: no menu
  if (!isRowSelected(row)) SelectRow(row);
  if (hooks_.deselectConversation) hooks_.deselectConversation();
  lastMenu_ = hooks_.messageMenu ? hooks_.messageMenu() : nullptr;
  return lastMenu_;
}

void MessagesTableView::keyDown(QKeyEvent* event) {
  if (event->text().toLower() == QStringLiteral("=")) {
    if (hooks_.scopeSelect) hooks_.scopeSelect();
    return;
  }
  KTableView::keyDown(event);
}

void MessagesTableView::drawBackgroundInClipRect(KCanvas& canvas, const QRectF& clipRect) {
  const qint64 theme = hooks_.theme ? hooks_.theme() : 6;
  const qint64 count = hooks_.messageCount ? hooks_.messageCount() : numberOfRows();
  if (count > 0) {
    QColor fill = KColor::deviceHSB(2.0f / 3, 0, 1, 1);
    if (theme == 11) fill = KColor::calibratedHSB(0.57f, 0.18f, 0.16f, 1);
    if (theme == 7) fill = KColor::deviceHSB(2.0f / 3, 0.01f, 0.9f, 1);
    canvas.setFillColor(fill);
    canvas.fillRect(clipRect);
    return;
  }
  const QSizeF table = frame().size();
  const QSizeF pane = hooks_.paneSize ? hooks_.paneSize() : table;
  const EmptyStateInputs in = hooks_.emptyState ? hooks_.emptyState() : EmptyStateInputs();
  paintEmptyState(canvas, table, pane, emptyStateText(in), hooks_.accountPicture ? hooks_.accountPicture() : KImage(),
                  theme);
}

std::optional<KTableDragImage> MessagesTableView::dragImage(const KTableDragImage& standard, QPointF,
                                                            KPasteboard&) {
  // The first selected row on screen gives the row picture, cut from the top of the standard one.
  KTableRowView* shown = nullptr;
  for (qint64 row : selectedRowIndexes().toVector()) {
    if ((shown = rowViewAtRow(row, false))) break;
  }
  if (!shown || standard.image.isNull()) return std::nullopt;
  const double ratio = standard.image.devicePixelRatio();
  QImage rowPicture = standard.image.copy(0, 0, int(shown->frame().width() * ratio), int(shown->frame().height() * ratio));
  rowPicture.setDevicePixelRatio(ratio);
  const qint64 badge = hooks_.badgeCount ? hooks_.badgeCount() : numberOfSelectedRows();
  const bool candy = hooks_.theme && hooks_.theme() == 2;
  KTableDragImage picture;
  picture.image = dragPicture(rowPicture, numberOfSelectedRows(), badge, candy);
  // The picture's top-left corner lies 15 + 16 points left of and 10 + 16 points above the
  // pointer (its y-up placement turned into the drag's top-down hot spot).
  picture.hotSpot = QPointF(15 + 16, 10 + 16);
  return picture;
}

}  // namespace skylark
