/*
 * Draws the column titles of a table and turns the mouse into title clicks and width changes. It
 * keeps no columns of its own: queries and changes go to table_, and without a table they answer
 * neutral values or do nothing. Horizontal positions come from the table as well, which keeps
 * titles and cells aligned. A press decides between resizing (resizing_) and a possible click
 * (pressed_), and the move and release handlers act on that choice.
 */
#include "platform/ui/KTableHeaderView.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace skylark {

KTableHeaderView::KTableHeaderView(const QRectF& frame) : KView(frame) {
  // Without tracking, moves arrive only while a button is held, and the cursor would not change
  // when hovering over a column edge.
  setMouseTracking(true);
}

const std::vector<KTableColumn>& KTableHeaderView::columns() const {
  // The function returns a reference, so the empty list has to outlive the call.
  static const std::vector<KTableColumn> none;
  return table_ ? table_->tableColumns() : none;
}

void KTableHeaderView::setColumns(std::vector<KTableColumn> columns) {
  if (table_) table_->setTableColumns(std::move(columns));
}

double KTableHeaderView::columnWidth(int column) const { return table_ ? table_->rectOfColumn(column).width() : 0; }

double KTableHeaderView::setColumnWidth(int column, double width) {
  return table_ ? table_->setWidthOfColumn(column, width) : 0;
}

QRectF KTableHeaderView::rectOfColumn(int column) const {
  if (!table_) return {};
  const QRectF at = table_->rectOfColumn(column);
  return QRectF(at.x(), 0, at.width(), bounds().height());
}

int KTableHeaderView::columnAtX(double x) const { return table_ ? table_->columnAtPoint(QPointF(x, 0)) : -1; }

double KTableHeaderView::totalWidth() const {
  const int n = columnCount();
  return n > 0 ? rectOfColumn(n - 1).right() : 0;
}

void KTableHeaderView::setSortIndicator(int column, bool ascending) {
  if (table_) table_->setSortIndicator(column, ascending);
}

int KTableHeaderView::sortIndicatorColumn() const { return table_ ? table_->sortIndicatorColumn() : -1; }

bool KTableHeaderView::sortIndicatorAscending() const { return !table_ || table_->sortIndicatorAscending(); }

void KTableHeaderView::clickColumn(int column) {
  if (table_) table_->clickTableColumn(column);
}

// An edge at 100 is hit from 97 to 103. Where the zones of two edges overlap, the leftmost
// resizable column wins; columns that cannot be resized are passed over.
int KTableHeaderView::edgeAt(double x) const {
  const std::vector<KTableColumn>& all = columns();
  for (int i = 0; i < columnCount(); ++i)
    if (std::abs(x - rectOfColumn(i).right()) <= kResizeZone && all[std::size_t(i)].resizable()) return i;
  return -1;
}

void KTableHeaderView::drawRect(KCanvas& canvas, const QRectF&) {
  const QRectF all = bounds();
  canvas.setFillColor(QColor(246, 246, 246));
  canvas.fillRect(all);
  canvas.setFillColor(QColor(210, 210, 210));
  canvas.fillRect(QRectF(0, all.height() - 1, all.width(), 1));
  const int sortColumn = sortIndicatorColumn();
  const bool ascending = sortIndicatorAscending();
  for (int i = 0; i < columnCount(); ++i) {
    const QRectF at = rectOfColumn(i);
    const KTableColumn& c = columns()[std::size_t(i)];
    // Room kept for the triangle. In a sorted column 100 wide starting at 0, the title runs from 4
    // to 84 and the triangle from 87.5 to 94.5.
    const double indicator = i == sortColumn ? 12 : 0;
    if (!c.title.isEmpty()) {
      KTextCell title(c.title, KFont::system(11), QColor(60, 60, 60));
      title.setTruncatesLastVisibleLine(true);
      canvas.drawText(title, QRectF(at.x() + 4, 3, std::max(0.0, at.width() - 8 - indicator), all.height() - 5));
    }
    if (indicator > 0 && at.width() > 10) {
      // A small triangle at the title's right: up for ascending, down for descending.
      const double cx = at.right() - 9, cy = all.height() / 2;
      KPath arrow;
      if (ascending) {
        arrow.moveTo(QPointF(cx - 3.5, cy + 2));
        arrow.lineTo(QPointF(cx + 3.5, cy + 2));
        arrow.lineTo(QPointF(cx, cy - 2.5));
      } else {
        arrow.moveTo(QPointF(cx - 3.5, cy - 2));
        arrow.lineTo(QPointF(cx + 3.5, cy - 2));
        arrow.lineTo(QPointF(cx, cy + 2.5));
      }
      arrow.close();
      canvas.setFillColor(QColor(90, 90, 90));
      canvas.fill(arrow);
    }
    canvas.setFillColor(QColor(220, 220, 220));
    canvas.fillRect(QRectF(at.right() - 1, 3, 1, all.height() - 6));
  }
}

void KTableHeaderView::mousePressEvent(QMouseEvent* event) {
  const double x = event->position().x();
  // Edges are tested before titles, so a press in a resize zone never becomes a click.
  resizing_ = edgeAt(x);
  if (resizing_ >= 0) {
    resizeFrom_ = x;
    widthFrom_ = columnWidth(resizing_);
    pressed_ = -1;
    return;
  }
  pressed_ = columnAtX(x);
}

void KTableHeaderView::mouseMoveEvent(QMouseEvent* event) {
  const double x = event->position().x();
  if (resizing_ >= 0) {
    // The width is computed from the values at the press, not from the last move. With 100 at the
    // press and a maximum of 120, dragging 50 to the right stops at 120, and the edge moves again
    // only once the pointer is back within 20 of the press.
    setColumnWidth(resizing_, widthFrom_ + (x - resizeFrom_));
    return;
  }
  setCursor(edgeAt(x) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void KTableHeaderView::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasResizing = resizing_ >= 0;
  // Both states are cleared before clickColumn runs, so code called from there finds no press in
  // progress.
  resizing_ = -1;
  const int column = pressed_;
  pressed_ = -1;
  // Releasing over another column cancels the click. The test for column >= 0 is needed because a
  // press and release past the last column both give -1 and would compare equal.
  if (!wasResizing && column >= 0 && column == columnAtX(event->position().x())) clickColumn(column);
}

}  // namespace skylark
