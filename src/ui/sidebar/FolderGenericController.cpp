/*
 * Holds a table's rows with an index by folder key, and keeps the table's selection in step with
 * the selected folder. A row the user picks goes through rowSelected() to the sidebar's logic;
 * SelectFolder() brings the logic's choice back to the table. following_ marks the changes made
 * from here, so that they are not taken for the user's.
 */
#include "ui/sidebar/FolderGenericController.h"

#include "ui/sidebar/FolderCountRouter.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarLogic.h"

namespace skylark {

FolderGenericController::FolderGenericController(Sidebar& sidebar) : sidebar_(sidebar) {}

FolderGenericController::~FolderGenericController() = default;

void FolderGenericController::setTable(std::shared_ptr<FolderTable> table) { table_ = std::move(table); }

const SidebarFolder* FolderGenericController::FolderForRow(qint64 row) const {
  if (row < 0 || row >= rows_.size()) return nullptr;
  return &rows_[row];
}

qint64 FolderGenericController::RowForFolder(const FolderKey& key) const { return index_.value(key, -1); }

bool FolderGenericController::isSelectableRow(qint64 row) const {
  const SidebarFolder* f = FolderForRow(row);
  return f && !f->key.group && f->selectable;
}

void FolderGenericController::setData(QList<SidebarFolder> rows) {
  rows_ = std::move(rows);
  index_.clear();
  index_.reserve(rows_.size());
  for (qint64 i = 0; i < rows_.size(); ++i) index_.insert(rows_[i].key, i);  // the first row wins
  if (!table_) return;
  following_ = true;
  table_->reloadData();
  following_ = false;
  // The reload may have moved or dropped the selected row, so the selection is set again from the
  // logic.
  SelectFolder(sidebar_.logic().selectedFolder());
}

void FolderGenericController::SelectFolder(const FolderKey& key) {
  if (!table_ || key.isNull()) return;
  const SidebarFolder* current = FolderForRow(table_->selectedRow());
  // Skips the call when the row is already the single selected one. A key missing from this list
  // clears the selection below.
  if (current && current->key == key && table_->numberOfSelectedRows() == 1) return;
  following_ = true;
  const qint64 row = RowForFolder(key);
  if (row < 0)
    table_->deselectAll();
  else
    table_->selectRow(row);
  following_ = false;
}

void FolderGenericController::FolderSelectionChanging(const void* table) {
  // The table where the selection starts is left alone; the others clear theirs.
  if (!table_ || table == table_->identity()) return;
  following_ = true;
  table_->deselectAll();
  following_ = false;
}

void FolderGenericController::applyCounts(const FolderCountRouter::Batch& batch) {
  auto apply = [&](const FolderKey& key, const FolderCounts& counts) {
    const qint64 row = RowForFolder(key);
    if (row < 0) return;
    SidebarFolder& f = rows_[row];
    if (f.unread == counts.unread && f.count == counts.count) return;
    f.unread = counts.unread;
    f.count = counts.count;
    // The row's record is updated even if the table shows no cell for it, so a cell made later
    // gets the new texts.
    if (table_ && table_->showFolderInRow(row, f)) ++cellRepaints_;
  };
  // Walk the smaller side: a burst names thousands of folders, a table lists a dozen.
  if (batch.size() > rows_.size()) {
    // Iterates over a copy: apply() writes to rows_, which detaches it from the copy and leaves
    // this loop's list unchanged.
    for (const SidebarFolder& f : QList<SidebarFolder>(rows_)) {
      auto it = batch.constFind(f.key);
      if (it != batch.constEnd()) apply(it.key(), *it);
    }
  } else {
    for (auto it = batch.constBegin(); it != batch.constEnd(); ++it) apply(it.key(), *it);
  }
}

void FolderGenericController::rowSelected(qint64 row) {
  if (following_) return;
  const SidebarFolder* f = FolderForRow(row);
  // Clearing a table's selection never changes the selected folder.
  if (f) sidebar_.logic().selectFolder(f->key);
}

void FolderGenericController::selectionStarting() {
  if (table_) sidebar_.selectionChanging(table_->identity());
}

}  // namespace skylark
