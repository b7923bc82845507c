#include "platform/ui/KTableHeaderView.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace skylark {

KTableHeaderView::KTableHeaderView(const QRectF& frame) : KView(frame) {
  setMouseTracking(true);
}

void KTableHeaderView::setColumns(std::vector<KTableColumn> columns) {
  columns_ = std::move(columns);
  for (KTableColumn& c : columns_) {
    c.maxWidth = std::max(c.minWidth, c.maxWidth);
    c.width = std::clamp(c.width, c.minWidth, c.maxWidth);
  }
  if (sortColumn_ >= columnCount()) sortColumn_ = -1;
  setNeedsDisplay();
}

double KTableHeaderView::columnWidth(int column) const {
  return column >= 0 && column < columnCount() ? columns_[std::size_t(column)].width : 0;
}

double KTableHeaderView::setColumnWidth(int column, double width) {
  if (column < 0 || column >= columnCount()) return 0;
  KTableColumn& c = columns_[std::size_t(column)];
  const double bounded = std::clamp(width, c.minWidth, c.maxWidth);
  if (bounded != c.width) {
    c.width = bounded;
    setNeedsDisplay();
    if (resized) resized(column);
  }
  return c.width;
}

QRectF KTableHeaderView::rectOfColumn(int column) const {
  double x = 0;
  for (int i = 0; i < column && i < columnCount(); ++i) x += columns_[std::size_t(i)].width;
  return QRectF(x, 0, columnWidth(column), bounds().height());
}

int KTableHeaderView::columnAtX(double x) const {
  double left = 0;
  for (int i = 0; i < columnCount(); ++i) {
    const double w = columns_[std::size_t(i)].width;
    if (x >= left && x < left + w) return i;
    left += w;
  }
  return -1;
}

double KTableHeaderView::totalWidth() const {
  double w = 0;
  for (const KTableColumn& c : columns_) w += c.width;
  return w;
}

void KTableHeaderView::setSortIndicator(int column, bool ascending) {
  sortColumn_ = column >= 0 && column < columnCount() ? column : -1;
  ascending_ = ascending;
  setNeedsDisplay();
}

void KTableHeaderView::clickColumn(int column) {
  if (column >= 0 && column < columnCount() && clicked) clicked(column);
}

int KTableHeaderView::edgeAt(double x) const {
  double right = 0;
  for (int i = 0; i < columnCount(); ++i) {
    right += columns_[std::size_t(i)].width;
    if (std::abs(x - right) <= kResizeZone && columns_[std::size_t(i)].resizable()) return i;
  }
  return -1;
}

void KTableHeaderView::drawRect(KCanvas& canvas, const QRectF&) {
  const QRectF all = bounds();
  canvas.setFillColor(QColor(246, 246, 246));
  canvas.fillRect(all);
  canvas.setFillColor(QColor(210, 210, 210));
  canvas.fillRect(QRectF(0, all.height() - 1, all.width(), 1));
  for (int i = 0; i < columnCount(); ++i) {
    const QRectF at = rectOfColumn(i);
    const KTableColumn& c = columns_[std::size_t(i)];
    const double indicator = i == sortColumn_ ? 12 : 0;
    if (!c.title.isEmpty()) {
      KTextCell title(c.title, KFont::system(11), QColor(60, 60, 60));
      title.setTruncatesLastVisibleLine(true);
      canvas.drawText(title, QRectF(at.x() + 4, 3, std::max(0.0, at.width() - 8 - indicator), all.height() - 5));
    }
    if (indicator > 0 && at.width() > 10) {
      // A small triangle at the title's right: up for ascending, down for descending.
      const double cx = at.right() - 9, cy = all.height() / 2;
      KPath arrow;
      if (ascending_) {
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
    setColumnWidth(resizing_, widthFrom_ + (x - resizeFrom_));
    return;
  }
  setCursor(edgeAt(x) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void KTableHeaderView::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasResizing = resizing_ >= 0;
  resizing_ = -1;
  const int column = pressed_;
  pressed_ = -1;
  if (!wasResizing && column >= 0 && column == columnAtX(event->position().x())) clickColumn(column);
}

}  // namespace skylark
