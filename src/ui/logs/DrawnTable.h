// The utility windows' tables of drawn rows: one cell as wide as the table per row, every row of
// one height, the cells reused as the table scrolls, white below a vertical scroller.
#pragma once

class QLabel;

#include <QColor>
#include <QHash>
#include <QString>
#include <QSizeF>

#include <functional>

#include "platform/ui/KImage.h"
#include "platform/ui/KTableView.h"

namespace skylark {

class KCanvas;
class KFont;
class KImageView;
class KScrollView;

struct DrawnTable {
  KScrollView* scroll = nullptr;
  KTableView* table = nullptr;
};

// The scroll view and its table, single selection with none allowed; named `name` + "Scroll" and
// `name` + "Table".
DrawnTable makeDrawnTable(const QString& name, const QSizeF& size, double rowHeight);

// Text from servers and mail drawn as plain text in one truncated line, never read as markup;
// nothing for an empty text.
void drawPlainText(KCanvas& canvas, const QString& text, const QRectF& at, const KFont& font, const QColor& colour);

// The pictures a table's rows share (badges, buttons, marks, a row's background with its grid),
// each drawn once per look and then blitted: a scroll draws rows every frame, and each outline,
// fill and text set again costs more than one image. `paint` draws in the row's coordinates;
// `region` is the part of the row the picture covers; `key` names the look. Main thread only.
class RowPictures {
 public:
  void draw(KCanvas& canvas, const QString& key, const QRectF& region, const std::function<void(KCanvas&)>& paint);

 private:
  QHash<QString, KImage> images_;
};

// The words of an empty table ("No Activity") in the utility windows' light grey, with the
// faded picture above them; both over the table's scroll view, placed again by place().
struct EmptyState {
  QLabel* words = nullptr;
  KImageView* picture = nullptr;
  bool hasPicture = false;
  void place(const QSizeF& over);
  void show(bool empty);
};
EmptyState makeEmptyState(const QString& text, KScrollView* over);

// The table's spare cell of `id`, or a new one made over `owner`, showing `row`.
template <class Cell, class Owner>
KView* reusedRowCell(KTableView& table, const QString& id, double rowHeight, Owner* owner, qint64 row) {
  auto* cell = dynamic_cast<Cell*>(table.makeViewWithIdentifier(id));
  if (!cell) cell = new Cell(QRectF(0, 0, table.width(), rowHeight), owner);
  cell->setRow(row);
  return cell;
}

}  // namespace skylark
