/*
 * Passes calls both ways between the outline view and the tree's controller. Item keys from the
 * outline become folder keys on their way to the controller, and folder keys become outline keys
 * on their way to the view. The view is held by a QPointer, so once it is gone the controller's
 * calls do nothing or get empty answers. Cells and row views are made here and filled from what
 * the controller knows.
 */
#include "ui/sidebar/FolderOutlineSource.h"

#include "ui/sidebar/FolderTreeCells.h"
#include "ui/sidebar/FolderTreeController.h"
#include "ui/sidebar/Sidebar.h"

namespace skylark {

namespace {

// An item of account 7 with -1 becomes account 7, folder 0, `group` set; with 12 it becomes plain
// folder 12. The child index passes unchanged.
FolderDropProposal folderProposal(const KOutlineDropProposal& p) {
  return FolderDropProposal{FolderOutlineSource::folderKey(p.item), p.childIndex};
}

}  // namespace

void FolderOutlineSource::attach(FolderLayoutTreeController& controller, KOutlineView* outline) {
  if (!outline) {
    controller.setOutline(nullptr);
    return;
  }
  // The controller becomes the keeper of the source, so this local pointer has to hold it until
  // setOutline has taken it.
  auto source = std::make_shared<FolderOutlineSource>(controller, outline);
  outline->setAllowsMultipleSelection(false);
  outline->setAllowsEmptySelection(true);
  outline->setIndentationPerLevel(15);
  outline->setRowHeight(22);
  outline->setDraggingSourceOperationMask(Qt::MoveAction);
  outline->setOutlineDataSource(std::static_pointer_cast<KOutlineDataSource>(source));
  // Comes last, so the controller is given an outline that already has its settings and its data
  // source.
  controller.setOutline(source);
}

FolderOutlineSource::FolderOutlineSource(FolderLayoutTreeController& controller, KOutlineView* outline)
    : controller_(controller), outline_(outline) {}

// ---- FolderOutline

void FolderOutlineSource::setExpandedItems(const QSet<FolderKey>& open) {
  if (!outline_) return;
  QSet<KOutlineKey> keys;
  keys.reserve(open.size());
  // Groups and folders share this one set. A group's key ends in -1, so it cannot meet a folder's
  // key as long as no folder is numbered -1.
  for (const FolderKey& k : open) keys.insert(outlineKey(k));
  outline_->setExpandedItems(std::move(keys));
}

qint64 FolderOutlineSource::numberOfRows() const { return outline_ ? outline_->numberOfRows() : 0; }

FolderKey FolderOutlineSource::itemAtRow(qint64 row) const { return outline_ ? folderKey(outline_->itemAtRow(row)) : FolderKey{}; }

qint64 FolderOutlineSource::selectedRow() const { return outline_ ? outline_->selectedRow() : -1; }

qint64 FolderOutlineSource::numberOfSelectedRows() const { return outline_ ? outline_->numberOfSelectedRows() : 0; }

void FolderOutlineSource::selectItem(const FolderKey& item) {
  if (outline_) outline_->selectItem(outlineKey(item));
}

void FolderOutlineSource::selectRow(qint64 row) {
  if (outline_) outline_->SelectRow(row, true);
}

void FolderOutlineSource::deselectAll() {
  if (outline_) outline_->deselectAll();
}

void FolderOutlineSource::focus() {
  if (outline_) outline_->setFocus(Qt::OtherFocusReason);
}

void FolderOutlineSource::selectNext() {
  if (outline_) outline_->SelectNext();
}

int FolderOutlineSource::showRecordsOf(const std::function<bool(const FolderKey&)>& changed) {
  if (!outline_) return 0;
  int shown = 0;
  const KRowRange visible = outline_->visibleRows();
  // The end is exclusive: with location 3 and end 8, rows 3 to 7 are tried. The predicate runs
  // first, so the cells of unchanged folders are not looked up. Rows off screen can be left out,
  // since viewForItem fills a cell from the controller's current record.
  for (qint64 row = visible.location; row < visible.end(); ++row)
    if (changed(folderKey(outline_->itemAtRow(row))) && showRecord(row)) ++shown;
  return shown;
}

bool FolderOutlineSource::showRecord(qint64 row) {
  auto* cell = dynamic_cast<FolderOutlineCellView*>(outline_->viewAtColumn(0, row, false));
  // The cast gives null for a missing view as well as for another class, so a row without a tree
  // cell ends here as false.
  const SidebarFolder* record = cell ? controller_.folderRecord(row) : nullptr;
  if (!record) return false;
  // These five values match the ones viewForItem passes; if the two calls drifted apart, a cell
  // would change its look when its record is refreshed.
  cell->populate(*record, outline_->isGroupRow(row), outline_->drawnLevelForRow(row), outline_->isExpandableRow(row),
                 outline_->isItemExpanded(outline_->itemAtRow(row)));
  return true;
}

// ---- KOutlineDataSource

qint64 FolderOutlineSource::childCount(KOutlineView&, const KOutlineKey& item) { return controller_.childCount(folderKey(item)); }

KOutlineKey FolderOutlineSource::child(KOutlineView&, const KOutlineKey& item, qint64 index) {
  return outlineKey(controller_.child(folderKey(item), index));
}

bool FolderOutlineSource::shouldSelect(KOutlineView&, const KOutlineKey& item) { return controller_.shouldSelect(folderKey(item)); }

KView* FolderOutlineSource::viewForItem(KOutlineView& outline, const KOutlineKey& item, qint64 row) {
  auto* cell = dynamic_cast<FolderOutlineCellView*>(outline.makeViewWithIdentifier(FolderOutlineCellView::kIdentifier));
  if (!cell) {
    cell = new FolderOutlineCellView(controller_.sidebar());
    // The identifier is what the lookup above goes by, so a cell without it could not be found for
    // reuse.
    cell->setViewId(FolderOutlineCellView::kIdentifier);
  }
  const FolderKey key = folderKey(item);
  // The record below is looked up by row and not by key, so a key the controller does not show is
  // stopped here and its cell is returned without being filled.
  if (!controller_.shows(key)) return cell;
  if (const SidebarFolder* record = controller_.folderRecord(row))
    cell->populate(*record, controller_.isGroupNode(key), outline.drawnLevelForRow(row), outline.isExpandableRow(row),
                   outline.isItemExpanded(item));
  return cell;
}

KTableRowView* FolderOutlineSource::rowViewForItem(KOutlineView& outline, const KOutlineKey& item, qint64) {
  // Rows scrolled away come back from the outline's pool (all of them are ours).
  KTableRowView* pooled = outline.dequeueRowView();
  auto* row = dynamic_cast<FolderOutlineRowView*>(pooled);
  if (!row) {
    // Deleting null does nothing, so a null answer and a view of another class take the same path.
    delete pooled;
    row = new FolderOutlineRowView;
  }
  // Set on every call, because a pooled view may last have drawn a group and now get a folder, or
  // the reverse.
  row->setGroup(controller_.isGroupNode(folderKey(item)));
  return row;
}

void FolderOutlineSource::itemDidExpand(KOutlineView&, const KOutlineKey& item, bool byUser) {
  controller_.itemDidExpand(folderKey(item), byUser);
}

void FolderOutlineSource::itemDidCollapse(KOutlineView&, const KOutlineKey& item, bool byUser) {
  controller_.itemDidCollapse(folderKey(item), byUser);
}

bool FolderOutlineSource::menuForItem(KOutlineView& outline, const KOutlineKey& item, QPoint point) {
  const FolderKey key = folderKey(item);
  if (!controller_.shows(key) || controller_.isGroupNode(key)) return false;
  return controller_.sidebar().openFolderMenu(key, &outline, point);
}

void FolderOutlineSource::selectionIsChanging(KOutlineView&) { controller_.selectionStarting(); }

void FolderOutlineSource::selectionDidChange(KOutlineView& outline) {
  // The row becomes a key here because a row number shifts when a branch above it opens or closes,
  // while the key stays with the folder.
  controller_.itemSelected(folderKey(outline.itemAtRow(outline.selectedRow())));
}

bool FolderOutlineSource::writeItems(KOutlineView&, const QList<KOutlineKey>& items, KPasteboard& pasteboard) {
  QList<FolderKey> keys;
  keys.reserve(items.size());
  for (const KOutlineKey& k : items) keys.append(folderKey(k));
  return controller_.writeItems(keys, pasteboard);
}

Qt::DropAction FolderOutlineSource::validateDrop(KOutlineView&, const KDraggingInfo& info, KOutlineDropProposal& proposal) {
  // The controller gets a converted copy, so it decides only the action; the outline's own
  // proposal keeps its target.
  return controller_.validateDrop(info, folderProposal(proposal));
}

bool FolderOutlineSource::acceptDrop(KOutlineView&, const KDraggingInfo& info, const KOutlineDropProposal& proposal) {
  return controller_.acceptDrop(info, folderProposal(proposal));
}

}  // namespace skylark
