// The window bar's ports over the application controller: the selected folder's title, the
// account registry for the picker, Refresh to the mail refresh. What the bar asks of the message
// list, the operations and the composer is not built yet: those commands say they are not
// available yet, and without a list the selection is empty and the filter buttons are off.
#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "ui/main/BarPorts.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace skylark {

class AppLogic;
class BarView;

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
  // The selection's capability tests come with the message menus; until then every message may
  // be archived, trashed and marked.
  bool canArchive(const Messages& messages) const override { return !messages.isEmpty(); }
  bool canTrash(const Messages& messages) const override { return !messages.isEmpty(); }
  bool canSpam(const Messages&) const override { return true; }
  bool canRun(BarCommand command) const override { return command == BarCommand::Refresh; }
  void run(BarCommand command) override;
  void markMessages(const Messages& messages, int code) override;
  void notAvailable(const QString& what) override;
  bool hasMessageList() const override;
  bool isFiltering() const override { return false; }
  QuickFilterState quickFilters() const override;
  void setQuickFilter(qint64 tag, qint64 value) override;
  // The list's search scopes come with the list's search; until then none is on.
  SearchScopes searchScopes() const override { return {}; }
  QList<AccountsMenuEntry> accounts() const override;
  std::optional<BarAccount> selectedAccount() const override;
  void selectAccount(const std::any& account) override;

 private:
  std::weak_ptr<AppLogic> logic_;
  std::function<void(const QString&)> notAvailable_;
  QPointer<BarView> bar_;
  NotificationCenter::Token selection_;
};

}  // namespace skylark
