// The controller of one flat sidebar table (one folder per row): it keeps the rows, turns the
// user's choice of a row into the application's selected folder, follows the selected folder
// back into its table, and clears its selection when another sidebar table starts a mouse
// selection, so one folder shows selected at a time. Rows are found by key; every reload selects
// the selected folder again by key, so the highlight never points at another row. It drives its
// table through FolderTable and includes no widget: the view side attaches the table.
#pragma once

#include <QHash>
#include <QList>
#include <Qt>

#include <cstdint>
#include <memory>

#include "core/KDraggingInfo.h"
#include "ui/sidebar/FolderCountRouter.h"
#include "ui/sidebar/FolderTable.h"
#include "ui/sidebar/SidebarRecords.h"

namespace skylark {

class Sidebar;

class FolderGenericController : public std::enable_shared_from_this<FolderGenericController> {
 public:
  explicit FolderGenericController(Sidebar& sidebar);
  virtual ~FolderGenericController();

  // Takes the table the rows show in (null for none); the view side hands it over.
  void setTable(std::shared_ptr<FolderTable> table);
  FolderTable* table() const { return table_.get(); }
  Sidebar& sidebar() const { return sidebar_; }
  // The cells and row views of the rows.
  virtual FolderCellKind cellKind() const = 0;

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

  // ---- from the table
  // The user's selection in the table came to rest on a row (-1 for none).
  void rowSelected(qint64 row);
  // A mouse selection in the table starts.
  void selectionStarting();
  // Drops: what a drop on (or above) a row would do, and doing it. None takes any by default.
  virtual Qt::DropAction validateDrop(const KDraggingInfo&, qint64, KTableViewDropOperation) { return Qt::IgnoreAction; }
  virtual bool acceptDrop(const KDraggingInfo&, qint64, KTableViewDropOperation) { return false; }

 protected:
  Sidebar& sidebar_;
  std::shared_ptr<FolderTable> table_;  // it lets go of its view when the view goes first

 private:
  QList<SidebarFolder> rows_;
  QHash<FolderKey, qint64> index_;
  bool following_ = false;  // the selection is being set to follow, not by the user
  std::uint64_t cellRepaints_ = 0;
};

}  // namespace skylark
