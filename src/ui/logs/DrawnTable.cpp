// The drawn-rows table shared by the utility windows.
#include "ui/logs/DrawnTable.h"

#include "platform/ui/KScrollView.h"
#include "platform/ui/KView.h"

namespace skylark {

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

}  // namespace skylark
