/*
 * Turns mouse, keyboard and focus events on the table into calls on its BodyLayoutController.
 * Mouse events pass through hitTest, which finds the row and whether its header was hit, and then
 * go to Selectx or Menu. The controller is held weakly and locked for each event, so once it is
 * gone these handlers find no row and do nothing of their own.
 */
#include "ui/reader/BodyTableView.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/ui/KColor.h"
#include "ui/reader/BodyLayoutController.h"

namespace skylark {

BodyTableView::BodyTableView(const QRectF& frame) : KTableView(frame) {
  setColumnIdentifier(QStringLiteral("col"));
  setBackgroundColor(KColor::clear());
  setGridStyleMask(kTableViewSolidVerticalGridLine);
  setIntercellSpacing(QSizeF(0, 0));
  setFocusPolicy(Qt::StrongFocus);
  // A message cell is costly to make (its buttons and strip): a new conversation reuses those of
  // the last one, about a screenful of short rows.
  setPoolLimits(kCellsKept, kCellsKept);
}

BodyTableView::Hit BodyTableView::hitTest(QPointF point) const {
  Hit hit;
  auto controller = controller_.lock();
  if (!controller) return hit;
  const qint64 row = rowAtPoint(point);
  // A row at or past DataCount() counts as a miss, so callers never ask the core for a message it
  // does not hold.
  if (row < 0 || row >= controller->core().DataCount()) return hit;
  hit.row = row;
  const double y = point.y() - rectOfRow(row).y();
  // The header is the top 90 of the last open row but the top 35 of any other. A point 60 below
  // the row's top is on the header in the first case and in the body in the second.
  hit.header = y < (row == controller->core().lastOpenRow() ? 90 : 35);
  return hit;
}

void BodyTableView::Selectx(QPointF point, Qt::KeyboardModifiers modifiers) {
  auto controller = controller_.lock();
  const Hit hit = hitTest(point);
  if (!controller || hit.row < 0) return;
  SelectRow(hit.row);
  const LightModelPtr message = controller->core().MessageForRow(hit.row);
  if (message) controller->ports().actions->MarkAsReadMessagesOneWay({message});
  // Alt is tested first and works anywhere on the row; without it, a click below the header ends
  // after selecting and marking as read.
  if (modifiers & Qt::AltModifier) {
    controller->ShowFullMessages();
  } else if (message && hit.header) {
    controller->ShowFullMessage(message);
  }
}

void BodyTableView::Menu(QPointF point, QPoint globalPosition) {
  auto controller = controller_.lock();
  const Hit hit = hitTest(point);
  if (!controller || hit.row < 0 || !hit.header) return;
  if (const LightModelPtr message = controller->core().MessageForRow(hit.row))
    controller->ports().actions->AddressesMenu(message, globalPosition);
}

void BodyTableView::tileVisibleRect(const QRectF& visibleRect) {
  KTableView::tileVisibleRect(visibleRect);
  if (auto controller = controller_.lock()) controller->visibleRectChanged(visibleRect);
}

void BodyTableView::mouseDown(QMouseEvent* event) {
  const Hit hit = hitTest(event->position());
  // Only misses go to the base class, so for a hit the selection comes from Selectx alone.
  if (hit.row < 0) {
    KTableView::mouseDown(event);
    return;
  }
  if (event->modifiers() & Qt::ControlModifier) Menu(event->position(), event->globalPosition().toPoint());
  else Selectx(event->position(), event->modifiers());
}

KMenu* BodyTableView::menuForEvent(QContextMenuEvent* event) {
  Menu(event->pos(), event->globalPos());
  return nullptr;  // the platform's own menu is never shown here
}

void BodyTableView::keyDown(QKeyEvent* event) {
  if (event->key() == Qt::Key_Right) {
    auto controller = controller_.lock();
    if (!controller) return;
    const qint64 row = numberOfSelectedRows() > 0 ? selectedRow() : -1;
    // With the quirk on, row 0 is skipped and row 1 is the first to respond. The key is consumed
    // either way and does not reach the base class.
    const qint64 first = literalQuirks_ ? 1 : 0;
    if (row >= first && row < controller->core().DataCount()) controller->ShowFullMessage(controller->core().MessageForRow(row));
    return;
  }
  KTableView::keyDown(event);
}

void BodyTableView::focusInEvent(QFocusEvent* event) {
  KTableView::focusInEvent(event);
  if (numberOfRows() > 0) SelectRow(0);
}

void BodyTableView::focusOutEvent(QFocusEvent* event) {
  KTableView::focusOutEvent(event);
  // A popup menu takes the focus only for a while, so the selection is kept under it; any other
  // loss of focus clears it.
  if (event->reason() != Qt::PopupFocusReason) deselectAll();
}

}  // namespace skylark
