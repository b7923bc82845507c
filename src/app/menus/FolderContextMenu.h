// The context menu of a folder row of the sidebar, made anew for the clicked folder each time:
// create, create inside, rename, hide or reveal, synchronise everything, mark all read, delete.
// The sidebar asks for it through the builder the composition root hands it; the items' actions
// come back here and go to the folder commands.
#pragma once

#include "model/FolderModel.h"
#include "platform/ui/KResponder.h"

#include <QByteArray>
#include <QList>
#include <QPoint>

#include <memory>

class QWidget;

namespace skylark {

class AccountModel;
class KMenu;
class KMenuItem;
class MenuCommandPorts;

class FolderContextMenu : public KActionTarget, public std::enable_shared_from_this<FolderContextMenu> {
 public:
  struct Ports {
    std::function<bool()> isAllInbox;
    // Enabled accounts without the aggregate, local ones included.
    std::function<QList<std::shared_ptr<AccountModel>>()> realAccountsWithLocal;
  };
  FolderContextMenu(Ports ports, std::shared_ptr<MenuCommandPorts> commands);

  // Empty for no folder or a group row; the caller owns the menu.
  KMenu* FolderMenu(const FolderPtr& folder);
  // Shows the folder's menu at `point` of `at` (the sidebar's row); the menu goes once it closes.
  // Nothing for no folder or a group row.
  void popUp(const FolderPtr& folder, QWidget* at, QPoint point);
  // The items in order; empty for a group row.
  QList<KMenuItem*> CrudFolder(const FolderPtr& folder);
  // One item per account (the represented object), with its 16-point picture; for "New Folder…"
  // while All Accounts is selected, in the folder menu and in the main menu.
  static KMenu* accountsSubmenu(const QList<std::shared_ptr<AccountModel>>& accounts, std::shared_ptr<KActionTarget> target);

  static inline const QByteArray kCreate = "CreateFolderMenu:", kCreateIn = "CreateFolderMenuAcc:",
                                 kCreateSub = "CreateSubFolderMenu:", kRename = "EditFolderMenu:", kHide = "HideFolderMenu:",
                                 kSync = "FullSynch:", kMarkAll = "MarkAllFolderMenu:", kDelete = "DeleteFolderMenu:";

  // KActionTarget
  bool respondsToAction(const QByteArray& selector) const override;
  void performAction(const QByteArray& selector, QObject* sender) override;
  // An item without an action (and without a submenu), such as "Syncing ", shows disabled.
  bool validateMenuItem(const KMenuItem& item) override;

 private:
  bool fullSynching(const FolderPtr& folder) const;
  KMenuItem* item(const QString& title, const QByteArray& action, const FolderPtr& folder);

  Ports ports_;
  std::shared_ptr<MenuCommandPorts> commands_;
};

}  // namespace skylark
