// The sidebar's hub: it holds the records the tables show (accounts, settings, outbox counts),
// the flat tables' controllers, the count router, and the one-selection rule among the sidebar's
// tables. The application side tells it what changed; it reloads the tables, keeps the user's
// selected folder (the first folder is chosen only when the account changed or the folder is no
// longer shown), and lays the column out again. Main thread, except folderCountsChanged.
#pragma once

#include <QDateTime>
#include <QList>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/sidebar/FolderCountRouter.h"
#include "ui/sidebar/SidebarLogic.h"
#include "ui/sidebar/SidebarRecords.h"

class QWidget;

namespace skylark {

// The column's three folder sections, top to bottom.
enum class SidebarSection { standard, tree, lower };

class AccountLeftFolderLayoutController;
class DownFolderLayoutController;
class FolderLayoutTreeController;
class StandardFolderLayoutController;

class Sidebar {
 public:
  static constexpr int kFrameMs = 16;

  explicit Sidebar(std::shared_ptr<SidebarLogic> logic);
  ~Sidebar();

  SidebarLogic& logic() const { return *logic_; }
  std::shared_ptr<SidebarLogic> logicPtr() const { return logic_; }
  FolderCountRouter& counts() { return router_; }

  const std::shared_ptr<StandardFolderLayoutController>& standardFolderLayoutControllerx() const { return standard_; }
  const std::shared_ptr<DownFolderLayoutController>& downFolderLayoutControllerx() const { return down_; }
  const std::shared_ptr<AccountLeftFolderLayoutController>& accountLeftFolderLayoutControllerx() const { return accountList_; }
  const std::shared_ptr<FolderLayoutTreeController>& folderLayoutTreeControllerx() const { return tree_; }

  // ---- the records of the moment
  const SidebarPrefs& prefs() const { return prefs_; }
  const QList<SidebarAccount>& accounts() const { return accounts_; }
  const SidebarAccount* account(qint64 id) const;
  const SidebarAccount* selectedAccount() const { return account(selectedAccountId_); }
  // From the cache the outbox notifications refresh; never a call into the outgoing store.
  qint64 sendingCount(qint64 accountId) const;
  QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }
  QDate today() const { return now().date(); }
  void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
  // The folder menu (built with the menus): a right-click or a second click on a folder of the
  // tree asks for it at a point of the widget clicked. Answers whether anyone showed one.
  // An up or down arrow left a section at its first or last row: the focus goes to the next
  // section (down: standard, tree, lower, standard; up: the reverse), which selects the row after
  // its selection (its first row when it has none); the tree, entered downwards, its first
  // selectable row.
  void arrowLeftSection(SidebarSection from, bool down);
  using FolderMenuHandler = std::function<void(const FolderKey&, QWidget*, QPoint)>;
  void setFolderMenuHandler(FolderMenuHandler handler) { folderMenu_ = std::move(handler); }
  bool openFolderMenu(const FolderKey& folder, QWidget* at, QPoint point) const {
    if (!folderMenu_) return false;
    folderMenu_(folder, at, point);
    return true;
  }

  // ---- what changed (from the application side)
  void selectedFolderChanged(const FolderKey& folder);
  // Another account was selected: every table reloads and its first folder becomes selected.
  void selectedAccountChanged();
  // Accounts came, went or changed (names, pictures, colours, errors): the records are read
  // again at the next frame, once however many notices came, and the account bar rebuilt.
  void accountsChanged();
  // Some account's folder list changed: the tables reload, the selection stays.
  void foldersUpdated();
  // A display setting changed: settings read again, tables reloaded, the column laid out again.
  void layoutChanged();
  // The outbox changed: the Sending counts are read again and the Sending rows repainted.
  void sendingChanged();
  // Any thread: new count texts of a folder (coalesced per frame by the router).
  void folderCountsChanged(const FolderKey& folder, const QString& unread, const QString& count);
  // Runs what accountsChanged scheduled now (tests, benchmarks).
  void flushAccounts();

  // ---- among the sidebar's views
  // A table (or the folder tree) started a mouse selection: every other one lets go of its own.
  void selectionChanging(const void* table);
  std::uint64_t addSelectionChangingListener(std::function<void(const void*)> listener);
  // The folder tree answers for its own rows when the selection rule asks what is shown.
  std::uint64_t addShownTest(std::function<bool(const FolderKey&)> test);
  void removeListener(std::uint64_t id);
  bool isShown(const FolderKey& folder) const;
  // The sections' heights may have changed ("tablesLayout").
  void tablesLayout();
  std::uint64_t addLayoutListener(std::function<void()> listener);
  // The account bar rebuilds on this (after the records were read again).
  std::uint64_t addAccountsListener(std::function<void()> listener);
  std::uint64_t accountRebuilds() const { return accountRebuilds_; }
  // Where imports report their end (the notice has been shown by then); tests wait on it.
  void setImportDone(std::function<void(const QStringList&)> done) { importDone_ = std::move(done); }
  std::function<void(const QStringList&)> importDoneHandler() const { return importDone_; }

  // Reloads every table; with `accountChanged` the first folder is selected.
  void reloadAll(bool accountChanged);

 private:
  void readAccounts();
  void readSending();
  template <class F>
  std::uint64_t addTo(std::vector<std::pair<std::uint64_t, F>>& list, F f) {
    list.emplace_back(nextId_, std::move(f));
    return nextId_++;
  }

  std::shared_ptr<SidebarLogic> logic_;
  FolderCountRouter router_;
  std::shared_ptr<StandardFolderLayoutController> standard_;
  std::shared_ptr<DownFolderLayoutController> down_;
  std::shared_ptr<AccountLeftFolderLayoutController> accountList_;
  std::shared_ptr<FolderLayoutTreeController> tree_;

  SidebarPrefs prefs_;
  QList<SidebarAccount> accounts_;
  qint64 selectedAccountId_ = 0;
  QHash<qint64, qint64> sending_;
  std::function<QDateTime()> clock_;
  FolderMenuHandler folderMenu_;
  std::function<void(const QStringList&)> importDone_;

  std::vector<std::pair<std::uint64_t, std::function<void(const void*)>>> selectionListeners_;
  std::vector<std::pair<std::uint64_t, std::function<bool(const FolderKey&)>>> shownTests_;
  // The folder the last reload selected by itself, not the user.
  FolderKey autoSelected_;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> layoutListeners_, accountsListeners_;
  std::uint64_t nextId_ = 1;
  std::uint64_t routerListener_ = 0;
  bool accountsPending_ = false;
  std::uint64_t accountRebuilds_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
