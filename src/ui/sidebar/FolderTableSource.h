// The kit's side of a flat sidebar table: the table's data source and delegate over the section's
// controller (rows, selection and drops go to it), the section's cells and row views, and the
// FolderTable the controller drives the table through.
#pragma once

#include <QPointer>

#include <memory>

#include "platform/ui/KTableView.h"
#include "ui/sidebar/FolderTable.h"

namespace skylark {

class FolderGenericController;

class FolderTableSource : public KTableViewDataSource, public KTableViewDelegate, public FolderTable {
 public:
  // Joins the table to the controller: single selection, empty selection allowed, a source made
  // for it as the table's data source and delegate, kept by the controller. Null leaves the
  // controller without a table.
  static void attach(FolderGenericController& controller, KTableView* table);

  FolderTableSource(FolderGenericController& controller, KTableView* table);

  // ---- FolderTable
  const void* identity() const override { return table_.data(); }
  void reloadData() override;
  qint64 selectedRow() const override;
  qint64 numberOfSelectedRows() const override;
  void selectRow(qint64 row) override;
  void deselectAll() override;
  bool showFolderInRow(qint64 row, const SidebarFolder& folder) override;
  void repaintRow(qint64 row) override;
  void focusAndSelectNext() override;
  void resetTooltips() override;

  // ---- KTableViewDataSource / KTableViewDelegate
  qint64 numberOfRowsInTableView(KTableView&) override;
  KView* viewForTableColumn(KTableView& table, const QString& column, qint64 row) override;
  KTableRowView* rowViewForRow(KTableView& table, qint64 row) override;
  std::optional<double> uniformRowHeight(KTableView& table) override { return table.rowHeight(); }
  bool shouldSelectRow(KTableView&, qint64 row) override;
  void tableViewSelectionDidChange(KTableView& table) override;
  void selectionIsChanging(KTableView& table) override;
  bool shouldTypeSelectForEvent(KTableView&, const QKeyEvent&, const QString&) override { return false; }
  Qt::DropAction validateDrop(KTableView& table, const KDraggingInfo& info, qint64 row, KTableViewDropOperation op) override;
  bool acceptDrop(KTableView& table, const KDraggingInfo& info, qint64 row, KTableViewDropOperation op) override;

 private:
  // The source lives as long as the controller keeps it, so the controller is always there.
  FolderGenericController& controller_;
  QPointer<KTableView> table_;  // the view may go before the controller
};

}  // namespace skylark
