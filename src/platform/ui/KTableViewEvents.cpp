// The table's standard handling of clicks, keys, context menus, drags and drops.
#include "platform/ui/KTableView.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "platform/ui/KEventMonitor.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KModifiers.h"
#include "platform/ui/KPasteboard.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTableRowView.h"

namespace skylark {

namespace {

// How far the pointer moves with the button down before a press becomes a drag.
constexpr double kDragThreshold = 4;
// Letters typed within this many seconds of each other search as one string.
constexpr double kTypeSelectPause = 1.0;

// A function-local static, so one executor serves the tables of the whole process. It starts
// empty, and startDrag then falls back to QDrag::exec.
KTableView::DragExecutor& dragExecutor() {
  static KTableView::DragExecutor executor;
  return executor;
}

}  // namespace

bool KTableView::shouldSelect(qint64 row) {
  auto delegate = delegate_.lock();
  // A table without a live delegate lets any row be selected.
  return !delegate || delegate->shouldSelectRow(*this, row);
}

// ---- mouse

void KTableView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    KView::mousePressEvent(event);
    return;
  }
  mouseDown(event);
  event->accept();
}

void KTableView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt delivers the second press of a double click as this event instead of a press, so it goes
  // through mouseDown as well, which tells the two apart by the event type.
  if (event->button() != Qt::LeftButton) return;
  mouseDown(event);
  event->accept();
}

void KTableView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  mouseDragged(event);
  event->accept();
}

void KTableView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  mouseUp(event);
  event->accept();
}

// Starts a press: records where it landed, resets what is left of the previous press, then applies
// the selection rules. mouseDragged and mouseUp work from the fields set here.
void KTableView::mouseDown(QMouseEvent* event) {
  const QPointF point = documentPoint(event->position());
  const qint64 row = rowAtPoint(point);
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool command = IsCommandKeyDown(mods), shift = IsShiftKeyDown(mods);
  clickedRow_ = row;
  clickedColumn_ = row >= 0 ? columnAtPoint(point) : -1;
  pressed_ = true;
  dragStarted_ = false;
  pendingSingle_ = -1;
  pressPoint_ = event->position();
  setFocus(Qt::MouseFocusReason);

  // The delegate hears of the change before clickSelect makes it, so clickChangesSelection has to
  // predict what clickSelect will do; change the two together. The second press of a double click
  // is not announced.
  if (event->type() != QEvent::MouseButtonDblClick && clickChangesSelection(row, command, shift))
    if (auto delegate = delegate_.lock()) delegate->selectionIsChanging(*this);
  clickSelect(row, command, shift);
  if (event->type() == QEvent::MouseButtonDblClick) {
    // Ending the press here keeps later moves from starting a drag and the coming release from
    // reducing a multiple selection. The delegate's action comes last, when the selection is
    // already settled.
    pressed_ = false;
    pendingSingle_ = -1;
    if (auto delegate = delegate_.lock()) delegate->doubleAction(*this);
  }
}

bool KTableView::clickChangesSelection(qint64 row, bool command, bool shift) {
  // A press on no row matters only when it would clear something: no modifier held, an empty
  // selection allowed and at least one row selected.
  if (row < 0) return !command && !shift && allowsEmpty_ && !selection_.isEmpty();
  if (!shouldSelect(row)) return false;
  if ((command || shift) && allowsMultiple_) return true;
  // A press inside a multiple selection only changes it on release (it may start a drag).
  if (selection_.contains(row) && selection_.count() > 1) return false;
  // A plain press on the one row already selected changes nothing.
  return !(selection_.count() == 1 && selection_.contains(row));
}

// Applies a press to the selection: command toggles a row, shift adds a span, and a plain press
// selects one row. In a table without multiple selection the modifiers are passed over and the
// press counts as plain.
void KTableView::clickSelect(qint64 row, bool command, bool shift) {
  if (row < 0) {
    if (!command && !shift && allowsEmpty_) deselectAll();
    return;
  }
  if (!shouldSelect(row)) return;
  if (command && allowsMultiple_) {
    KIndexSet next = selection_;
    if (next.contains(row)) {
      // The last selected row stays selected unless an empty selection is allowed. With rows 2 and
      // 5 selected, a command press on 5 leaves 2; a second one on 2 then removes it only if
      // allowsEmpty_ is set.
      if (next.count() > 1 || allowsEmpty_) next.remove(row);
    } else {
      next.add(row);
    }
    // The anchor moves even when the press took the row out, so a following shift press spans from
    // here.
    anchor_ = row;
    setSelection(std::move(next), row);
  } else if (shift && allowsMultiple_ && anchor_ >= 0 && anchor_ < numberOfRows()) {
    KIndexSet next = selection_;
    // The span is added to what was selected, and its end is passed as one past the last row:
    // anchor 6 and row 3 give addRange(3, 7), rows 3 to 6. The anchor stays put, so the next shift
    // press measures from the same row.
    next.addRange(std::min(anchor_, row), std::max(anchor_, row) + 1);
    setSelection(std::move(next), row);
  } else if (selection_.contains(row) && selection_.count() > 1) {
    // The press may start a drag of the whole selection; a plain release selects the row alone.
    pendingSingle_ = row;
    // setSelection is not called on this path, so anchor and lead are moved by hand for the keys
    // that follow.
    anchor_ = row;
    lead_ = row;
  } else {
    anchor_ = row;
    setSelection(KIndexSet{row}, row);
  }
}

void KTableView::mouseDragged(QMouseEvent* event) {
  if (!pressed_ || dragStarted_ || clickedRow_ < 0) return;
  const QPointF d = event->position() - pressPoint_;
  // The straight-line distance counts: a move of 3 across and 2 down is about 3.6 and still a
  // click, while 3 and 3 is about 4.2 and starts a drag.
  if (std::hypot(d.x(), d.y()) < kDragThreshold) return;
  // Set before startDrag, which may give up early; further moves of the same press then don't try
  // again.
  dragStarted_ = true;
  // Without this the release would reduce the dragged selection to the pressed row.
  pendingSingle_ = -1;
  startDrag(event);
}

void KTableView::mouseUp(QMouseEvent*) {
  // The row is checked against the current count because the table may have shrunk since the
  // press.
  if (pendingSingle_ >= 0 && !dragStarted_ && pendingSingle_ < numberOfRows())
    setSelection(KIndexSet{pendingSingle_}, pendingSingle_);
  pendingSingle_ = -1;
  pressed_ = false;
}

// ---- context menu

void KTableView::contextMenuEvent(QContextMenuEvent* event) {
  const QPointF point = documentPoint(event->pos());
  // The clicked row and column are set before the menu is asked for, so its actions can tell where
  // it was opened. The selection is left as it was.
  clickedRow_ = rowAtPoint(point);
  clickedColumn_ = clickedRow_ >= 0 ? columnAtPoint(point) : -1;
  KMenu* m = menuForEvent(event);
  if (!m || m->isEmpty()) return;
  m->popUp(this, event->pos());
  event->accept();
}

KMenu* KTableView::menuForEvent(QContextMenuEvent*) { return menu_; }

// ---- keys

void KTableView::keyPressEvent(QKeyEvent* event) {
  if (KEventMonitor::isFakeEvent(event)) {
    event->accept();  // a key the shortcut monitor already handled
    return;
  }
  // Accepted first, because keyDown may call ignore() for a key it has no use for, and that must
  // be the last word.
  event->accept();
  keyDown(event);
}

// Selects the target row, or with `extend` the span from the anchor to it, and scrolls it into
// view.
void KTableView::moveSelection(qint64 target, bool extend) {
  const qint64 count = numberOfRows();
  if (count == 0) return;
  // Steps past either end stop at the first or last row: in a table of 10 rows, target 12 becomes
  // 9.
  target = std::clamp<qint64>(target, 0, count - 1);
  // A refused row is not skipped in search of the next; the selection stays where it is.
  if (!shouldSelect(target)) return;
  if (extend && allowsMultiple_ && anchor_ >= 0 && anchor_ < count) {
    // Unlike a shift click, this replaces the selection, so the span can shrink again. The second
    // argument is a length: anchor 5 and target 8 give range(5, 4), rows 5 to 8, and stepping back
    // to 7 gives range(5, 3).
    setSelection(KIndexSet::range(std::min(anchor_, target), std::abs(anchor_ - target) + 1), target);
  } else {
    anchor_ = target;
    setSelection(KIndexSet{target}, target);
  }
  scrollRowToVisible(target);
}

void KTableView::keyDown(QKeyEvent* event) {
  const bool shift = IsShiftKeyDown(event->modifiers());
  const bool none = selection_.isEmpty();
  // Keys move from the lead row while it is still selected, otherwise from the last selected row.
  const qint64 from = selection_.contains(lead_) ? lead_ : (none ? -1 : selection_.last());
  // A page is one row less than what is visible, so one row carries over as context, and at least
  // one row so that the key still moves in a very low table.
  const qint64 page = std::max<qint64>(1, visibleRows().length - 1);
  switch (event->key()) {
    case Qt::Key_Down:
      moveSelection(none ? 0 : from + 1, shift);
      return;
    case Qt::Key_Up:
      moveSelection(none ? 0 : from - 1, shift);
      return;
    case Qt::Key_PageDown:
      moveSelection(none ? 0 : from + page, shift);
      return;
    case Qt::Key_PageUp:
      moveSelection(none ? 0 : from - page, shift);
      return;
    case Qt::Key_Home:
      moveSelection(0, shift);
      return;
    case Qt::Key_End:
      // In an empty table this passes -1, which moveSelection never uses, as it returns on a zero
      // count.
      moveSelection(numberOfRows() - 1, shift);
      return;
    default:
      break;
  }
  if (!typeSelect(event)) event->ignore();  // not ours: the superview's chain may take it
}

// Adds the key's text to the string typed so far and selects a row that matches it. Returns false
// only when the key is not taken, which lets keyDown pass it on.
bool KTableView::typeSelect(QKeyEvent* event) {
  const QString text = event->text();
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (text.isEmpty() || !text.at(0).isPrint() || IsCommandKeyDown(mods) || IsControlKeyDown(mods)) return false;
  const double now = std::chrono::duration<double>(KScheduler::shared().now()).count();
  // With "s" typed at 0.0 s and "m" at 0.6 s the search is for "sm"; an "m" at 1.2 s would start a
  // new string.
  if (now - typeSelectAt_ > kTypeSelectPause) typeSelect_.clear();
  auto delegate = delegate_.lock();
  // The delegate sees the string without the new key. If it refuses, neither the string nor the
  // time of the last key is updated.
  if (delegate && !delegate->shouldTypeSelectForEvent(*this, *event, typeSelect_)) return false;
  typeSelectAt_ = now;
  typeSelect_ += text;
  const qint64 count = numberOfRows();
  if (count == 0) return true;
  // The search begins at the selected row itself, so typing further letters can stay on a row that
  // still matches.
  const qint64 start = std::max<qint64>(0, selectedRow());
  qint64 match = delegate ? delegate->nextTypeSelectMatchFromRow(*this, start, count, typeSelect_) : -1;
  if (match < 0 && delegate) {
    // The first column's strings, or the one cell's.
    const QString& typeSelectColumn = columns_.empty() ? column_ : columns_.front().identifier;
    for (qint64 i = 0; i < count && match < 0; ++i) {
      // Wraps round the end: with 5 rows and start 3 the order is 3, 4, 0, 1, 2.
      const qint64 row = (start + i) % count;
      if (delegate->typeSelectStringForTableColumn(*this, typeSelectColumn, row).startsWith(typeSelect_, Qt::CaseInsensitive))
        match = row;
    }
  }
  if (match >= 0 && match < count && match != selectedRow()) moveSelection(match, false);
  return true;
}

// ---- drags out

KTableView::DragExecutor KTableView::setDragExecutor(DragExecutor executor) {
  // The previous executor is handed back so that a caller can restore it later.
  DragExecutor old = std::move(dragExecutor());
  dragExecutor() = std::move(executor);
  return old;
}

// Draws the given rows into one image, using only those that have a live row view. Rows between
// them that are not dragged stay transparent. With 20-point rows, dragging 2 and 4 gives top 40
// and bottom 100, so the image is 60 high and row 4 is drawn at 40.
KTableDragImage KTableView::dragImageForRows(const KIndexSet& rows, QPointF location) {
  double top = 0, bottom = 0;
  bool any = false;
  for (const auto& [row, slot] : live_) {
    if (!rows.contains(row)) continue;
    const QRectF r = rectOfRow(row);
    top = any ? std::min(top, r.top()) : r.top();
    bottom = any ? std::max(bottom, r.bottom()) : r.bottom();
    any = true;
  }
  if (!any) return {};
  const double ratio = devicePixelRatioF();
  // The size is in device pixels; setting the ratio afterwards lets the painter work in the
  // table's own points.
  QImage image(QSize(int(std::ceil(tableWidth() * ratio)), int(std::ceil((bottom - top) * ratio))),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    for (const auto& [row, slot] : live_) {
      if (!rows.contains(row)) continue;
      slot.rowView->render(&painter, QPoint(0, int(std::lround(heights_.yOfRow(row) - top))), QRegion(),
                           QWidget::DrawChildren);
    }
  }
  // The hot spot is the press measured from the image's top: a press at y 90 with top 40 gives 50.
  return {image, QPointF(location.x(), location.y() - top)};
}

std::optional<KTableDragImage> KTableView::dragImage(const KTableDragImage& standard, QPointF, KPasteboard&) {
  // No picture means no drag: startDrag stops on nullopt.
  if (standard.image.isNull()) return std::nullopt;
  return standard;
}

void KTableView::startDrag(QMouseEvent* event) {
  auto source = dataSource_.lock();
  if (!source || selection_.isEmpty()) return;
  // A copy, so the rows written, pictured and remembered stay the same set even if the selection
  // changes meanwhile.
  const KIndexSet rows = selection_;
  auto pasteboard = KPasteboard::make();
  if (!source->writeRowsWithIndexes(*this, rows, *pasteboard)) return;
  // The picture is held where the press grabbed it.
  const QPointF location = documentPoint(pressPoint_);
  const std::optional<KTableDragImage> picture = dragImage(dragImageForRows(rows, location), location, *pasteboard);
  if (!picture || picture->image.isNull()) return;
  // Remembered only once the drag is certain to go ahead; promisedFileNames answers from these
  // rows, not from the current selection.
  lastDragRows_ = rows;
  auto* drag = new QDrag(this);
  drag->setMimeData(pasteboard->makeMimeData());
  drag->setPixmap(QPixmap::fromImage(picture->image));
  drag->setHotSpot(picture->hotSpot.toPoint());
  // The drag takes over the mouse, so the release may not reach mouseUp; the press is ended here.
  pressed_ = false;
  if (const DragExecutor& executor = dragExecutor())
    executor(*drag, dragActions_);
  else
    drag->exec(dragActions_);
  drag->deleteLater();
}

QStringList KTableView::promisedFileNames(const QUrl& destination) {
  auto source = dataSource_.lock();
  if (!source || lastDragRows_.isEmpty()) return {};
  return source->namesOfPromisedFilesDroppedAtDestination(*this, destination, lastDragRows_);
}

// ---- drops in

KDraggingInfo KTableView::draggingInfo(const QDropEvent* event) const {
  KDraggingInfo info;
  info.data = event->mimeData();
  info.location = documentPoint(event->position());
  info.sourceOperations = event->possibleActions();
  info.source = event->source();
  info.modifiers = event->modifiers();
  return info;
}

std::pair<qint64, KTableViewDropOperation> KTableView::dropTarget(QPointF point) const {
  const qint64 row = rowAtPoint(point);
  // A point on no row means a drop after the last one: in a table of 5 rows, Above row 5.
  if (row < 0) return {numberOfRows(), KTableViewDropOperation::Above};
  return {row, KTableViewDropOperation::On};
}

// Asks the data source about a drop at the event's position and shows the answer on the row. The
// action is kept in lastValidated_, which the enter, move and drop handlers then set on the event.
bool KTableView::validate(QDropEvent* event) {
  auto source = dataSource_.lock();
  // Cleared first, so an action allowed at an earlier position can't linger when there is no data
  // source.
  lastValidated_ = Qt::IgnoreAction;
  if (!source) {
    dropFeedback(-1, KTableViewDropOperation::On, false);
    return false;
  }
  const KDraggingInfo info = draggingInfo(event);
  const auto [row, op] = dropTarget(info.location);
  lastValidated_ = source->validateDrop(*this, info, row, op);
  const bool accepted = lastValidated_ != Qt::IgnoreAction;
  dropFeedback(row, op, accepted);
  return accepted;
}

void KTableView::dropFeedback(qint64 row, KTableViewDropOperation op, bool accepted) {
  // Only a drop on a row is marked; an accepted drop above one clears the mark.
  setDropTargetRow(accepted && op == KTableViewDropOperation::On ? row : -1);
}

// Keeps at most one row marked by unmarking the old row before marking the new. A row without a
// view is passed over.
void KTableView::setDropTargetRow(qint64 row) {
  if (row == dropTargetRow_) return;
  if (KTableRowView* old = dropTargetRow_ >= 0 ? rowViewAtRow(dropTargetRow_, false) : nullptr)
    old->setDropTarget(false);
  dropTargetRow_ = row;
  if (KTableRowView* now = row >= 0 ? rowViewAtRow(row, false) : nullptr) now->setDropTarget(true);
}

// ---- drag auto-scroll

void KTableView::dragHoversAt(QPointF pointInClip) {
  const KClipView* clip = clipView();
  double speed = 0;
  if (clip && tableSize().height() > clip->frame().height()) {
    const double h = clip->frame().height();
    const double fromTop = pointInClip.y(), fromBottom = h - pointInClip.y();
    // The speed grows evenly from 4 at the inner edge of the zone to 20 at the clip's edge;
    // halfway in it is 12. It is negated for scrolling up.
    auto rate = [](double distance) { return 4 + 16 * (1 - std::clamp(distance, 0.0, kAutoscrollZone) / kAutoscrollZone); };
    // In a clip so low that the two zones overlap, the nearer edge wins.
    if (fromTop >= 0 && fromTop < kAutoscrollZone && fromTop <= fromBottom)
      speed = -rate(fromTop);
    else if (fromBottom > 0 && fromBottom <= kAutoscrollZone)
      speed = rate(fromBottom);
  }
  if (speed == 0) {
    stopAutoscroll();
    return;
  }
  autoscrollSpeed_ = speed;
  armAutoscroll();  // a running timer takes the new speed at its next frame
}

void KTableView::armAutoscroll() {
  if (autoscrollTimer_ != 0) return;
  // The table may be destroyed before the timer fires, so the callback holds a guarded pointer
  // that turns null.
  QPointer<KTableView> self(this);
  autoscrollTimer_ = KScheduler::shared().after(std::chrono::milliseconds(kAutoscrollFrameMs), KScheduler::mainQueue(), [self] {
    if (!self) return;
    // Cleared before the step, since armAutoscroll does nothing while a timer id is set and the
    // scrolling would end after one frame.
    self->autoscrollTimer_ = 0;
    self->autoscrollStep();
  });
}

void KTableView::stopAutoscroll() {
  autoscrollSpeed_ = 0;
  if (autoscrollTimer_ != 0) KScheduler::shared().cancel(autoscrollTimer_);
  autoscrollTimer_ = 0;
}

// Scrolls by one frame's distance and arms the next, so scrolling goes on while the pointer rests
// in the zone and sends no moves.
void KTableView::autoscrollStep() {
  KClipView* clip = clipView();
  if (!clip || autoscrollSpeed_ == 0) return;
  const QPointF before = clip->boundsOrigin();
  clip->scrollToPoint(before + QPointF(0, autoscrollSpeed_));
  if (clip->boundsOrigin() == before) {  // at the end: nothing more to scroll
    stopAutoscroll();
    return;
  }
  armAutoscroll();
}

void KTableView::dragLeaveEvent(QDragLeaveEvent* event) {
  stopAutoscroll();
  dropFeedback(-1, KTableViewDropOperation::On, false);
  event->accept();
}

void KTableView::dragEnterEvent(QDragEnterEvent* event) {
  // Scrolling depends on the pointer's place alone, so it also runs over rows that refuse the
  // drop.
  if (KClipView* clip = clipView()) dragHoversAt(mapTo(clip, event->position().toPoint()));
  if (validate(event)) {
    event->setDropAction(lastValidated_);
    event->accept();
  } else {
    event->ignore();
  }
}

void KTableView::dragMoveEvent(QDragMoveEvent* event) {
  if (KClipView* clip = clipView()) dragHoversAt(mapTo(clip, event->position().toPoint()));
  if (validate(event)) {
    event->setDropAction(lastValidated_);
    event->accept();
  } else {
    event->ignore();
  }
}

void KTableView::dropEvent(QDropEvent* event) {
  stopAutoscroll();
  auto source = dataSource_.lock();
  // Validated again, as the position or modifiers may differ from the last move; this also
  // refreshes the action set on the event below.
  if (!source || !validate(event)) {
    event->ignore();
    return;
  }
  // Removes the mark that validate has just put back on the row.
  dropFeedback(-1, KTableViewDropOperation::On, false);
  const KDraggingInfo info = draggingInfo(event);
  const auto [row, op] = dropTarget(info.location);
  if (source->acceptDrop(*this, info, row, op)) {
    event->setDropAction(lastValidated_);
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace skylark
