// The data source and delegate of one flat sidebar table (one folder per row): it keeps the rows,
// turns the user's choice of a row into the application's selected folder, follows the selected
// folder back into its table, and clears its selection when another sidebar table starts a
// mouse selection, so one folder shows selected at a time. Rows are found by key; every reload
// selects the selected folder again by key, so the highlight never points at another row.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>

#include <cstdint>
#include <memory>

#include "platform/ui/KTableView.h"
#include "ui/sidebar/FolderCountRouter.h"
#include "ui/sidebar/SidebarRecords.h"

namespace skylark {

class FolderCell;
class FolderRowView;
class Sidebar;

class FolderGenericController : public KTableViewDataSource,
                                public KTableViewDelegate,
                                public std::enable_shared_from_this<FolderGenericController> {
 public:
  explicit FolderGenericController(Sidebar& sidebar);
  ~FolderGenericController() override;

  // Takes the table: single selection, empty selection allowed, this as its data source and delegate.
  void AssignTable(KTableView* table);
  KTableView* table() const { return table_; }

  const QList<SidebarFolder>& GetArray() const { return rows_; }
  const SidebarFolder* FolderForRow(qint64 row) const;
  qint64 RowForFolder(const FolderKey& key) const;  // -1 when not listed
  bool isSelectableRow(qint64 row) const;

  // Replaces the rows and reloads the table, selecting the selected folder again by key.
  void setData(QList<SidebarFolder> rows);
  // Rebuilds the rows from the sidebar's records.
  virtual void RefreshDataFolder() = 0;

  // Makes the table's selection follow the application's selected folder: its row alone,
  // without scrolling; nothing selected when the table does not list it; a null key changes nothing.
  void SelectFolder(const FolderKey& key);
  // Another table's mouse selection started: this one lets go of its own.
  void FolderSelectionChanging(const void* table);
  // New count texts of some folders: updates those rows and repaints only their cells.
  void applyCounts(const FolderCountRouter::Batch& batch);
  // How many cells count changes repainted (benchmarks and tests).
  std::uint64_t cellRepaints() const { return cellRepaints_; }

  // ---- KTableViewDataSource / KTableViewDelegate
  qint64 numberOfRowsInTableView(KTableView&) override { return rows_.size(); }
  KView* viewForTableColumn(KTableView& table, const QString& column, qint64 row) override;
  KTableRowView* rowViewForRow(KTableView& table, qint64 row) override;
  std::optional<double> uniformRowHeight(KTableView& table) override { return table.rowHeight(); }
  bool shouldSelectRow(KTableView&, qint64 row) override { return isSelectableRow(row); }
  void tableViewSelectionDidChange(KTableView& table) override;
  void selectionIsChanging(KTableView& table) override;
  bool shouldTypeSelectForEvent(KTableView&, const QKeyEvent&, const QString&) override { return false; }

 protected:
  // The reuse identifier of the cells, and new views for a row.
  virtual QString cellIdentifier() const = 0;
  virtual FolderCell* makeCell() = 0;
  virtual FolderRowView* makeRowView() = 0;

  Sidebar& sidebar_;
  QPointer<KTableView> table_;  // the view may go before the controller

 private:
  QList<SidebarFolder> rows_;
  QHash<FolderKey, qint64> index_;
  bool following_ = false;  // the selection is being set to follow, not by the user
  std::uint64_t cellRepaints_ = 0;
};

}  // namespace skylark
