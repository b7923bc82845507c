// The message row view.
#include "ui/list/view/MessageRowView.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KTextCell.h"

namespace skylark {

void MessageRowView::prepareForReuse() {
  KTableRowView::prepareForReuse();
  swipeAnimating = false;
  removeAnimating = false;
}

// A selection change repaints the row, and with it the cell, whose image is keyed by the row's
// selected state: nothing to draw here.
void MessageRowView::drawSelectionInRect(KCanvas&, const QRectF&) {}

double MessageRowView::swipeX() const {
  const QList<KView*> inside = subviews();
  return inside.isEmpty() ? 0 : inside.first()->frame().x();
}

void MessageRowView::setSwipeX(double x) {
  const QList<KView*> inside = subviews();
  if (inside.isEmpty()) return;
  KView* cell = inside.first();
  cell->setFrameOrigin(QPointF(x, cell->frame().y()));
  setNeedsDisplay();
}

void MessageRowView::drawBackgroundInRect(KCanvas& canvas, const QRectF&) {
  const QList<KView*> inside = subviews();
  if (inside.isEmpty() || removeAnimating) return;
  const QRectF cell = inside.first()->frame();
  const double x = cell.x(), W = frame().width(), H = frame().height();
  if (x == 0) return;
  auto caption = [&](const char* text, const QRectF& box, KTextCell::Alignment align) {
    KTextCell words(QCoreApplication::translate("MessageRowView", text), KFont::named(QStringLiteral("Helvetica Neue"), 16), QColor(Qt::black));
    words.setAlignment(align);
    canvas.drawText(words, box);
  };
  if (x > 0) {
    canvas.setFillColor(x > kSwipeThreshold ? QColor::fromHsvF(160.0 / 360, 1, 0.85) : QColor::fromHsvF(190.0 / 360, 0.03, 0.7));
    canvas.fillRect(QRectF(0, 0, W, H));
    if (x > kSwipeThreshold) caption("Archive", QRectF(-80, H / 2 - 13, 200, 30), KTextCell::Alignment::right);
    return;
  }
  const double edge = x + cell.width();
  canvas.setFillColor(edge <= W - kSwipeThreshold ? QColor::fromHsvF(338.0 / 360, 0.97, 1) : QColor::fromHsvF(190.0 / 360, 0.03, 0.7));
  canvas.fillRect(QRectF(x, 0, W - x, H));
  if (edge < W - kSwipeThreshold) caption("Trash", QRectF(std::floor(std::max(edge + 60, cell.width() - 90)), H / 2 - 13, 80, 30), KTextCell::Alignment::left);
}

}  // namespace skylark
