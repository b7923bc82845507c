// The folder tree's controller: it builds the tree of the account chosen in the account bar (or
// of all accounts) on a serial queue from value copies, drops a build that a newer request
// superseded, and on the main thread swaps the snapshot into the outline, opens the saved rows
// again by key (writing nothing), and selects the selected folder again by key. It takes part in
// the sidebar's one-selection rule and keeps the user's expansions per account.
#pragma once

#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/KOutlineView.h"
#include "ui/sidebar/ExpandedFolderState.h"
#include "ui/sidebar/FolderCountRouter.h"
#include "ui/sidebar/FolderTree.h"

namespace skylark {

class SerialQueue;
class Sidebar;

class FolderLayoutTreeController : public KOutlineDataSource, public std::enable_shared_from_this<FolderLayoutTreeController> {
 public:
  FolderLayoutTreeController(Sidebar& sidebar, QString expandedStatePath);
  ~FolderLayoutTreeController() override;

  void AssignOutline(KOutlineView* outline);
  KOutlineView* outline() const { return outline_; }

  // Every change of the search field; blanks only is no search.
  void Search(const QString& text);
  bool isSearching() const { return !search_.isEmpty(); }
  // Queues a rebuild; returns at once.
  void RefreshDataFolder();
  // Runs the queued builds and applies the last (tests and benchmarks).
  void waitForBuilds();

  const std::shared_ptr<const TreeSnapshot>& snapshot() const { return snapshot_; }
  bool shows(const FolderKey& key) const { return snapshot_ && snapshot_->contains(key); }
  void SelectFolder(const FolderKey& key);
  // The focus came in from above: the first selectable row (row 0 when none) is selected and
  // answered; -1 without rows.
  qint64 StartSelection();
  // The arrow keys moving into the tree: the focus, then the first row going down (as
  // StartSelection) or the next selectable row going up; nothing without an outline.
  void focusAndStep(bool down);
  void FolderSelectionChanging(const void* table);
  const SidebarFolder* folderRecord(qint64 row) const;  // nullptr for none
  // Count changes from the router: kept by key over the snapshots (a build copied before a change
  // may land after it) and put into the cells on screen only.
  void applyCounts(const FolderCountRouter::Batch& batch);
  std::uint64_t cellRepaints() const { return cellRepaints_; }
  ExpandedFolderState& expandedState() { return state_; }
  std::uint64_t applied() const { return applied_; }
  std::uint64_t dropped() const { return dropped_; }

  // Applies a snapshot now, as the main thread does after a build (benchmarks, tests).
  void apply(std::shared_ptr<const TreeSnapshot> snapshot, qint64 account);

  static KOutlineKey outlineKey(const FolderKey& k) { return KOutlineKey{k.account, k.group ? -1 : k.folder}; }
  static FolderKey folderKey(const KOutlineKey& k) { return FolderKey{k.a, k.b == -1 ? 0 : k.b, k.b == -1}; }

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

  // ---- folders dragged in the tree
  // The MIME type of a dragged folder, and its data sealed with this run's token.
  static QString foldersType();
  static QByteArray encodeFolder(const FolderKey& folder);
  // The dragged folder of an own drag that still shows in the tree; nothing otherwise.
  std::optional<FolderKey> draggedFolder(const KDraggingInfo& info) const;
  // Folders whose move waits for the server: their rows draw faint and cannot be dragged.
  bool isBusy(const FolderKey& folder) const { return busy_.contains(folder); }

 private:
  const TreeNode* nodeOf(const KOutlineKey& item) const;
  void repaintRow(const FolderKey& folder);

  Sidebar& sidebar_;
  QPointer<KOutlineView> outline_;  // the view may go before the controller
  QString search_;
  std::shared_ptr<const TreeSnapshot> snapshot_;
  qint64 shownAccount_ = 0;
  std::shared_ptr<SerialQueue> queue_;
  std::shared_ptr<std::atomic<std::uint64_t>> requested_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  ExpandedFolderState state_;
  bool following_ = false;
  std::uint64_t applied_ = 0, dropped_ = 0, cellRepaints_ = 0;
  QHash<FolderKey, FolderCounts> counts_;
  QSet<FolderKey> busy_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
