// The kit's side of the folder tree: the outline's data source over the tree's controller (rows,
// expansion, selection, menus, drags and drops go to it), the tree's cells and row views, and the
// FolderOutline the controller drives the outline through.
#pragma once

#include <QPointer>

#include <memory>

#include "platform/ui/KOutlineView.h"
#include "ui/sidebar/FolderOutline.h"

namespace skylark {

class FolderLayoutTreeController;

class FolderOutlineSource : public KOutlineDataSource, public FolderOutline {
 public:
  // Joins the outline to the controller: single selection, empty selection allowed, 15 points a
  // level, 22-point rows, rows dragged to move; a source made for it as its data source, kept by
  // the controller. Null leaves the controller without an outline.
  static void attach(FolderLayoutTreeController& controller, KOutlineView* outline);

  // The outline's key of a folder row, and back: a group row is its account's key with -1.
  static KOutlineKey outlineKey(const FolderKey& k) { return KOutlineKey{k.account, k.group ? -1 : k.folder}; }
  static FolderKey folderKey(const KOutlineKey& k) { return FolderKey{k.a, k.b == -1 ? 0 : k.b, k.b == -1}; }

  FolderOutlineSource(FolderLayoutTreeController& controller, KOutlineView* outline);

  // ---- FolderOutline
  const void* identity() const override { return outline_.data(); }
  void setExpandedItems(const QSet<FolderKey>& open) override;
  qint64 numberOfRows() const override;
  FolderKey itemAtRow(qint64 row) const override;
  qint64 selectedRow() const override;
  qint64 numberOfSelectedRows() const override;
  void selectItem(const FolderKey& item) override;
  void selectRow(qint64 row) override;
  void deselectAll() override;
  void focus() override;
  void selectNext() override;
  int showRecordsOf(const std::function<bool(const FolderKey&)>& changed) override;

  // ---- KOutlineDataSource
  qint64 childCount(KOutlineView&, const KOutlineKey& item) override;
  KOutlineKey child(KOutlineView&, const KOutlineKey& item, qint64 index) override;
  bool isGroup(KOutlineView&, const KOutlineKey& item) override { return item.b == -1; }
  bool shouldSelect(KOutlineView&, const KOutlineKey& item) override;
  KView* viewForItem(KOutlineView& outline, const KOutlineKey& item, qint64 row) override;
  KTableRowView* rowViewForItem(KOutlineView& outline, const KOutlineKey& item, qint64 row) override;
  void itemDidExpand(KOutlineView&, const KOutlineKey& item, bool byUser) override;
  void itemDidCollapse(KOutlineView&, const KOutlineKey& item, bool byUser) override;
  bool menuForItem(KOutlineView& outline, const KOutlineKey& item, QPoint point) override;
  void selectionIsChanging(KOutlineView& outline) override;
  void selectionDidChange(KOutlineView& outline) override;
  bool writeItems(KOutlineView& outline, const QList<KOutlineKey>& items, KPasteboard& pasteboard) override;
  Qt::DropAction validateDrop(KOutlineView& outline, const KDraggingInfo& info, KOutlineDropProposal& proposal) override;
  bool acceptDrop(KOutlineView& outline, const KDraggingInfo& info, const KOutlineDropProposal& proposal) override;

 private:
  // The cell on screen of a row shows the row's record again; false for a row without one.
  bool showRecord(qint64 row);

  // The source lives as long as the controller keeps it, so the controller is always there.
  FolderLayoutTreeController& controller_;
  QPointer<KOutlineView> outline_;  // the view may go before the controller
};

}  // namespace skylark
