// The sidebar's folder records of an account, shared with the folder menus.
#include "app/menus/SidebarFolderTree.h"

#include <QHash>

#include "accounts/AccountModel.h"
#include "model/FolderModel.h"
#include "model/ModelServices.h"

namespace skylark {

qint64 sidebarAccountId(const AccountModel& a) { return a.isAll() ? -1 : a.rowid(); }

FolderKey sidebarKeyOf(const std::shared_ptr<FolderModel>& f) {
  if (!f) return {};
  const auto a = std::dynamic_pointer_cast<AccountModel>(f->acc());
  // Folders without a row (virtual ones, local tags) are keyed by their code.
  const qint64 folder = f->rowid() > 0 ? f->rowid() : -f->standardFolderid();
  return FolderKey{a ? sidebarAccountId(*a) : 0, f->group() ? 0 : folder, f->group()};
}

QString sidebarFolderName(FolderModel& folder) {
  // The spam folder has one name everywhere, as the Folders menu and the marks call it, whatever
  // the server named it ("Junk", "Bulk Mail").
  return folder.standardFolderid() == kFolderSpam ? FolderModel::StandardFolderNameLocalized(kFolderSpam) : folder.cleanedName();
}

TreeAccount sidebarTreeOf(AccountModel& a, const QList<std::shared_ptr<FolderModel>>& ordered) {
  TreeAccount t;
  t.id = sidebarAccountId(a);
  t.userName = a.userName();
  const QString delimiter = a.pathDelimiter();
  t.delimiter = delimiter;
  // Read only: the folders' own order and parents stay as the account keeps them. A folder whose
  // parent link was not made yet finds its parent by path (or Exchange parent id) here, in these
  // copies, without linking the live folders.
  const bool exchange = a.isExchange();
  QHash<QString, qint64> rowByPath;
  rowByPath.reserve(ordered.size());
  for (const std::shared_ptr<FolderModel>& f : ordered)
    if (f && !f->group() && f->rowid() > 0) rowByPath.insert(exchange ? f->uniqueIdx() : f->name(), f->rowid());
  for (const std::shared_ptr<FolderModel>& f : ordered) {
    if (!f || f->group()) continue;
    TreeFolder r;
    r.key = sidebarKeyOf(f);
    const std::shared_ptr<FolderModel> parent = f->parentFolder();
    if (parent && parent->rowid() > 0) {
      r.parent = parent->rowid();
    } else if (exchange) {
      r.parent = f->parentFolderId().isEmpty() ? 0 : rowByPath.value(f->parentFolderId(), 0);
    } else if (!delimiter.isEmpty() && f->name().contains(delimiter)) {
      r.parent = rowByPath.value(f->name().section(delimiter, 0, -2), 0);
    }
    if (r.parent == f->rowid()) r.parent = 0;
    r.code = f->standardFolderid();
    r.path = f->name();
    const QString cleaned = f->cleanedName();
    r.name = delimiter.isEmpty() ? cleaned : cleaned.section(delimiter, -1);
    r.position = f->position();
    r.unread = f->unreadName();
    r.count = f->countName();
    r.hidden = f->hided();
    r.selectable = f->selectable();
    t.folders.append(r);
  }
  return t;
}

}  // namespace skylark
