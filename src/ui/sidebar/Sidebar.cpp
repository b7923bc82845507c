/*
 * Keeps the folder sections in step with the accounts, settings and selection held by
 * SidebarLogic. A change notice first refreshes the copies kept here, then reloads the four
 * controllers, settles which folder is selected and runs the layout listeners, which read those
 * copies. A selected folder is spread to the controllers by selectedFolderChanged. Count changes
 * skip the reload and reach the controllers in batches through the router.
 */
#include "ui/sidebar/Sidebar.h"

#include <chrono>

#include "core/KScheduler.h"
#include "ui/sidebar/FolderControllers.h"
#include "ui/sidebar/FolderLists.h"
#include "ui/sidebar/FolderTreeController.h"

namespace skylark {

// The controllers receive this object while it is still being built, before the body reads
// settings and accounts, so their constructors must not rely on those. The tree's initializer uses
// logic_, which must therefore be declared ahead of tree_.
Sidebar::Sidebar(std::shared_ptr<SidebarLogic> logic)
    : logic_(std::move(logic)),
      standard_(std::make_shared<StandardFolderLayoutController>(*this)),
      down_(std::make_shared<DownFolderLayoutController>(*this)),
      accountList_(std::make_shared<AccountLeftFolderLayoutController>(*this)),
      tree_(std::make_shared<FolderLayoutTreeController>(*this, logic_->expandedStatePath())) {
  prefs_ = logic_->prefs();
  readAccounts();
  readSending();
  routerListener_ = router_.addListener([this](const FolderCountRouter::Batch& batch) {
    standard_->applyCounts(batch);
    down_->applyCounts(batch);
    accountList_->applyCounts(batch);
    tree_->applyCounts(batch);
  });
  down_->scheduleMidnightReload();
}

// A timer set by accountsChanged may still fire after this; it checks the flag before touching the
// sidebar.
Sidebar::~Sidebar() { *alive_ = false; }

// The pointer leads into accounts_ and holds only until readAccounts replaces the list. Id 0
// stands for no account.
const SidebarAccount* Sidebar::account(qint64 id) const {
  if (id == 0) return nullptr;
  for (const SidebarAccount& a : accounts_)
    if (a.id == id) return &a;
  return nullptr;
}

qint64 Sidebar::sendingCount(qint64 accountId) const { return sending_.value(accountId, 0); }

void Sidebar::readAccounts() {
  accounts_ = logic_->accounts();
  selectedAccountId_ = logic_->selectedAccountId();
}

// Goes through accounts_, so readAccounts must run first. Clearing drops the counts of accounts
// that are gone.
void Sidebar::readSending() {
  sending_.clear();
  for (const SidebarAccount& a : accounts_) sending_.insert(a.id, logic_->sendingCount(a.id));
}

// The tests run on the live list, not on a copy, so a test must not add or remove entries.
bool Sidebar::isShown(const FolderKey& folder) const {
  if (standard_->RowForFolder(folder) >= 0 || down_->RowForFolder(folder) >= 0 || tree_->shows(folder)) return true;
  for (const auto& [id, test] : shownTests_)
    if (test(folder)) return true;
  return false;
}

void Sidebar::reloadAll(bool accountChanged) {
  standard_->RefreshDataFolder();
  down_->RefreshDataFolder();
  accountList_->RefreshDataFolder();
  // This only queues a build, so isShown below still judges the tree by the snapshot already in
  // place.
  tree_->RefreshDataFolder();
  const FolderKey selected = logic_->selectedFolder();
  QList<SidebarFolder> choices = standard_->GetArray();
  // The lower section offers choices only when the standard one has no rows.
  if (choices.isEmpty()) choices = down_->GetArray();
  // A folder the sidebar picked itself (a new account's first listing may hold only its virtual
  // folders) gives way to the first choice once the account's folders arrive; a folder the user
  // picked stays.
  const bool picked = !selected.isNull() && selected == autoSelected_;
  const FolderKey next = folderToSelectAfterReload(accountChanged || picked, selected, isShown(selected), choices);
  if (!next.isNull()) autoSelected_ = next;
  // A null `next` leaves the selection alone, and an unchanged one is not selected again.
  // autoSelected_ is set before the call, so it is already right if selecting leads to another
  // reload.
  if (!next.isNull() && next != selected) logic_->selectFolder(next);
  // Comes last because the column is sized from the row counts refreshed above.
  tablesLayout();
}

void Sidebar::selectedFolderChanged(const FolderKey& folder) {
  standard_->SelectFolder(folder);
  down_->SelectFolder(folder);
  accountList_->SelectFolder(folder);
  tree_->SelectFolder(folder);
}

void Sidebar::selectedAccountChanged() {
  readAccounts();
  readSending();
  reloadAll(true);
  // The loop runs over a copy, so a listener may add or remove listeners while it is called.
  for (const auto& [id, l] : std::vector(accountsListeners_)) l();
}

// Joins a burst of notices into one rebuild: the first starts the timer, and later ones return
// until flushAccounts clears the flag.
void Sidebar::accountsChanged() {
  if (accountsPending_) return;
  accountsPending_ = true;
  std::weak_ptr<bool> alive = alive_;
  KScheduler::shared().after(std::chrono::milliseconds(kFrameMs), KScheduler::mainQueue(), [this, alive] {
    if (auto a = alive.lock(); a && *a) flushAccounts();
  });
}

// Can also be called ahead of the timer, which then finds nothing pending and does nothing.
void Sidebar::flushAccounts() {
  if (!accountsPending_) return;
  accountsPending_ = false;
  const qint64 before = selectedAccountId_;
  readAccounts();
  readSending();
  ++accountRebuilds_;
  reloadAll(before != selectedAccountId_);
  for (const auto& [id, l] : std::vector(accountsListeners_)) l();
}

void Sidebar::arrowLeftSection(SidebarSection from, bool down) {
  const int i = from == SidebarSection::standard ? 0 : from == SidebarSection::tree ? 1 : 2;
  // Adding 2 modulo 3 is one step back, so the sections form a ring: up from the standard section
  // (0) gives 2, the lower one, and down from the lower section gives 3 % 3 = 0.
  const int next = (i + (down ? 1 : 2)) % 3;
  // A section not built: the key has no effect at that end.
  if (next == 1) {
    tree_->focusAndStep(down);
    return;
  }
  if (FolderTable* target = next == 0 ? standard_->table() : down_->table()) target->focusAndSelectNext();
}

void Sidebar::foldersUpdated() {
  readAccounts();
  reloadAll(false);
  // The account records changed with their folders: the bar's badges are read again.
  for (const auto& [id, l] : std::vector(accountsListeners_)) l();
}

void Sidebar::layoutChanged() {
  // The settings are read before the reload, whose layout listeners size the column by them.
  prefs_ = logic_->prefs();
  accountList_->ResetTooltips();
  readAccounts();
  reloadAll(false);
  for (const auto& [id, l] : std::vector(accountsListeners_)) l();
}

void Sidebar::sendingChanged() {
  readSending();
  // Only the sending rows are repainted; the rows themselves stay, so no reload is needed. The
  // counts are fresh even when no table is attached.
  if (FolderTable* table = down_->table()) {
    const auto& rows = down_->GetArray();
    for (qint64 row = 0; row < rows.size(); ++row)
      if (rows[row].code == folder_code::kSending) table->repaintRow(row);
  }
}

void Sidebar::folderCountsChanged(const FolderKey& folder, const QString& unread, const QString& count) {
  router_.post(folder, unread, count);
}

void Sidebar::selectionChanging(const void* table) {
  standard_->FolderSelectionChanging(table);
  down_->FolderSelectionChanging(table);
  accountList_->FolderSelectionChanging(table);
  tree_->FolderSelectionChanging(table);
  for (const auto& [id, l] : std::vector(selectionListeners_)) l(table);
}

std::uint64_t Sidebar::addSelectionChangingListener(std::function<void(const void*)> listener) {
  return addTo(selectionListeners_, std::move(listener));
}

std::uint64_t Sidebar::addShownTest(std::function<bool(const FolderKey&)> test) { return addTo(shownTests_, std::move(test)); }

std::uint64_t Sidebar::addLayoutListener(std::function<void()> listener) { return addTo(layoutListeners_, std::move(listener)); }

std::uint64_t Sidebar::addAccountsListener(std::function<void()> listener) { return addTo(accountsListeners_, std::move(listener)); }

void Sidebar::removeListener(std::uint64_t id) {
  // The id is dropped from all four lists, so ids must not repeat across them; an unknown id
  // removes nothing.
  auto drop = [id](auto& list) { std::erase_if(list, [id](const auto& e) { return e.first == id; }); };
  drop(selectionListeners_);
  drop(shownTests_);
  drop(layoutListeners_);
  drop(accountsListeners_);
}

void Sidebar::tablesLayout() {
  for (const auto& [id, l] : std::vector(layoutListeners_)) l();
}

}  // namespace skylark
