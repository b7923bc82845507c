// The message table.
#include "ui/list/view/MessagesTableView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <cmath>

#include "core/Logic.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KModifiers.h"
#include "platform/ui/KTableRowView.h"
#include "ui/list/view/ListDragPicture.h"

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
    if (mods & Qt::AltModifier) return;
    if (isRowSelected(row)) {
      if (hooks_.deselectConversation) hooks_.deselectConversation();
    } else {
      SelectRow(row);
    }
  }
  KTableView::mouseDown(event);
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
