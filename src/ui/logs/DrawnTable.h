// The utility windows' tables of drawn rows: one cell as wide as the table per row, every row of
// one height, the cells reused as the table scrolls, white below a vertical scroller.
#pragma once

#include <QString>
#include <QSizeF>

#include "platform/ui/KTableView.h"

namespace skylark {

class KScrollView;

struct DrawnTable {
  KScrollView* scroll = nullptr;
  KTableView* table = nullptr;
};

// The scroll view and its table, single selection with none allowed; named `name` + "Scroll" and
// `name` + "Table".
DrawnTable makeDrawnTable(const QString& name, const QSizeF& size, double rowHeight);

// The table's spare cell of `id`, or a new one made over `owner`, showing `row`.
template <class Cell, class Owner>
KView* reusedRowCell(KTableView& table, const QString& id, double rowHeight, Owner* owner, qint64 row) {
  auto* cell = dynamic_cast<Cell*>(table.makeViewWithIdentifier(id));
  if (!cell) cell = new Cell(QRectF(0, 0, table.width(), rowHeight), owner);
  cell->setRow(row);
  return cell;
}

}  // namespace skylark
