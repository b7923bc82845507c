// The outline the folder tree shows its rows in, as the tree's controller drives it: the
// controller keeps the snapshot, the expansions and the rules, the view side (FolderOutlineSource)
// is this over the kit's outline, so the controller runs without widgets. Rows are named by
// folder key; a group row by its account's key with `group` set.
#pragma once

#include <QSet>
#include <QtGlobal>

#include <functional>

#include "ui/sidebar/SidebarRecords.h"

namespace skylark {

// Where a drop would go: on `item` (childIndex -1), or between the children of `item` before
// `childIndex` (the null key: the top level).
struct FolderDropProposal {
  FolderKey item;
  qint64 childIndex = -1;
};

class FolderOutline {
 public:
  virtual ~FolderOutline() = default;

  // What the sidebar's one-selection rule knows the outline by.
  virtual const void* identity() const = 0;
  // The rows open from now on, by key, without expansion notices (nothing is written).
  virtual void setExpandedItems(const QSet<FolderKey>& open) = 0;
  virtual qint64 numberOfRows() const = 0;
  virtual FolderKey itemAtRow(qint64 row) const = 0;  // the null key past the rows
  virtual qint64 selectedRow() const = 0;             // -1 for none
  virtual qint64 numberOfSelectedRows() const = 0;
  virtual void selectItem(const FolderKey& item) = 0;
  // Selects the row as the user would (its selection is answered).
  virtual void selectRow(qint64 row) = 0;
  virtual void deselectAll() = 0;
  // The arrow keys moving into the tree: the keyboard focus, then the next selectable row.
  virtual void focus() = 0;
  virtual void selectNext() = 0;
  // The cells on screen of the folders `changed` names show their records again; answers how
  // many did.
  virtual int showRecordsOf(const std::function<bool(const FolderKey&)>& changed) = 0;
};

}  // namespace skylark
