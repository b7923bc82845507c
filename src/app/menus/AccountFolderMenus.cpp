// The folder submenus, filled on demand.
#include "app/menus/AccountFolderMenus.h"

#include "accounts/AccountModel.h"
#include "app/menus/MainMenuPorts.h"
#include "app/menus/MenuCommands.h"
#include "app/menus/SidebarFolderTree.h"
#include "core/ImageCache.h"
#include "model/FolderModel.h"
#include "model/FolderServices.h"
#include "model/ModelServices.h"
#include "platform/ui/KDisplayName.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KResponder.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace skylark {

namespace {

// Looks the text up under the "MainMenu" context, the same one the folder context menu uses, so
// both share their translations. Without a translation Qt returns the English text.
QString tr(const char* english) { return QCoreApplication::translate("MainMenu", english); }

// How many of the messages lie in each folder (a nonzero uid: pending placeholders count).
QHash<qint64, qsizetype> membership(const AccountFolderMenus::Messages& messages) {
  // Three messages, two of them in folder 7 and one of those also in folder 9, give {7: 2, 9: 1}.
  // A folder holding none of them has no entry at all: addFolders relies on value() giving 0 for
  // it and SubDeleteForMessages on contains() being false.
  QHash<qint64, qsizetype> count;
  for (const auto& m : messages) {
    if (!m) continue;
    m->forEachFolderEntry([&count](const FolderEntry& e) {
      if (e.uid != 0) ++count[e.folder];
    });
  }
  return count;
}

// The image cache's key of a standard folder's icon; 0 for Notes, Mute and plain folders.
qint64 imageKeyOf(qint64 code) {
  static constexpr std::pair<qint64, qint64> kKeys[] = {
      {kFolderInbox, 2},  {kFolderStarred, 3}, {kFolderImportant, 4}, {kFolderDrafts, 5},  {kFolderSentMail, 6}, {kFolderSpam, 7},
      {kFolderTrash, 8},  {kFolderTodo, 9},    {kFolderMemo, 10},     {kFolderDone, 11},   {kFolderArchive, 12}, {kFolderAllMail, 13},
  };
  for (const auto& [folder, key] : kKeys)
    if (folder == code) return key;
  // Zero serves as "no key" and addFolders tests for it, so no pair in the table may use 0 as its
  // key.
  return 0;
}

// The folder's name as the sidebar shows it, with its count, set in by its depth (the to-do
// folders stay at the left edge).
QString folderTitle(FolderModel& folder, qint64 depth) {
  // The count is whatever the pretty name adds after the cleaned name, so it can follow a sidebar
  // name that differs from both. With "Work" as cleaned name and "Work (3)" as pretty name, " (3)"
  // is appended. If the pretty name does not begin with the cleaned one, or there are no shared
  // folder services, the title goes without a count.
  QString title = sidebarFolderName(folder);
  if (FolderServices::shared()) {
    const QString cleaned = folder.cleanedName(), counted = folder.nameUnreadCountPretty();
    if (counted.startsWith(cleaned)) title += counted.mid(cleaned.size());
  }
  title = displayName(title);
  const qint64 code = folder.standardFolderid();
  const bool todo = code == kFolderTodo || code == kFolderMemo || code == kFolderDone;
  // The clamp bounds the inset whatever depth the caller passes: depth 2 gives 6 en spaces, depth
  // 12 counts as 8 and gives 24, and a negative depth gives none.
  const qint64 level = todo ? 0 : std::clamp<qint64>(depth, 0, 8);
  return QString(int(level) * 3, QChar(0x2002)) + title;
}

// The switch has no default, so a compiler that checks enum switches can point out a family added
// without its action. The empty result is reached only by a value outside the enum.
QByteArray actionOf(AccountFolderMenus::Family family) {
  using F = AccountFolderMenus::Family;
  switch (family) {
    case F::Clone: return AccountFolderMenus::kCloneAction;
    case F::Transfer: return AccountFolderMenus::kTransferAction;
    case F::Move: return AccountFolderMenus::kMoveAction;
    case F::Labels: return AccountFolderMenus::kLabelAction;
    case F::GoTo: return AccountFolderMenus::kGoToAction;
    case F::Copy: return AccountFolderMenus::kCopyAction;
    case F::Remove: return AccountFolderMenus::kRemoveAction;
  }
  return {};
}

}  // namespace

// The ports are kept by reference and the target only weakly, so these menus do not keep the
// target alive; the caller has to hold it. Copying this object, as the lazy fillers do, copies the
// reference, the weak pointer and the prepare function.
AccountFolderMenus::AccountFolderMenus(const MainMenuPorts& ports, std::shared_ptr<KActionTarget> target,
                                       std::function<void(KMenu&)> prepare)
    : ports_(ports), target_(target), prepare_(std::move(prepare)) {}

// The submenu is also the connection's context object, so deleting it unopened drops the pending
// fill. After the first opening the connection is gone: opening the same menu again shows the
// items and states of that first time, and fresh ones need a new menu.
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
  // Runs after the defaults above, so it can change them, but before the callers set autoenabling
  // themselves, so their setting has the last word.
  if (prepare_) prepare_(*menu);
  return menu;
}

// Scans the folders once for each code in kOrder and takes the first match, so a second folder
// with the same standard code is dropped. Null folders, plain groups and folders with a nonzero
// code outside kOrder are left out too.
QList<std::shared_ptr<FolderModel>> AccountFolderMenus::standardFirst(const QList<std::shared_ptr<FolderModel>>& folders) {
  static constexpr qint64 kOrder[] = {kFolderInbox, kFolderStarred, kFolderImportant, kFolderNotes, kFolderDrafts,
                                      kFolderSentMail, kFolderSpam, kFolderTrash, kFolderTodo, kFolderMemo,
                                      kFolderDone, kFolderArchive, kFolderAllMail};
  QList<std::shared_ptr<FolderModel>> out;
  out.reserve(folders.size());
  for (const qint64 code : kOrder)
    for (const auto& f : folders)
      if (f && f->standardFolderid() == code) {
        out << f;
        break;
      }
  // Marks where the plain folders begin, so that the sort below leaves the standard ones in their
  // fixed order. The sort ignores case and is stable: "work" and "Work" keep the order they came
  // in.
  const qsizetype standard = out.size();
  for (const auto& f : folders)
    if (f && f->standardFolderid() == 0 && !f->group()) out << f;
  std::stable_sort(out.begin() + standard, out.end(), [](const auto& a, const auto& b) {
    return a->cleanedName().compare(b->cleanedName(), Qt::CaseInsensitive) < 0;
  });
  return out;
}

// Takes only the standard part of standardFirst, all at depth 0, and orders the plain folders by
// walking the tree. Without an account there is no tree to build, and the result ends with the
// standard folders.
QList<std::pair<std::shared_ptr<FolderModel>, qint64>> AccountFolderMenus::sidebarOrder(const Account& account,
                                                                                     const QList<std::shared_ptr<FolderModel>>& all) const {
  QList<std::pair<std::shared_ptr<FolderModel>, qint64>> out;
  for (const auto& f : standardFirst(all))
    if (f->standardFolderid() != 0) out.append({f, 0});
  if (!account) return out;
  // The plain folders as the sidebar's tree nests them: each child under its parent.
  QHash<qint64, std::shared_ptr<FolderModel>> byRow;
  // Only positive row ids can tie a tree node to its folder. Folders without one stay out of this
  // table and are picked up by the last loop.
  for (const auto& f : all)
    if (f && !f->group() && f->rowid() > 0) byRow.insert(f->rowid(), f);
  TreeOptions options;
  options.arrange = ports_.arrangesFoldersByName();
  const auto tree = buildFolderTree({sidebarTreeOf(*account, all)}, options);
  QSet<qint64> placed;
  // Visits a parent before its children, which gives the sidebar's order. Only a plain node adds a
  // level; groups and standard folders hand their own depth on. If a top group holds Work and Work
  // holds 2024, the group gets no row, Work gets depth 0 and 2024 depth 1. The function is a
  // std::function because it calls itself.
  const std::function<void(qint32, qint64)> walk = [&](qint32 index, qint64 depth) {
    const TreeNode& node = tree->nodes[std::size_t(index)];
    const bool plain = !node.group && node.code == 0;
    // A node whose folder is unknown or already placed adds no row, yet its children are still
    // visited, so nothing below it is lost.
    if (const auto f = plain && !placed.contains(node.key.folder) ? byRow.value(node.key.folder) : nullptr) {
      placed.insert(node.key.folder);
      out.append({f, depth});
    }
    for (const qint32 child : node.children) walk(child, plain ? depth + 1 : depth);
  };
  for (const qint32 top : tree->top) walk(top, 0);
  // A folder the tree cannot place (no stored row yet) still shows, after the others.
  for (const auto& f : all)
    if (f && !f->group() && f->standardFolderid() == 0 && !placed.contains(f->rowid())) {
      // Folders without a positive id are not recorded. Otherwise the first with id 0 would make
      // every later one with id 0 look placed and vanish from the menu.
      if (f->rowid() > 0) placed.insert(f->rowid());
      out.append({f, 0});
    }
  return out;
}

// Runs when the submenu opens, so the folders, their order and the selected folder are those of
// that moment, while the messages are those the menu was built with.
void AccountFolderMenus::addFolders(KMenu& menu, const Account& account, Family family, const Messages& messages) const {
  // If the target has gone by now, the items are still added, only without a target.
  const auto target = target_.lock();
  const QByteArray action = actionOf(family);
  const QList<std::shared_ptr<FolderModel>> all = ports_.foldersOf(account);
  QList<std::pair<std::shared_ptr<FolderModel>, qint64>> folders;
  // Remove From keeps the order in which the ports give the folders and uses each folder's own
  // indent; every other family follows the sidebar.
  if (family == Family::Remove) {
    for (const auto& f : all)
      if (f) folders.append({f, f->indent()});
  } else {
    folders = sidebarOrder(account, all);
  }
  const bool byMembership = family == Family::Labels || family == Family::Remove;
  // Only these two families look at where the messages lie. For the rest the table stays empty and
  // the messages' folders are not walked.
  const QHash<qint64, qsizetype> lying = byMembership ? membership(messages) : QHash<qint64, qsizetype>{};
  // SubMoveFoldersForMessages made the same test when it built the item, but the selection may
  // have changed before the submenu opened.
  if (family == Family::Move && ports_.selectedFolderCode() == kFolderAllMail) return;
  bool separated = false;
  for (const auto& [folder, depth] : folders) {
    if (!folder || folder->group()) continue;
    const qint64 code = folder->standardFolderid();
    const qsizetype there = lying.value(folder->rowid());
    if ((family == Family::Move || family == Family::Labels) && code == kFolderAllMail) continue;
    // Leaves only selectable folders that hold at least one of the messages. SubDeleteForMessages
    // tests the same codes, count and selectability to enable its item, so a change here belongs
    // there too; otherwise an enabled item could open an empty submenu.
    if (family == Family::Remove &&
        (code == kFolderAllMail || code == kFolderTrash || code == kFolderSpam || there == 0 || !folder->selectable()))
      continue;
    if (code == 0 && !separated) {
      // Remove From: no separator as the menu's first item.
      if (family != Family::Remove || !menu.items().isEmpty()) {
        menu.addSeparatorItem();
        separated = true;
      }
    }
    auto* item = new KMenuItem(folderTitle(*folder, depth), &menu);
    // A standard folder shows its kind's icon, every other its own picture (none in Remove From).
    QImage image = family == Family::Remove ? QImage() : folder->menuLabelImage();
    // A cached standard icon wins over the folder's own picture. If the cache has none for the
    // key, the image chosen above stays.
    if (const qint64 key = imageKeyOf(code)) {
      const QImage standard = ImageCache::ImageForKey(key);
      if (!standard.isNull()) image = standard;
    }
    if (!image.isNull()) item->setImage(image, 16);
    item->setAction(action);
    if (target) item->setTarget(target);
    item->setRepresentedObject(FolderTarget{family == Family::GoTo ? Messages{} : messages, folder});
    // An unselectable folder stays listed, so the folders nested below it keep a visible parent.
    // It cannot be chosen in Move To, Copy To or the go-to list, and Labels and the go-to list
    // show it as mixed.
    if (!folder->selectable()) {
      if (family == Family::Move || family == Family::Copy || family == Family::GoTo) item->setEnabled(false);
      if (family == Family::Labels || family == Family::GoTo) item->setState(KMenuItem::State::Mixed);
    } else if (family == Family::Labels) {
      // With three messages, a folder holding none of them is off, one holding two is mixed and
      // one holding three is on. Zero is tested first, so an empty selection shows every label
      // off, although 0 >= 0 would count as on.
      item->setState(there == 0                ? KMenuItem::State::Off
                     : there >= messages.size() ? KMenuItem::State::On
                                                : KMenuItem::State::Mixed);
    }
    menu.addItem(item);
  }
}

KMenuItem* AccountFolderMenus::folderList(const QString& title, const Account& account, Family family, const Messages& messages) const {
  auto* item = new KMenuItem(title);
  KMenu* sub = newSubmenu(title);
  // Outside Remove From, addFolders sets the enabled states by hand, and automatic validation
  // could overwrite them.
  sub->setAutoenablesItems(family == Family::Remove);
  item->setSubmenu(sub);
  QObject::connect(item, &QObject::destroyed, sub, &QObject::deleteLater);
  // A copy: the builders usually go before the menu shows.
  fillLazily(sub, [menus = *this, account, family, messages](KMenu& m) { menus.addFolders(m, account, family, messages); });
  return item;
}

// Nests two lazy fills: the first opening makes one item for each account, and opening an
// account's submenu makes its folder items. The accounts are therefore read on opening, not when
// this item is built.
KMenuItem* AccountFolderMenus::everyAccount(const QString& title, Family family, const Messages& messages) const {
  auto* item = new KMenuItem(title);
  KMenu* sub = newSubmenu(title);
  sub->setAutoenablesItems(false);
  item->setSubmenu(sub);
  QObject::connect(item, &QObject::destroyed, sub, &QObject::deleteLater);
  fillLazily(sub, [menus = *this, family, messages](KMenu& m) {
    for (const Account& other : menus.ports_.realAccounts()) {
      if (!other) continue;
      if (!m.items().isEmpty()) m.addSeparatorItem();
      auto* accountItem = new KMenuItem(displayName(other->mail()), &m);
      accountItem->setTag(100);
      KMenu* folders = menus.newSubmenu(accountItem->title());
      folders->setAutoenablesItems(false);
      accountItem->setSubmenu(folders);
      QObject::connect(accountItem, &QObject::destroyed, folders, &QObject::deleteLater);
      // The inner filler takes its own copy of the menus object, because the outer one runs once
      // and may be gone long before this account's submenu opens.
      fillLazily(folders, [menus, other, family, messages](KMenu& f) { menus.addFolders(f, other, family, messages); });
      m.addItem(accountItem);
    }
  });
  return item;
}

KMenuItem* AccountFolderMenus::SubMoveFoldersForMessages(const Account& account, const Messages& messages) const {
  if (ports_.selectedFolderCode() == kFolderAllMail) {
    auto* item = new KMenuItem(tr("Move To"));
    item->setEnabled(false);
    return item;
  }
  return folderList(tr("Move To"), account, Family::Move, messages);
}

KMenuItem* AccountFolderMenus::SubCopyFoldersForMessages(const Account& account, const Messages& messages) const {
  return folderList(tr("Copy To"), account, Family::Copy, messages);
}

KMenuItem* AccountFolderMenus::SubDeleteForMessages(const Account& account, const Messages& messages) const {
  KMenuItem* item = folderList(tr("Remove From"), account, Family::Remove, messages);
  // Enabled only when one message lies in a folder the submenu would list.
  const QHash<qint64, qsizetype> lying = membership(messages);
  bool any = false;
  // Done at once, not on opening, because the item's own enabled state depends on it. The search
  // stops at the first folder that qualifies.
  for (const auto& folder : ports_.foldersOf(account)) {
    if (!folder || !folder->selectable() || !lying.contains(folder->rowid())) continue;
    const qint64 code = folder->standardFolderid();
    if (code == kFolderAllMail || code == kFolderTrash || code == kFolderSpam) continue;
    any = true;
    break;
  }
  item->setEnabled(any);
  return item;
}

// The account goes unused: the list is whatever realAccounts returns on opening, with no account
// filtered out here. The same holds for cloning.
KMenuItem* AccountFolderMenus::SubTransferFoldersForMessages(const Account&, const Messages& messages) const {
  return everyAccount(tr("Transfer to Account"), Family::Transfer, messages);
}

KMenuItem* AccountFolderMenus::SubCloneFoldersForMessages(const Account&, const Messages& messages) const {
  return everyAccount(tr("Clone to Account"), Family::Clone, messages);
}

KMenuItem* AccountFolderMenus::SubLabelFoldersForMessages(const Account& account, const Messages& messages) const {
  return folderList(tr("Labels"), account, Family::Labels, messages);
}

KMenuItem* AccountFolderMenus::ArchiveForMessages(const Account& account, const Messages& messages) const {
  auto* item = new KMenuItem(QStringLiteral("Archive"));
  const FolderPtr inbox = account ? account->GetStandardFolder(kFolderInbox) : nullptr;
  // Archiving is the Remove From action aimed at the Inbox. Without an account or an Inbox the
  // item gets no action, target or represented object.
  if (inbox) {
    item->setAction(kRemoveAction);
    if (const auto target = target_.lock()) item->setTarget(target);
    item->setRepresentedObject(FolderTarget{messages, inbox});
  }
  // One message outside the Inbox, or a null one, is enough to disable the item. An empty list
  // never enters the loop and leaves the item as it was.
  for (const auto& m : messages)
    if (!m || !m->isFolderInbox()) {
      item->setEnabled(false);
      break;
    }
  return item;
}

KMenuItem* AccountFolderMenus::AccountMenuItem(const Account& account) {
  auto* item = new KMenuItem(account ? displayName(account->mail()) : QString());
  item->setRepresentedObject(account);
  QImage icon = account ? account->profileIcon() : QImage();
  // A non-null icon implies an account, since a null account gave an empty image above, so isAll()
  // can be called here without another test.
  if (!icon.isNull() && account->isAll()) icon = KImage(icon).tinted(Qt::black).pixels();
  if (!icon.isNull()) item->setImage(icon, 16);
  return item;
}

// The menu has no parent. The caller must delete it or tie it to an item's destruction, as
// GoToLabelMenu does.
KMenu* AccountFolderMenus::SubLabelMenuGo(const Account& account) const {
  KMenu* menu = newSubmenu(QStringLiteral("FolderLabelsMenuGo"));
  menu->setAutoenablesItems(false);
  fillLazily(menu, [menus = *this, account](KMenu& m) { menus.addFolders(m, account, Family::GoTo, {}); });
  return menu;
}

KMenu* AccountFolderMenus::GoToLabelMenu(const Account& selected, const QList<Account>& listed) const {
  // Callers must be ready for null: without a selected account there is no menu at all.
  if (!selected) return nullptr;
  // A single account ignores the listed ones and reuses its plain folder menu under the new title.
  if (!selected->isAll()) {
    KMenu* menu = SubLabelMenuGo(selected);
    menu->setTitle(QStringLiteral("GoToLabel"));
    return menu;
  }
  KMenu* menu = newSubmenu(QStringLiteral("GoToLabel"));
  menu->setAutoenablesItems(false);
  // The account items are made right away here, unlike in everyAccount; only the folders below
  // each wait for their submenu to open.
  for (const Account& account : listed) {
    if (!account) continue;
    if (!menu->items().isEmpty()) menu->addSeparatorItem();
    auto* item = new KMenuItem(displayName(account->mail()), menu);
    item->setTag(100);
    if (const QImage icon = account->profileIcon(); !icon.isNull()) item->setImage(icon, 14);
    KMenu* folders = SubLabelMenuGo(account);
    item->setSubmenu(folders);
    QObject::connect(item, &QObject::destroyed, folders, &QObject::deleteLater);
    menu->addItem(item);
  }
  return menu;
}

}  // namespace skylark
