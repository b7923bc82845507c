// The folder submenus, filled on demand.
#include "app/menus/AccountFolderMenus.h"

#include "accounts/AccountModel.h"
#include "app/menus/MainMenuPorts.h"
#include "model/FolderModel.h"
#include "platform/ui/KDisplayName.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KResponder.h"

#include <QCoreApplication>

namespace skylark {

namespace {

QString tr(const char* english) { return QCoreApplication::translate("MainMenu", english); }

}  // namespace

AccountFolderMenus::AccountFolderMenus(const MainMenuPorts& ports, std::shared_ptr<KActionTarget> target,
                                       std::function<void(KMenu&)> prepare)
    : ports_(ports), target_(target), prepare_(std::move(prepare)) {}

void AccountFolderMenus::fillLazily(KMenu* submenu, std::function<void(KMenu&)> fill) {
  QObject::connect(
      submenu, &QMenu::aboutToShow, submenu,
      [submenu, fill = std::move(fill)] {
        fill(*submenu);
        submenu->update();  // the kit validated the empty menu just before
      },
      Qt::SingleShotConnection);
}

// Parentless: a menu's item owns no menu, so each item takes its submenu with it when it goes.
KMenu* AccountFolderMenus::newSubmenu(const QString& title) const {
  auto* menu = new KMenu(title);
  menu->setAutoenablesItems(true);
  menu->setScrollable(true);  // an account's hundreds of folders in one column
  if (prepare_) prepare_(*menu);
  return menu;
}

void AccountFolderMenus::addFolders(KMenu& menu, const Account& account, const QByteArray& action) const {
  const auto target = target_.lock();
  for (const std::shared_ptr<FolderModel>& folder : ports_.foldersOf(account)) {
    if (!folder) continue;
    auto* item = new KMenuItem(displayName(folder->cleanedName()), &menu);
    item->setAction(action);
    if (target) item->setTarget(target);
    item->setRepresentedObject(folder);
    menu.addItem(item);
  }
}

KMenuItem* AccountFolderMenus::folderList(const QString& title, const Account& account, const QByteArray& action) const {
  auto* item = new KMenuItem(title);
  KMenu* sub = newSubmenu(title);
  item->setSubmenu(sub);
  QObject::connect(item, &QObject::destroyed, sub, &QObject::deleteLater);
  // A copy: the builders usually go before the menu shows.
  fillLazily(sub, [menus = *this, account, action](KMenu& m) { menus.addFolders(m, account, action); });
  return item;
}

KMenuItem* AccountFolderMenus::otherAccounts(const QString& title, const Account& account, const QByteArray& action) const {
  auto* item = new KMenuItem(title);
  KMenu* sub = newSubmenu(title);
  item->setSubmenu(sub);
  QObject::connect(item, &QObject::destroyed, sub, &QObject::deleteLater);
  fillLazily(sub, [menus = *this, account, action](KMenu& m) {
    for (const Account& other : menus.ports_.realAccounts()) {
      if (!other || other == account) continue;
      auto* accountItem = new KMenuItem(displayName(other->userName()), &m);
      KMenu* folders = menus.newSubmenu(accountItem->title());
      accountItem->setSubmenu(folders);
      QObject::connect(accountItem, &QObject::destroyed, folders, &QObject::deleteLater);
      fillLazily(folders, [menus, other, action](KMenu& f) { menus.addFolders(f, other, action); });
      m.addItem(accountItem);
    }
  });
  return item;
}

KMenuItem* AccountFolderMenus::SubMoveFoldersForMessages(const Account& account, const Messages&) const {
  if (ports_.selectedFolderCode() == 6) {
    auto* item = new KMenuItem(tr("Move To"));
    item->setEnabled(false);
    return item;
  }
  return folderList(tr("Move To"), account, kMoveAction);
}

KMenuItem* AccountFolderMenus::SubCopyFoldersForMessages(const Account& account, const Messages&) const {
  return folderList(tr("Copy To"), account, kCopyAction);
}

KMenuItem* AccountFolderMenus::SubDeleteForMessages(const Account& account, const Messages&) const {
  return folderList(tr("Remove From"), account, kRemoveAction);
}

KMenuItem* AccountFolderMenus::SubTransferFoldersForMessages(const Account& account, const Messages&) const {
  return otherAccounts(tr("Transfer to Account"), account, kTransferAction);
}

KMenuItem* AccountFolderMenus::SubCloneFoldersForMessages(const Account& account, const Messages&) const {
  return otherAccounts(tr("Clone to Account"), account, kCloneAction);
}

KMenuItem* AccountFolderMenus::SubLabelFoldersForMessages(const Account& account, const Messages&) const {
  return folderList(tr("Labels"), account, kLabelAction);
}

}  // namespace skylark
