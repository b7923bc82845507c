// An account's folder submenus for a message selection: Move To, Copy To, Remove From, Transfer to
// Account, Clone to Account and Labels. Each item is made at once, its submenu only when it is
// about to show, so a menu over ten accounts of 500 folders opens without building 10,000 items.
#pragma once

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

namespace skylark {

class AccountModel;
class FolderModel;
class KActionTarget;
class KMenu;
class KMenuItem;
class LightModel;
class MainMenuPorts;

class AccountFolderMenus {
 public:
  // The actions of the folder items; the represented object is the folder.
  static inline const QByteArray kMoveAction = "MoveToFolder:", kCopyAction = "CopyToFolder:",
                                 kRemoveAction = "RemoveFromFolder:", kTransferAction = "TransferToFolder:",
                                 kCloneAction = "CloneToFolder:", kLabelAction = "LabelFolder:";

  AccountFolderMenus(const MainMenuPorts& ports, std::shared_ptr<KActionTarget> target,
                     std::function<void(KMenu&)> prepare);

  using Messages = QList<std::shared_ptr<LightModel>>;
  using Account = std::shared_ptr<AccountModel>;
  // Disabled, without a submenu, while the selected folder is All Mail (code 6).
  KMenuItem* SubMoveFoldersForMessages(const Account& account, const Messages& messages) const;
  KMenuItem* SubCopyFoldersForMessages(const Account& account, const Messages& messages) const;
  KMenuItem* SubDeleteForMessages(const Account& account, const Messages& messages) const;
  // The other accounts, each with its folders as a submenu of its own.
  KMenuItem* SubTransferFoldersForMessages(const Account& account, const Messages& messages) const;
  KMenuItem* SubCloneFoldersForMessages(const Account& account, const Messages& messages) const;
  KMenuItem* SubLabelFoldersForMessages(const Account& account, const Messages& messages) const;

  // Fills the submenu by `fill` the first time it is about to show.
  static void fillLazily(KMenu* submenu, std::function<void(KMenu&)> fill);

 private:
  KMenuItem* folderList(const QString& title, const Account& account, const QByteArray& action) const;
  KMenuItem* otherAccounts(const QString& title, const Account& account, const QByteArray& action) const;
  void addFolders(KMenu& menu, const Account& account, const QByteArray& action) const;
  KMenu* newSubmenu(const QString& title) const;

  const MainMenuPorts& ports_;  // outlives every menu
  std::weak_ptr<KActionTarget> target_;
  std::function<void(KMenu&)> prepare_;
};

}  // namespace skylark
