// The records the sidebar's folder tree is built from, for one account: the folder menus build
// their tree from the same, so both nest and name the folders alike.
#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "ui/sidebar/FolderTree.h"

namespace skylark {

class AccountModel;
class FolderModel;

// The aggregate has no row of its own; it stands as -1 among the real accounts' row ids.
qint64 sidebarAccountId(const AccountModel& account);
FolderKey sidebarKeyOf(const std::shared_ptr<FolderModel>& folder);
// One account's folders as the sidebar's tree reads them, from the list in the account's order.
TreeAccount sidebarTreeOf(AccountModel& account, const QList<std::shared_ptr<FolderModel>>& ordered);
// A folder's name as the sidebar shows it.
QString sidebarFolderName(FolderModel& folder);

}  // namespace skylark
