// The folder tree's controller: it builds the tree of the account chosen in the account bar (or
// of all accounts) on a serial queue from value copies, drops a build that a newer request
// superseded, and on the main thread swaps the snapshot into the outline, opens the saved rows
// again by key (writing nothing), and selects the selected folder again by key. It takes part in
// the sidebar's one-selection rule and keeps the user's expansions per account. It drives its
// outline through FolderOutline and includes no widget: the view side attaches the outline.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/KDraggingInfo.h"
#include "ui/sidebar/ExpandedFolderState.h"
#include "ui/sidebar/FolderCountRouter.h"
#include "ui/sidebar/FolderOutline.h"
#include "ui/sidebar/FolderTree.h"

namespace skylark {

class KPasteboard;
class SerialQueue;
class Sidebar;

class FolderLayoutTreeController : public std::enable_shared_from_this<FolderLayoutTreeController> {
 public:
  FolderLayoutTreeController(Sidebar& sidebar, QString expandedStatePath);
  ~FolderLayoutTreeController();

  // Takes the outline the rows show in (null for none) and shows the snapshot there; the view
  // side hands it over.
  void setOutline(std::shared_ptr<FolderOutline> outline);
  FolderOutline* outline() const { return outline_.get(); }
  Sidebar& sidebar() const { return sidebar_; }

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

  // ---- from the outline (the null key: the top level)
  qint64 childCount(const FolderKey& item) const;
  FolderKey child(const FolderKey& item, qint64 index) const;
  bool shouldSelect(const FolderKey& item) const;
  bool isGroupNode(const FolderKey& item) const;  // a group row of the snapshot (an account's)
  void itemDidExpand(const FolderKey& item, bool byUser);
  void itemDidCollapse(const FolderKey& item, bool byUser);
  // The user's selection in the outline came to rest on a row; a mouse selection starts.
  void itemSelected(const FolderKey& item);
  void selectionStarting();
  // A drag of these rows starts: the folder's sealed data on the pasteboard; false refuses it.
  bool writeItems(const QList<FolderKey>& items, KPasteboard& pasteboard);
  Qt::DropAction validateDrop(const KDraggingInfo& info, const FolderDropProposal& proposal);
  bool acceptDrop(const KDraggingInfo& info, const FolderDropProposal& proposal);

  // ---- folders dragged in the tree
  // The MIME type of a dragged folder, and its data sealed with this run's token.
  static QString foldersType();
  static QByteArray encodeFolder(const FolderKey& folder);
  // The dragged folder of an own drag that still shows in the tree; nothing otherwise.
  std::optional<FolderKey> draggedFolder(const KDraggingInfo& info) const;
  // Folders whose move waits for the server: their rows draw faint and cannot be dragged.
  bool isBusy(const FolderKey& folder) const { return busy_.contains(folder); }

 private:
  const TreeNode* nodeOf(const FolderKey& item) const;
  void repaintRow(const FolderKey& folder);

  Sidebar& sidebar_;
  std::shared_ptr<FolderOutline> outline_;  // it lets go of its view when the view goes first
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
