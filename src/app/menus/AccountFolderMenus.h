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
  // The actions of the folder items; the represented object is a FolderTarget (the folder and the
  // messages the menu was built for).
  static inline const QByteArray kMoveAction = "MoveToFolder:", kCopyAction = "CopyToFolder:",
                                 kRemoveAction = "RemoveFromFolder:", kTransferAction = "TransferToFolder:",
                                 kCloneAction = "CloneToFolder:", kLabelAction = "LabelFolder:",
                                 kGoToAction = "GoToFolder:";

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
  // Checked where every message lies in the label, mixed where some do (one pass over the
  // messages' folders when the submenu opens).
  KMenuItem* SubLabelFoldersForMessages(const Account& account, const Messages& messages) const;
  // "Archive": takes the messages out of the Inbox; disabled as soon as one is not there.
  KMenuItem* ArchiveForMessages(const Account& account, const Messages& messages) const;
  // The item that stands for the account in the rules editor's account pop-ups: its address, its
  // 16-point picture (tinted black for All Accounts), the account as represented object.
  static KMenuItem* AccountMenuItem(const Account& account);
  // The account's folders to go to (no messages).
  KMenu* SubLabelMenuGo(const Account& account) const;
  // The go-to menu "GoToLabel" of the selected account: its folders; for All Accounts one item
  // per listed account (tag 100, its address and 14-point picture, a separator before all but the
  // first) with that account's folders as its submenu.
  KMenu* GoToLabelMenu(const Account& selected, const QList<Account>& listed) const;

  // The families of folder lists, each with its own order, skips and states.
  enum class Family { Clone, Transfer, Move, Labels, GoTo, Copy, Remove };
  // The items of one account's folder list for the messages, in the family's order.
  void addFolders(KMenu& menu, const Account& account, Family family, const Messages& messages) const;
  // Standard folders in their fixed order, then plain folders by name.
  static QList<std::shared_ptr<FolderModel>> standardFirst(const QList<std::shared_ptr<FolderModel>>& folders);
  // The standard folders first, then the plain ones as the sidebar's tree nests them, each with
  // its depth in that tree.
  QList<std::pair<std::shared_ptr<FolderModel>, qint64>> sidebarOrder(const std::shared_ptr<AccountModel>& account,
                                                                      const QList<std::shared_ptr<FolderModel>>& all) const;

  // Fills the submenu by `fill` the first time it is about to show.
  static void fillLazily(KMenu* submenu, std::function<void(KMenu&)> fill);

 private:
  KMenuItem* folderList(const QString& title, const Account& account, Family family, const Messages& messages) const;
  KMenuItem* everyAccount(const QString& title, Family family, const Messages& messages) const;
  KMenu* newSubmenu(const QString& title) const;

  const MainMenuPorts& ports_;  // outlives every menu
  std::weak_ptr<KActionTarget> target_;
  std::function<void(KMenu&)> prepare_;
};

}  // namespace skylark
