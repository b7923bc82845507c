// What a table asks of its data source (rows, their views, drags and drops) and tells its delegate
// (selection, type-select, double clicks). Counts and single rows only: nothing here hands over
// the whole list.
#pragma once

#include "core/KDraggingInfo.h"
#include "platform/ui/KIndexSet.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <Qt>

#include <optional>

class QKeyEvent;
class QMimeData;

namespace skylark {

class KPasteboard;
class KTableRowView;
class KTableView;
class KView;



class KTableViewDataSource {
 public:
  virtual ~KTableViewDataSource() = default;

  virtual qint64 numberOfRowsInTableView(KTableView& table) = 0;

  // The cell of the column (by identifier; the table's columnIdentifier when it has no columns)
  // for a row; it takes a reusable one from table.makeViewWithIdentifier first. nullptr leaves
  // that place in the row empty.
  virtual KView* viewForTableColumn(KTableView& table, const QString& column, qint64 row) = 0;
  // The row view of a row; nullptr lets the table use a plain one of its own. The table owns what
  // it is given and reuses none of it unless this takes it from table.dequeueRowView().
  virtual KTableRowView* rowViewForRow(KTableView&, qint64) { return nullptr; }

  // Drags: writes the rows to the pasteboard and answers whether the drag may start.
  virtual bool writeRowsWithIndexes(KTableView&, const KIndexSet&, KPasteboard&) { return false; }
  // Files promised by a drag, written into `destination`: their names.
  virtual QStringList namesOfPromisedFilesDroppedAtDestination(KTableView&, const QUrl&, const KIndexSet&) {
    return {};
  }
  // Drops: the action a drop would take (IgnoreAction refuses it), then whether it was taken.
  virtual Qt::DropAction validateDrop(KTableView&, const KDraggingInfo&, qint64, KTableViewDropOperation) {
    return Qt::IgnoreAction;
  }
  virtual bool acceptDrop(KTableView&, const KDraggingInfo&, qint64, KTableViewDropOperation) { return false; }
};

class KTableViewDelegate {
 public:
  virtual ~KTableViewDelegate() = default;

  // A value when every row has that one height: then heightOfRow is never asked.
  virtual std::optional<double> uniformRowHeight(KTableView&) { return std::nullopt; }
  virtual double heightOfRow(KTableView&, qint64) { return 17; }

  virtual bool shouldSelectRow(KTableView&, qint64) { return true; }
  virtual void tableViewSelectionDidChange(KTableView&) {}
  // A mouse press is about to change the selection; once per press, never for keys or code.
  virtual void selectionIsChanging(KTableView&) {}

  // Type-select: typed letters search the rows unless this says no.
  virtual bool shouldTypeSelectForEvent(KTableView&, const QKeyEvent&, const QString&) { return true; }
  // The row to select for the typed string among [start, end); -1 lets the table search the
  // rows' type-select strings itself.
  virtual qint64 nextTypeSelectMatchFromRow(KTableView&, qint64, qint64, const QString&) { return -1; }
  virtual QString typeSelectStringForTableColumn(KTableView&, const QString&, qint64) { return {}; }

  // A double click (on a row or not: the table's clickedRow says which).
  virtual void doubleAction(KTableView&) {}

  // A click on a column's title in the table's header (an index into the table's columns).
  virtual void didClickTableColumn(KTableView&, int) {}
  // A column's width changed (by a drag in the header or by code); its cells are already moved.
  virtual void tableColumnDidResize(KTableView&, int, double /*oldWidth*/) {}
};

}  // namespace skylark
