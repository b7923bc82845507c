// The table a flat sidebar section shows its rows in, as the section's controller drives it: the
// controller keeps the rows and the rules, the view side (FolderTableSource) is this over the
// kit's table, so the controllers run without widgets.
#pragma once

#include <QtGlobal>

#include "ui/sidebar/SidebarRecords.h"

namespace skylark {

// The cells and row views a section's rows are drawn with.
enum class FolderCellKind { standard, lower, accountBar };

// The lower section's rows are 18 points tall (the column sizes the section by them).
inline constexpr double kLowerFolderRowHeight = 18;

class FolderTable {
 public:
  virtual ~FolderTable() = default;

  // What the sidebar's one-selection rule knows the table by.
  virtual const void* identity() const = 0;
  virtual void reloadData() = 0;
  virtual qint64 selectedRow() const = 0;  // -1 for none
  virtual qint64 numberOfSelectedRows() const = 0;
  // Selects that row alone, without scrolling.
  virtual void selectRow(qint64 row) = 0;
  virtual void deselectAll() = 0;
  // The row's cell on screen shows the folder now; false when the row has no cell on screen.
  virtual bool showFolderInRow(qint64 row, const SidebarFolder& folder) = 0;
  // The row's cell on screen draws again as it is.
  virtual void repaintRow(qint64 row) = 0;
  // The arrow keys moving between sections: the focus, then the next selectable row.
  virtual void focusAndSelectNext() = 0;
  // A folder name bubble a cell on screen shows goes (the account bar's icons show them).
  virtual void resetTooltips() = 0;
};

}  // namespace skylark
