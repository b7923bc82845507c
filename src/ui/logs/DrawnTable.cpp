// The drawn-rows table shared by the utility windows.
#include "ui/logs/DrawnTable.h"

#include <QLabel>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImageView.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KView.h"
#include "platform/ui/QPainterCanvas.h"

#include <QPaintDevice>

#include <algorithm>

namespace skylark {

// Builds the pieces the utility windows' tables are made of: a scroll view with its table, plain
// text in one line, cached pictures of row parts, and the empty state. A window makes its table
// first and then the empty state over that table's scroll view, and calls place() when the view
// changes size and show() when the rows come or go.
DrawnTable makeDrawnTable(const QString& name, const QSizeF& size, double rowHeight) {
  DrawnTable t;
  t.scroll = new KScrollView(QRectF(QPointF(), size));
  t.scroll->setObjectName(name + QStringLiteral("Scroll"));
  t.scroll->setHasVerticalScroller(true);
  t.scroll->contentView()->setBackgroundColor(Qt::white);
  t.table = new KTableView(QRectF(QPointF(), size));
  t.table->setObjectName(name + QStringLiteral("Table"));
  t.table->setColumnIdentifier(QStringLiteral("col"));
  t.table->setRowHeight(rowHeight);
  t.table->setIntercellSpacing(QSizeF(0, 0));
  t.table->setBackgroundColor(Qt::white);
  t.table->setAllowsMultipleSelection(false);
  t.table->setAllowsEmptySelection(true);
  t.scroll->setDocumentView(t.table);
  return t;
}

void drawPlainText(KCanvas& canvas, const QString& text, const QRectF& at, const KFont& font, const QColor& colour) {
  if (text.isEmpty()) return;
  KTextCell cell(text, font, colour);
  cell.setTruncatesLastVisibleLine(true);
  canvas.drawText(cell, at);
}

void RowPictures::draw(KCanvas& canvas, const QString& key, const QRectF& region, const std::function<void(KCanvas&)>& paint) {
  auto* painted = dynamic_cast<QPainterCanvas*>(&canvas);
  // A canvas that is no QPainterCanvas, or has no device, counts as 1.
  const double ratio =
      painted && painted->painter().device() ? std::max(1.0, painted->painter().device()->devicePixelRatioF()) : 1.0;
  // The ratio is part of the look, so a window moved to a denser screen gets a sharp picture of
  // its own. The region and what `paint` captures are not: calls with the same key must agree on
  // both.
  const QString look = key + QStringLiteral("|%1").arg(ratio);
  auto it = images_.find(look);
  if (it == images_.end()) {
    // In device pixels, rounded: a region of 64 by 17 at ratio 1.5 gives 96 by 26.
    QImage pixels((region.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    pixels.setDevicePixelRatio(ratio);
    pixels.fill(Qt::transparent);
    {
      // In a scope of its own, so that painting has ended before the image is moved into the
      // cache.
      QPainterCanvas onto(pixels, true);
      // Lets `paint` keep the row's coordinates: with a region starting at x 326, an outline at
      // 328.5 lands at 2.5 in the picture.
      onto.translate(-region.x(), -region.y());
      paint(onto);
    }
    it = images_.insert(look, KImage(std::move(pixels)));
  }
  canvas.drawImage(*it, region, QRectF(), KCompositing::sourceOver, 1.0, true);
}

EmptyState makeEmptyState(const QString& text, KScrollView* over) {
  EmptyState e;
  e.words = new QLabel(text, over);
  e.words->setAlignment(Qt::AlignCenter);
  QFont font = e.words->font();
  font.setPointSize(23);
  font.setWeight(QFont::Light);
  e.words->setFont(font);
  e.words->setStyleSheet(QStringLiteral("color: #bcc0c4"));
  // Clicks go through to the table beneath.
  e.words->setAttribute(Qt::WA_TransparentForMouseEvents);
  e.picture = new KImageView(QRectF(0, 0, 84, 84), over);
  e.picture->setOpacity(0.4);
  e.picture->setImageScaling(KImageScaling::proportionallyUpOrDown);
  e.picture->setAttribute(Qt::WA_TransparentForMouseEvents);
  e.picture->hide();
  return e;
}

void EmptyState::place(const QSizeF& over) {
  // The words centred, the picture above them, both about the middle of the table.
  const double w = over.width(), h = over.height();
  // In a table 310 high the words take 115 to 195 and the picture 31 to 115, so the two meet
  // without overlapping.
  words->setGeometry(QRectF(0, h / 2 - 40, w, 80).toRect());
  picture->setGeometry(QRectF(w / 2 - 41.5, h / 2 - 124, 84, 84).toRect());
}

void EmptyState::show(bool empty) {
  words->setVisible(empty);
  picture->setVisible(empty && hasPicture);
}

}  // namespace skylark
