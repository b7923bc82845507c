/*
 * Drives the folder outline from immutable tree snapshots. A refresh copies the options, builds on
 * a serial queue and applies the result on the main thread, unless a newer request has been made
 * meanwhile. The outline then asks this class for its items, records and permissions, all answered
 * from the current snapshot together with the later counts and the folders being moved. Selections
 * made by the user go to the sidebar's logic, while those made here to follow it are marked so
 * they do not echo back. Drops are validated and planned against the same snapshot, and a folder
 * move ends in another refresh.
 */
#include "ui/sidebar/FolderTreeController.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include "platform/foundation/SerialQueue.h"
#include "core/KDragTrust.h"
#include "core/KPasteboard.h"
#include "core/KScheduler.h"
#include "ui/sidebar/FolderTreeDrop.h"
#include "ui/sidebar/SidebarDrop.h"
#include "ui/sidebar/Sidebar.h"

namespace skylark {

FolderLayoutTreeController::FolderLayoutTreeController(Sidebar& sidebar, QString expandedStatePath)
    : sidebar_(sidebar),
      queue_(KScheduler::serialQueue(QStringLiteral("folderTree"))),
      state_(std::move(expandedStatePath)) {
  state_.load();
}

// Callbacks that are still waiting hold only a weak reference to this flag. They check it first
// and return without touching the controller.
FolderLayoutTreeController::~FolderLayoutTreeController() { *alive_ = false; }

void FolderLayoutTreeController::setOutline(std::shared_ptr<FolderOutline> outline) {
  outline_ = std::move(outline);
  // A tree built before the outline existed is shown now, without another build.
  if (outline_ && snapshot_) apply(snapshot_, shownAccount_);
}

void FolderLayoutTreeController::Search(const QString& text) {
  const QString next = treeSearchText(text);
  // Compared after trimming and case folding, so going from "work" to "Work " starts no build.
  if (next == search_) return;
  search_ = next;
  RefreshDataFolder();
}

void FolderLayoutTreeController::RefreshDataFolder() {
  const SidebarAccount* account = sidebar_.selectedAccount();
  if (!account) return;  // no account: the tree keeps its rows
  const SidebarPrefs& prefs = sidebar_.prefs();
  TreeOptions options;
  options.allAccounts = account->isAll;
  options.showFoldersInAll = prefs.showFoldersInAll;
  options.arrange = prefs.arrange;
  options.search = search_;
  // Each request takes the next number. If 5 is requested while 4 is being built, 4 finishes but
  // is dropped on the main thread; if 4 had not begun, it is never built.
  const std::uint64_t generation = ++*requested_;
  const qint64 id = account->id;
  auto logic = sidebar_.logicPtr();
  auto requested = requested_;
  std::weak_ptr<bool> alive = alive_;
  // The build step may run after the controller is gone, so it works only on the captured copies
  // and merely hands "this" on to the main thread step, which checks the flag before using it.
  queue_->async([this, logic, requested, generation, id, options, alive] {
    // A build that a newer request superseded before it began is not made at all.
    if (requested->load() != generation) return;
    auto built = buildFolderTree(logic->folderTrees(id), options);
    KScheduler::shared().dispatchMain([this, built, requested, generation, id, alive] {
      if (auto a = alive.lock(); !a || !*a) return;
      // Checked a second time because a new request may have come in during the build. Without it
      // an older tree, perhaps of another account, would replace the one just asked for.
      if (requested->load() != generation) {
        ++dropped_;
        return;
      }
      apply(built, id);
    });
  });
}

void FolderLayoutTreeController::waitForBuilds() {
  // The queue is serial, so the empty task runs only after all builds queued before it. Posted
  // events are sent afterwards, once those builds have handed over their results.
  queue_->sync([] {});  // tests and benchmarks only: the app never waits for the strand
  QCoreApplication::sendPostedEvents();
}

void FolderLayoutTreeController::apply(std::shared_ptr<const TreeSnapshot> snapshot, qint64 account) {
  // The snapshot is replaced before the outline is touched, because childCount and child answer
  // from it as soon as the outline asks.
  snapshot_ = std::move(snapshot);
  shownAccount_ = account;
  ++applied_;
  if (!outline_) return;
  QSet<FolderKey> open;
  const QSet<FolderKey>& saved = state_.expandedFor(account);
  open.reserve(saved.size());
  // Saved keys that have no node in this tree are only left out of the set handed to the outline;
  // the stored state keeps them, so a folder filtered out by a search is open again afterwards.
  for (const FolderKey& k : saved)
    if (snapshot_->contains(k)) open.insert(k);
  following_ = true;
  outline_->setExpandedItems(open);  // by key, without notices: nothing is written
  following_ = false;
  // Puts the selection back on the folder the logic holds, since its row may have moved or only
  // now appeared.
  SelectFolder(sidebar_.logic().selectedFolder());
}

const TreeNode* FolderLayoutTreeController::nodeOf(const FolderKey& item) const {
  return snapshot_ ? snapshot_->node(item) : nullptr;
}

qint64 FolderLayoutTreeController::childCount(const FolderKey& item) const {
  if (!snapshot_) return 0;
  // The null key stands for the invisible root, whose children are the top-level nodes.
  if (item.isNull()) return qint64(snapshot_->top.size());
  const TreeNode* n = nodeOf(item);
  return n ? qint64(n->children.size()) : 0;
}

// Needs a snapshot, a key it contains or the null key, and an index below childCount for that key;
// none of this is checked here.
FolderKey FolderLayoutTreeController::child(const FolderKey& item, qint64 index) const {
  if (item.isNull()) return snapshot_->nodes[size_t(snapshot_->top[size_t(index)])].key;
  const TreeNode* n = nodeOf(item);
  return snapshot_->nodes[size_t(n->children[size_t(index)])].key;
}

bool FolderLayoutTreeController::shouldSelect(const FolderKey& item) const {
  const TreeNode* n = nodeOf(item);
  return n && !n->group && n->selectable;
}

bool FolderLayoutTreeController::isGroupNode(const FolderKey& item) const {
  const TreeNode* n = nodeOf(item);
  return n && n->group;
}

// Returns null for a row without a node. The record is one per thread and is overwritten by the
// next call, so a caller that needs two rows at once must copy the first.
const SidebarFolder* FolderLayoutTreeController::folderRecord(qint64 row) const {
  thread_local SidebarFolder record;
  const TreeNode* n = outline_ ? nodeOf(outline_->itemAtRow(row)) : nullptr;
  if (!n) return nullptr;
  record = SidebarFolder{};
  record.key = n->key;
  record.code = n->code;
  record.name = n->name;
  const auto latest = counts_.constFind(n->key);
  // Counts from applyCounts win over those copied at build time: a node built with "3" shows "2"
  // once a batch has said so.
  record.unread = latest != counts_.constEnd() ? latest->unread : n->unread;
  record.count = latest != counts_.constEnd() ? latest->count : n->count;
  // A folder whose move is still pending is reported as hidden, which makes the cell draw its name
  // faintly.
  record.hidden = n->hidden || busy_.contains(n->key);
  record.selectable = n->selectable && !n->group;
  return &record;
}

// Updates counts without rebuilding the tree. Keys that are not in the current snapshot are
// ignored, and only rows named in the batch are asked to show their records again.
void FolderLayoutTreeController::applyCounts(const FolderCountRouter::Batch& batch) {
  if (!snapshot_) return;
  for (auto it = batch.constBegin(); it != batch.constEnd(); ++it)
    if (snapshot_->contains(it.key())) counts_.insert(it.key(), *it);
  if (!outline_) return;
  cellRepaints_ += std::uint64_t(outline_->showRecordsOf([&batch](const FolderKey& key) { return batch.contains(key); }));
}

void FolderLayoutTreeController::itemDidExpand(const FolderKey& item, bool byUser) {
  // Only the user's own action is saved; opening or closing done by the program leaves the stored
  // state alone.
  if (byUser) state_.setExpanded(shownAccount_, item, true);
}

void FolderLayoutTreeController::itemDidCollapse(const FolderKey& item, bool byUser) {
  if (byUser) state_.setExpanded(shownAccount_, item, false);
}

void FolderLayoutTreeController::SelectFolder(const FolderKey& key) {
  if (!outline_ || key.isNull()) return;
  // Nothing to do when this is already the one selected row; with several rows selected, the
  // selection is narrowed to the key.
  if (outline_->itemAtRow(outline_->selectedRow()) == key && outline_->numberOfSelectedRows() == 1) return;
  // While this is set, itemSelected returns at once, so following the logic's choice does not
  // select the same folder in the logic again.
  following_ = true;
  outline_->selectItem(key);
  following_ = false;
}

// Selects the first selectable row and returns it. With an account group in row 0 and its first
// folder in row 1, the result is 1. If no row is selectable, row 0 is passed to the outline, and
// -1 means there are no rows or no outline. The selection is not marked as following, so it can
// reach the logic.
qint64 FolderLayoutTreeController::StartSelection() {
  if (!outline_ || outline_->numberOfRows() == 0) return -1;
  qint64 row = 0;
  for (qint64 r = 0; r < outline_->numberOfRows(); ++r)
    if (shouldSelect(outline_->itemAtRow(r))) {
      row = r;
      break;
    }
  outline_->selectRow(row);
  return row;
}

void FolderLayoutTreeController::focusAndStep(bool down) {
  if (!outline_) return;
  outline_->focus();
  if (down)
    StartSelection();
  else
    outline_->selectNext();
}

// Clears this outline when another table starts a selection. The identity test ignores the notice
// that selectionStarting sent for this outline itself, which would otherwise wipe the user's new
// selection.
void FolderLayoutTreeController::FolderSelectionChanging(const void* table) {
  if (!outline_ || table == outline_->identity()) return;
  following_ = true;
  outline_->deselectAll();
  following_ = false;
}

void FolderLayoutTreeController::selectionStarting() {
  if (outline_) sidebar_.selectionChanging(outline_->identity());
}

void FolderLayoutTreeController::itemSelected(const FolderKey& item) {
  if (following_) return;
  if (item.isNull() || item.group) return;
  sidebar_.logic().selectFolder(item);
}

// ---- drags and drops

QString FolderLayoutTreeController::foldersType() { return KPasteboard::customType(QStringLiteral("folds")); }

QByteArray FolderLayoutTreeController::encodeFolder(const FolderKey& f) {
  // Row and account ids travel as JSON doubles, which hold whole numbers exactly up to 2^53.
  const QJsonObject o{{"rowid", double(f.folder)}, {"accid", double(f.account)}, {"group", f.group}};
  return KDragTrust::seal(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<FolderKey> FolderLayoutTreeController::draggedFolder(const KDraggingInfo& info) const {
  const std::optional<QByteArray> payload = KDragTrust::openOwnPayload(info, foldersType());
  if (!payload || !snapshot_) return std::nullopt;
  const QJsonObject o = QJsonDocument::fromJson(*payload).object();
  const QJsonValue row = o.value("rowid"), account = o.value("accid");
  // A missing or non-numeric id would otherwise turn into 0 and form a key that nobody dragged.
  if (!row.isDouble() || !account.isDouble()) return std::nullopt;
  const FolderKey key{qint64(account.toDouble()), qint64(row.toDouble()), o.value("group").toBool(false)};
  // Resolved in the tree as it stands: a folder gone since the drag began is no folder.
  if (!snapshot_->contains(key)) return std::nullopt;
  return key;
}

bool FolderLayoutTreeController::writeItems(const QList<FolderKey>& items, KPasteboard& pasteboard) {
  if (items.size() != 1 || !snapshot_) return false;
  const FolderKey key = items.front();
  // A folder with a pending move cannot be dragged again until the answer has come.
  if (!canDragFolder(*snapshot_, key) || busy_.contains(key)) return false;
  pasteboard.setData(encodeFolder(key), foldersType());
  return true;
}

Qt::DropAction FolderLayoutTreeController::validateDrop(const KDraggingInfo& info, const FolderDropProposal& proposal) {
  if (!snapshot_ || !info.data) return Qt::IgnoreAction;
  const FolderKey target = proposal.item;
  const TreeNode* node = proposal.item.isNull() ? nullptr : snapshot_->node(target);
  // A child index of -1 means the drop is on the item itself; other values name a place among its
  // children, which only folder drags can use.
  const bool onFolder = node && !node->group && node->selectable && proposal.childIndex == -1;
  // The first kind the drag offers decides, in the order messages, folders, files. acceptDrop
  // tests them in the same order, so both agree on a drag that carries several kinds.
  if (SidebarDrop::offersMessages(info)) {
    if (!onFolder || !SidebarDrop::decodeMessages(info)) return Qt::IgnoreAction;
    return info.isCopyRequested() ? Qt::CopyAction : Qt::MoveAction;
  }
  if (info.data->hasFormat(foldersType())) {
    // While searching the rows are matches, not the folders' order: nothing to re-order by.
    if (isSearching()) return Qt::IgnoreAction;
    const std::optional<FolderKey> dragged = draggedFolder(info);
    if (!dragged || busy_.contains(*dragged)) return Qt::IgnoreAction;
    const FolderDropPlan plan = planFolderDrop(*snapshot_, *dragged, target, proposal.childIndex, sidebar_.prefs().arrange);
    return plan.ok() ? Qt::MoveAction : Qt::IgnoreAction;
  }
  if (info.data->hasUrls()) {
    if (!onFolder || node->code >= 50 || !SidebarDrop::validFiles(sidebar_.logic(), target, info)) return Qt::IgnoreAction;
    return Qt::CopyAction;
  }
  return Qt::IgnoreAction;
}

bool FolderLayoutTreeController::acceptDrop(const KDraggingInfo& info, const FolderDropProposal& proposal) {
  // Validated again at the release, because the tree or the pending moves may have changed since
  // the last hover. The folder branch below relies on this for its snapshot and its dragged key.
  if (validateDrop(info, proposal) == Qt::IgnoreAction) return false;
  const FolderKey target = proposal.item;
  if (SidebarDrop::offersMessages(info)) {
    const std::optional<QList<DraggedMessage>> messages = SidebarDrop::decodeMessages(info);
    if (messages && !messages->isEmpty()) sidebar_.logic().moveMessagesToFolder(*messages, target, info.isCopyRequested());
    return true;
  }
  if (info.data->hasFormat(foldersType())) {
    const std::optional<FolderKey> dragged = draggedFolder(info);
    const FolderDropPlan plan = planFolderDrop(*snapshot_, *dragged, target, proposal.childIndex, sidebar_.prefs().arrange);
    if (!plan.ok()) return false;
    // The server's answer never holds the main thread: the row waits faint until it comes.
    busy_.insert(plan.folder);
    repaintRow(plan.folder);
    std::weak_ptr<bool> alive = alive_;
    const FolderKey folder = plan.folder;
    // The callback captures its own copy of the key, as the plan ends with this method while the
    // answer may come much later.
    sidebar_.logic().moveFolder(FolderMove{plan.folder, plan.newPath, plan.order}, [this, alive, folder](const QString& error) {
      if (auto a = alive.lock(); !a || !*a) return;
      // Success and failure both release the folder and rebuild the tree, so after an error the
      // row returns to normal and the user sees the notice.
      busy_.remove(folder);
      repaintRow(folder);
      if (!error.isEmpty()) sidebar_.logic().showNotice(QObject::tr("The folder was not moved"), error);
      RefreshDataFolder();
    });
    return true;
  }
  // Messages and folders have returned by now, so a drop that passed validation can only be files.
  SidebarDrop::importDropped(sidebar_.logicPtr(), target, info, sidebar_.importDoneHandler());
  return true;
}

void FolderLayoutTreeController::repaintRow(const FolderKey& folder) {
  // Whether its row is on screen matters to no one here.
  if (outline_) (void)outline_->showRecordsOf([&folder](const FolderKey& key) { return key == folder; });
}

}  // namespace skylark
