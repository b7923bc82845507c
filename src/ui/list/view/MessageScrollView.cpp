// The message list's scroll view.
#include "ui/list/view/MessageScrollView.h"

#include <QCoreApplication>
#include <QPointer>

#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/Colors.h"
#include "platform/ui/KWheelEvent.h"
#include "ui/list/view/MessagesTableView.h"

namespace skylark {

using Phase = KWheelEvent::Phase;

void MessageScrollView::scrollWheel(KWheelEvent& event) {
  if (!table_) {
    KScrollView::scrollWheel(event);
    return;
  }
  const double direction = event.invertedFromDevice ? -1 : 1;
  const QPointF inTable = table_->mapFrom(this, event.location.toPoint());
  const qint64 row = table_->rowAtPoint(table_->documentPoint(inTable));
  // A row left half-way by a gesture that moved on to another row goes back.
  table_->springBackAbandoned(row);

  // Pulling the list down past its top and letting go refreshes the folder.
  if (event.phase == Phase::Began || event.phase == Phase::Changed) updateRefreshLabel();
  if (event.phase == Phase::Changed) {
    goingToRefresh_ = contentView()->boundsOrigin().y() < -kDimToRefresh;
  } else if (event.phase == Phase::Ended && goingToRefresh_) {
    goingToRefresh_ = false;
    if (refresh_) refresh_();
  }

  // The axis is decided when a gesture begins.
  if (event.phase == Phase::Began || horizontal_ == 0) {
    const bool gestures = gesturesOn_ && gesturesOn_();
    horizontal_ = gestures && std::abs(event.delta.x()) > std::abs(event.delta.y()) ? 1 : 2;
  } else if (event.phase == Phase::Changed && horizontal_ == 2 && event.delta.y() == 0) {
    horizontal_ = 0;
  }

  if (horizontal_ == 1) {
    if (table_->swipesAllowedHere()) {
      if (event.phase == Phase::Changed && event.delta.x() != 0) {
        table_->trackpadSwipe(row, -event.delta.x() * 0.25 * direction, kTrackpadThreshold, kEarlyCompletion);
      } else if (event.phase == Phase::Ended) {
        table_->endTrackpadSwipe(kTrackpadThreshold);
      }
    }
    // The list does not scroll while a row is swiped (nor in the Trash, where nothing moves),
    // nor with the momentum after it.
    KWheelEvent still = event;
    still.delta = QPointF();
    still.lines = QPointF();
    KScrollView::scrollWheel(still);
    return;
  }
  if (event.isLineBased()) {
    event.delta.setY(event.delta.y() * 2);
    event.lines.setY(event.lines.y() * 2);
  }
  KScrollView::scrollWheel(event);
}

QString MessageScrollView::refreshText() const {
  const QString phrase = QCoreApplication::translate("MessageList", goingToRefresh_ ? "Release to refresh" : "Pull to refresh");
  return phrase + QStringLiteral(" ") + (folderName_ ? folderName_() : QString());
}

void MessageScrollView::updateRefreshLabel() {
  auto* clip = dynamic_cast<KClipView*>(contentView());
  if (!clip) return;
  if (!refreshView_) {
    // Half above the list's first row, half under the table.
    refreshView_ = new KView(QRectF(0, -25, width(), 50));
    QPointer<MessageScrollView> self(this);
    refreshView_->setDrawingBlock([self](KView& v, KCanvas& c, const QRectF&) {
      if (!self) return;
      KTextCell cell(self->refreshText(), KFont::named(QStringLiteral("helvetica"), 13), Colors::sharedColors().excerptColor());
      cell.setAlignment(KTextCell::Alignment::centre);
      cell.setTruncatesLastVisibleLine(true);
      c.drawText(cell, v.bounds());
    });
  }
  const QRectF frame(0, -25, clip->width(), 50);
  clip->placeSubview(refreshView_, frame);
  refreshView_->setNeedsDisplay();
}

void MessageScrollView::magnifyWithEvent(const KMagnifyEvent& event) {
  if (!table_ || !(event.magnification > kPinchToOpen)) return;
  const QPointF inTable = table_->mapFrom(this, event.location.toPoint());
  table_->openRowInReader(table_->rowAtPoint(table_->documentPoint(inTable)));
}

}  // namespace skylark
