/*
 * Joins a flat sidebar table to its controller in both directions. The table's questions about
 * rows, cells, selection and drops are answered from the controller, which reloads, selects and
 * repaints through the same object. The controller's cell kind decides the cell class, its reuse
 * identifier and the row view. Calls from the controller test the table first, since the view may
 * go before the controller does.
 */
#include "ui/sidebar/FolderTableSource.h"

#include "ui/sidebar/FolderCells.h"
#include "ui/sidebar/FolderGenericController.h"

namespace skylark {

namespace {

// A reused view is checked only for being a FolderCell, so the identifier alone keeps the three
// kinds apart and has to differ for each.
QString cellIdentifier(FolderCellKind kind) {
  switch (kind) {
    case FolderCellKind::standard: return QStringLiteral("MyView_Folder_Top");
    case FolderCellKind::lower: return QStringLiteral("MyView_Folder_Down");
    case FolderCellKind::accountBar: return QStringLiteral("MyView_FolderTop_Left");
  }
  return {};
}

// A new kind needs its case here and in makeRowView, because the callers use both results without
// a null test.
FolderCell* makeCell(FolderCellKind kind, Sidebar& sidebar) {
  switch (kind) {
    case FolderCellKind::standard: return new FolderTopCellView(sidebar);
    case FolderCellKind::lower: return new FolderDownCellView(sidebar);
    case FolderCellKind::accountBar: return new AccountLeftCellView(sidebar);
  }
  return nullptr;
}

FolderRowView* makeRowView(FolderCellKind kind) {
  switch (kind) {
    case FolderCellKind::standard: return new FolderTopRowView;
    case FolderCellKind::lower: return new FolderDownRowVew;
    case FolderCellKind::accountBar: return new AccountLeftRowView;
  }
  return nullptr;
}

}  // namespace

void FolderTableSource::attach(FolderGenericController& controller, KTableView* table) {
  if (!table) {
    controller.setTable(nullptr);
    return;
  }
  auto source = std::make_shared<FolderTableSource>(controller, table);
  controller.setTable(source);
  table->setAllowsMultipleSelection(false);
  table->setAllowsEmptySelection(true);
  // Both casts share ownership of the one source, so the table's delegate, its data source and the
  // controller's table are the same object.
  table->setDelegate(std::static_pointer_cast<KTableViewDelegate>(source));
  table->setDataSource(std::static_pointer_cast<KTableViewDataSource>(source));
}

FolderTableSource::FolderTableSource(FolderGenericController& controller, KTableView* table)
    : controller_(controller), table_(table) {}

// ---- FolderTable

void FolderTableSource::reloadData() {
  if (table_) table_->reloadData();
}

// A table that is gone reads as one with nothing selected: -1 here and 0 in the count below.
qint64 FolderTableSource::selectedRow() const { return table_ ? table_->selectedRow() : -1; }

qint64 FolderTableSource::numberOfSelectedRows() const { return table_ ? table_->numberOfSelectedRows() : 0; }

void FolderTableSource::selectRow(qint64 row) {
  if (table_) table_->selectRowIndexes(KIndexSet{row}, false);
}

void FolderTableSource::deselectAll() {
  if (table_) table_->deselectAll();
}

bool FolderTableSource::showFolderInRow(qint64 row, const SidebarFolder& folder) {
  // Null covers a missing table, a missing cell and another class of view alike. A row answered
  // with false misses nothing, since viewForTableColumn reads the record from the controller when
  // it fills a cell.
  auto* cell = table_ ? dynamic_cast<FolderCell*>(table_->viewAtColumn(0, row, false)) : nullptr;
  if (!cell) return false;
  cell->setFolder(folder);
  return true;
}

void FolderTableSource::repaintRow(qint64 row) {
  // The cell draws the record it already has; showFolderInRow is the call that hands it a new one.
  if (KView* cell = table_ ? table_->viewAtColumn(0, row, false) : nullptr) cell->update();
}

void FolderTableSource::focusAndSelectNext() {
  if (!table_) return;
  table_->setFocus(Qt::OtherFocusReason);
  table_->SelectNext();
}

void FolderTableSource::resetTooltips() {
  if (!table_) return;
  const KRowRange rows = table_->visibleRows();
  // The end is exclusive. The cast lets only account bar cells through, so in the other two kinds
  // of table the walk changes nothing.
  for (qint64 row = rows.location; row < rows.end(); ++row)
    if (auto* cell = dynamic_cast<AccountLeftCellView*>(table_->viewAtColumn(0, row, false))) cell->ResetAttWin();
}

// ---- KTableViewDataSource / KTableViewDelegate

qint64 FolderTableSource::numberOfRowsInTableView(KTableView&) { return controller_.GetArray().size(); }

KView* FolderTableSource::viewForTableColumn(KTableView& table, const QString&, qint64 row) {
  const FolderCellKind kind = controller_.cellKind();
  auto* cell = dynamic_cast<FolderCell*>(table.makeViewWithIdentifier(cellIdentifier(kind)));
  if (!cell) {
    cell = makeCell(kind, controller_.sidebar());
    cell->setViewId(cellIdentifier(kind));
  }
  // A reused cell may still hold the folder of an earlier row, so it is filled on every call; when
  // the controller has no folder for the row, the cell stays as it was.
  if (const SidebarFolder* f = controller_.FolderForRow(row)) cell->setFolder(*f);
  return cell;
}

KTableRowView* FolderTableSource::rowViewForRow(KTableView&, qint64 row) {
  // Row views are made new on each call, unlike the cells, which are first looked for by
  // identifier.
  FolderRowView* view = makeRowView(controller_.cellKind());
  if (const SidebarFolder* f = controller_.FolderForRow(row)) view->setFolder(*f);
  return view;
}

bool FolderTableSource::shouldSelectRow(KTableView&, qint64 row) { return controller_.isSelectableRow(row); }

// The row is read from the table at the time of the notice, so a cleared selection reaches the
// controller as -1.
void FolderTableSource::tableViewSelectionDidChange(KTableView& table) { controller_.rowSelected(table.selectedRow()); }

void FolderTableSource::selectionIsChanging(KTableView&) { controller_.selectionStarting(); }

Qt::DropAction FolderTableSource::validateDrop(KTableView&, const KDraggingInfo& info, qint64 row, KTableViewDropOperation op) {
  return controller_.validateDrop(info, row, op);
}

bool FolderTableSource::acceptDrop(KTableView&, const KDraggingInfo& info, qint64 row, KTableViewDropOperation op) {
  return controller_.acceptDrop(info, row, op);
}

}  // namespace skylark
