// The message row view.
#include "ui/list/view/MessageRowView.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"

namespace skylark {

const QString MessageRowView::kArchiveIcon = QStringLiteral("archive_icon");
const QString MessageRowView::kEraseIcon = QStringLiteral("erase_icon");
const QString MessageRowView::kDeleteIcon = QStringLiteral("delete_icon");

namespace {

// The icons are white line drawings in a y-up space of 30 points, as every image is drawn.
constexpr double kIcon = 30;

void whiteStroke(KCanvas& c, KPath& p, double width = 2) {
  p.setLineWidth(width);
  c.setStrokeColor(KColor::white());
  c.stroke(p);
}

// A run of straight lines through the points.
void polyline(KPath& p, std::initializer_list<QPointF> points) {
  bool first = true;
  for (const QPointF& at : points) {
    if (std::exchange(first, false)) p.moveTo(at);
    else p.lineTo(at);
  }
}

// A box with its lid and a handle slot in front.
void archiveIcon(KCanvas& c, QSizeF) {
  KPath lid = KPath::roundRect(QRectF(4, 19, 22, 6), 1.5);
  whiteStroke(c, lid);
  KPath body;
  polyline(body, {{6, 19}, {6, 5}, {24, 5}, {24, 19}});
  whiteStroke(c, body);
  KPath handle;
  polyline(handle, {{12, 14}, {18, 14}});
  whiteStroke(c, handle, 2.4);
}

// A label tag with a cross through it: the message leaves the label.
void eraseIcon(KCanvas& c, QSizeF) {
  KPath tag;
  polyline(tag, {{3, 15}, {10, 23}, {27, 23}, {27, 7}, {10, 7}});
  tag.close();
  whiteStroke(c, tag);
  KPath cross;
  polyline(cross, {{14, 11}, {22, 19}});
  polyline(cross, {{22, 11}, {14, 19}});
  whiteStroke(c, cross);
}

// A bin with its lid, the lid's grip and three ribs.
void deleteIcon(KCanvas& c, QSizeF) {
  KPath lid;
  polyline(lid, {{5, 23}, {25, 23}});
  polyline(lid, {{12, 23}, {12, 26}, {18, 26}, {18, 23}});
  whiteStroke(c, lid);
  KPath bin;
  polyline(bin, {{8, 23}, {9.5, 4}, {20.5, 4}, {22, 23}});
  whiteStroke(c, bin);
  KPath ribs;
  for (double x : {12.5, 15.0, 17.5}) polyline(ribs, {{x, 19}, {x, 8}});
  whiteStroke(c, ribs, 1.4);
}

}  // namespace

void MessageRowView::registerSwipeIcons() {
  static std::once_flag once;
  std::call_once(once, [] {
    KImageRegistry& registry = KImageRegistry::shared();
    registry.registerImage(kArchiveIcon, QSizeF(kIcon, kIcon), archiveIcon);
    registry.registerImage(kEraseIcon, QSizeF(kIcon, kIcon), eraseIcon);
    registry.registerImage(kDeleteIcon, QSizeF(kIcon, kIcon), deleteIcon);
  });
}

void MessageRowView::prepareForReuse() {
  KTableRowView::prepareForReuse();
  swipeAnimating = false;
  removeAnimating = false;
  labelMode = false;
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
  registerSwipeIcons();
  auto caption = [&](const char* text, const QRectF& box, KTextCell::Alignment align) {
    KTextCell words(QCoreApplication::translate("MessageRowView", text), KFont::named(QStringLiteral("Helvetica Neue"), 16), QColor(Qt::black));
    words.setAlignment(align);
    canvas.drawText(words, box);
  };
  // A missing icon is skipped: the fill and the caption are still painted.
  auto icon = [&](const QString& name, double left, double opacity) {
    const KImage image = KImageRegistry::shared().imageNamed(name);
    if (!image.isNull())
      canvas.drawImage(image, QRectF(left, H / 2 - 15, kIcon, kIcon), QRectF(), KCompositing::sourceOver, opacity, true);
  };
  const QColor neutral = QColor::fromHsvF(190.0 / 360, 0.03, 0.7);
  if (x > 0) {
    const bool past = x > kSwipeThreshold;
    const QColor action = labelMode ? QColor::fromHsvF(24.0 / 360, 1, 1) : QColor::fromHsvF(160.0 / 360, 1, 0.85);
    canvas.setFillColor(past ? action : neutral);
    canvas.fillRect(QRectF(0, 0, W, H));
    // Short of the threshold the icon follows the cell's edge and reaches its place exactly there.
    icon(labelMode ? kEraseIcon : kArchiveIcon, past ? 20 : x - 50, past ? 1 : 0.5);
    if (past) caption(labelMode ? "Delete" : "Archive", QRectF(-80, H / 2 - 13, 200, 30), KTextCell::Alignment::right);
    return;
  }
  const double edge = x + cell.width();
  canvas.setFillColor(edge <= W - kSwipeThreshold ? QColor::fromHsvF(338.0 / 360, 0.97, 1) : neutral);
  canvas.fillRect(QRectF(x, 0, W - x, H));
  // Once the cell has moved 150 points the icon and the caption stay while the cell moves on.
  const bool past = edge < W - kSwipeThreshold;
  icon(kDeleteIcon, past ? std::floor(std::max(edge + 20, cell.width() - 130)) : edge + 20, past ? 1 : 0.5);
  if (past) caption("Trash", QRectF(std::floor(std::max(edge + 60, cell.width() - 90)), H / 2 - 13, 80, 30), KTextCell::Alignment::left);
}

}  // namespace skylark
