// The window bar's ports over the application controller: the selected folder's title, the
// account registry for the picker, Refresh to the mail refresh, Archive, Trash and the spam mark
// to the message operations (undoable), the quick reply to the conversation view, the quick
// filters and search scopes to the message list. The composer is not built yet: New Message,
// Reply, Reply All and Forward say what they wait for. The search field runs the list's global
// search; its suggestions come from the address completion and the accounts' folders.
#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "ui/main/BarPorts.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace skylark {

class AppLogic;
class BarView;
class FolderModel;

class AppBarPorts final : public BarPorts {
 public:
  AppBarPorts(std::weak_ptr<AppLogic> logic, std::function<void(const QString&)> notAvailable);
  ~AppBarPorts() override;

  // The bar follows the selected folder from now on.
  void attach(BarView* bar);

  std::optional<BarFolderTitle> folderTitle() const override;
  bool isSelectedFolder(const std::shared_ptr<void>& object) const override;
  Messages listSelection() const override;
  Messages focusedSelection() const override;
  // Archive as the menus' Archive decides (some message can leave the folder shown for its
  // account's archive); Trash for any selection; spam while no message is in Spam, else not spam.
  bool canArchive(const Messages& messages) const override;
  bool canTrash(const Messages& messages) const override { return !messages.isEmpty(); }
  bool canSpam(const Messages& messages) const override;
  bool canRun(BarCommand command) const override;
  void run(BarCommand command) override;
  void markMessages(const Messages& messages, int code) override;
  void notAvailable(const QString& what) override;
  bool hasMessageList() const override;
  bool isFiltering() const override;
  QuickFilterState quickFilters() const override;
  void setQuickFilter(qint64 tag, qint64 value) override;
  SearchScopes searchScopes() const override;
  void globalSearch(const QList<std::shared_ptr<SearchModel>>& content) override;
  // People from the completion index, folders of the selected account (each account's for All
  // Accounts).
  SearchSuggestionSources suggestionSources() override;
  void cancelGlobalSearch() override;
  void enterGlobalSearch() override;
  void focusFolders(bool down) override;
  void focusMessageList() override;
  QList<AccountsMenuEntry> accounts() const override;
  std::optional<BarAccount> selectedAccount() const override;
  void selectAccount(const std::any& account) override;

 private:
  std::weak_ptr<AppLogic> logic_;
  std::function<void(const QString&)> notAvailable_;
  QPointer<BarView> bar_;
  NotificationCenter::Token selection_;
  std::weak_ptr<FolderModel> beforeSearch_;  // the folder a search started from
};

}  // namespace skylark
