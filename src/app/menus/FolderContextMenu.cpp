// The folder menu by folder kind, and its actions.
#include "app/menus/FolderContextMenu.h"

#include "accounts/AccountModel.h"
#include "accounts/SLQueue.h"
#include "app/menus/MenuCommandPorts.h"
#include "model/ModelServices.h"
#include "platform/ui/KDisplayName.h"
#include "platform/ui/KMenu.h"

#include <QCoreApplication>
#include <QWidget>

namespace skylark {

namespace {

QString tr(const char* english) { return QCoreApplication::translate("MainMenu", english); }

}  // namespace

// The commands must not be null, since fullSynching and performAction use them unchecked. The
// object itself must be owned by a shared_ptr, because building an item calls shared_from_this().
FolderContextMenu::FolderContextMenu(Ports ports, std::shared_ptr<MenuCommandPorts> commands)
    : ports_(std::move(ports)), commands_(std::move(commands)) {}

// These items carry an account instead of a folder, which is why they have an action of their own:
// performAction reads the represented object by its type.
KMenu* FolderContextMenu::accountsSubmenu(const QList<std::shared_ptr<AccountModel>>& accounts, std::shared_ptr<KActionTarget> target) {
  auto* menu = new KMenu(QString());
  for (const auto& account : accounts) {
    if (!account) continue;
    auto* item = new KMenuItem(displayName(account->userName()), menu);
    item->setAction(kCreateIn);
    item->setTarget(target);
    item->setRepresentedObject(account);
    const QImage icon = account->profileIcon();
    if (!icon.isNull()) item->setImage(icon, 16);
    menu->addItem(item);
  }
  return menu;
}

// The item comes without a parent, so whoever receives it has to give it one or delete it;
// FolderMenu does so for the whole list.
KMenuItem* FolderContextMenu::item(const QString& title, const QByteArray& action, const FolderPtr& folder) {
  auto* i = new KMenuItem(title);
  i->setAction(action);
  i->setTarget(std::static_pointer_cast<KActionTarget>(shared_from_this()));
  i->setRepresentedObject(folder);
  return i;
}

// The folder must not be null. For the aggregate account, one IMAP or Exchange account in full
// sync is enough to answer true. A folder whose account is not an AccountModel counts as not
// syncing.
bool FolderContextMenu::fullSynching(const FolderPtr& folder) const {
  const auto account = std::dynamic_pointer_cast<AccountModel>(folder->acc());
  if (!account) return false;
  if (!account->isAll()) return (account->isImapAccount() || account->isExchange()) && commands_->fullSynching(account);
  for (const auto& real : commands_->realAccountsWithoutLocal())
    if (real && (real->isImapAccount() || real->isExchange()) && commands_->fullSynching(real)) return true;
  return false;
}

// The code decides the entries. A plain folder (0) can get all of them, codes 1 to 49 get hide,
// sync and mark as read, and any other code gets only the hide entry. A null folder or a group
// gets an empty list.
QList<KMenuItem*> FolderContextMenu::CrudFolder(const FolderPtr& folder) {
  QList<KMenuItem*> items;
  if (!folder || folder->group()) return items;
  const qint64 code = folder->standardFolderid();
  if (code == 0) {
    KMenuItem* create = item(tr("New Folder\u2026"), kCreate, folder);
    // In All Inbox the folder does not settle which account to create in, so the entry opens a
    // list of accounts instead. Its own action is cleared, and validateMenuItem still accepts it
    // because it has a submenu.
    if (ports_.isAllInbox && ports_.isAllInbox()) {
      create->setAction({});
      KMenu* accounts = accountsSubmenu(ports_.realAccountsWithLocal ? ports_.realAccountsWithLocal() : QList<std::shared_ptr<AccountModel>>{},
                                        std::static_pointer_cast<KActionTarget>(shared_from_this()));
      create->setSubmenu(accounts);
      QObject::connect(create, &QObject::destroyed, accounts, &QObject::deleteLater);
    }
    items << create;
    // Nesting needs the account's delimiter.
    const auto account = std::dynamic_pointer_cast<AccountModel>(folder->acc());
    // Only a known account with an empty delimiter loses this entry; a folder whose account cannot
    // be determined keeps it.
    if (!account || !account->pathDelimiter().isEmpty()) items << item(tr("New Subfolder\u2026"), kCreateSub, folder);
    items << item(tr("Rename Folder\u2026"), kRename, folder);
  }
  items << item(tr(folder->hided() ? "Reveal Folder" : "Hide Folder"), kHide, folder);
  if (code == 0 || (code >= 1 && code <= 49)) {
    KMenuItem* sync = item(tr("Sync All Messages"), kSync, folder);
    // Without an action or a submenu the entry fails validateMenuItem, so a sync that is already
    // running cannot be started again from here.
    if (fullSynching(folder)) {
      sync->setTitle(tr("Syncing "));
      sync->setAction({});
    }
    items << sync << item(tr("Mark All as Read"), kMarkAll, folder);
  }
  if (code == 0) items << KMenuItem::separatorItem() << item(tr("Delete Folder..."), kDelete, folder);
  return items;
}

KMenu* FolderContextMenu::FolderMenu(const FolderPtr& folder) {
  auto* menu = new KMenu(QString());
  menu->setAutoenablesItems(true);
  // The items arrive without a parent. Giving them the menu as parent makes them go with it when
  // popUp deletes it.
  for (KMenuItem* i : CrudFolder(folder)) {
    i->setParent(menu);
    menu->addItem(i);
  }
  return menu;
}

void FolderContextMenu::popUp(const FolderPtr& folder, QWidget* at, QPoint point) {
  KMenu* menu = FolderMenu(folder);
  // A null folder or a group leaves the menu empty. It is deleted right here because it will never
  // be shown, so the hide signal that deletes the others would not come.
  if (menu->isEmpty()) {
    delete menu;
    return;
  }
  // Deleted after the chosen item's action has run: QMenu hides before it triggers.
  QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  // Without a widget the point is taken as a screen position already.
  menu->popup(at ? at->mapToGlobal(point) : point);
}

// Must name the same selectors that performAction handles. A new action needs an entry in both
// places, as performAction silently ignores a selector it does not know.
bool FolderContextMenu::respondsToAction(const QByteArray& selector) const {
  return selector == kCreate || selector == kCreateIn || selector == kCreateSub || selector == kRename || selector == kHide ||
         selector == kSync || selector == kMarkAll || selector == kDelete;
}

bool FolderContextMenu::validateMenuItem(const KMenuItem& item) { return !item.action().isEmpty() || item.submenu(); }

// The account action comes first because its item holds an account; everything after it expects a
// folder in the item and returns without one.
void FolderContextMenu::performAction(const QByteArray& selector, QObject* sender) {
  const auto* i = qobject_cast<KMenuItem*>(sender);
  if (!i) return;
  MenuCommandPorts& c = *commands_;
  auto event = [&c](const char* name) { c.track(QStringLiteral("Account"), QString::fromLatin1(name)); };
  if (selector == kCreateIn) {
    // Two tests, since the item may hold no account or hold a null one.
    const auto* account = i->representedAs<std::shared_ptr<AccountModel>>();
    if (!account || !*account) return;
    c.createFolder(*account);
    event("Logic_CreateFolderMenuAcc");
    return;
  }
  const auto* held = i->representedAs<FolderPtr>();
  const FolderPtr folder = held ? *held : nullptr;
  if (!folder) return;
  if (selector == kCreate) {
    // The folder's own real account: never the aggregate, never none.
    const auto account = std::dynamic_pointer_cast<AccountModel>(folder->acc());
    if (!account || account->isAll()) return;
    c.createFolder(account);
    event("Logic_CreateFolder");
    return;
  }
  using Call = void (*)(MenuCommandPorts&, const FolderPtr&);
  // The selector is a reference inside a static table, so each entry must name a constant that
  // lives as long as the table, never a temporary.
  struct Entry {
    const QByteArray& selector;
    Call call;
    const char* event;  // none for Hide
  };
  // Built once, on the first call that gets here. The lambdas therefore capture nothing and
  // receive the ports and the folder as arguments, which also lets them convert to plain function
  // pointers. Hide reads the folder's state at the click and asks for the opposite.
  static const Entry table[] = {
      {kCreateSub, [](MenuCommandPorts& p, const FolderPtr& f) { p.createSubFolder(f); }, "Logic_CreateSubFolderMenu"},
      {kRename, [](MenuCommandPorts& p, const FolderPtr& f) { p.renameFolder(f); }, "Logic_EditFolderMenu"},
      {kHide, [](MenuCommandPorts& p, const FolderPtr& f) { p.hideFolder(f, !f->hided()); }, nullptr},
      {kSync, [](MenuCommandPorts& p, const FolderPtr& f) { p.fullSynchFolder(f); }, "Logic_FullSynch"},
      {kMarkAll, [](MenuCommandPorts& p, const FolderPtr& f) { p.markAllAsRead(f); }, "Logic_MarkAllAsReadFolder"},
      {kDelete, [](MenuCommandPorts& p, const FolderPtr& f) { p.deleteFolder(f); }, "Logic_DeleteFolderMenu"},
  };
  for (const Entry& e : table) {
    if (e.selector != selector) continue;
    // The command runs before its event is tracked, and the first matching entry ends the search.
    e.call(c, folder);
    if (e.event) event(e.event);
    return;
  }
}

}  // namespace skylark
