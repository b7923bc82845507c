// Which folders each flat sidebar table lists for an account and the display settings, and which
// folder becomes selected after a reload: pure functions of records, shared by the tables.
#pragma once

#include <QList>

#include "ui/sidebar/SidebarRecords.h"

namespace skylark {

// The standard-folder section: Inbox, Starred, Drafts, Sent, Search, Trash.
QList<SidebarFolder> standardFolderRows(const SidebarAccount& account, const SidebarPrefs& prefs);
// The account bar's icon list: the same with Important third when it is used.
QList<SidebarFolder> accountBarFolderRows(const SidebarAccount& account, const SidebarPrefs& prefs);
// The lower section: To Read, Today, Important (when used), Notes, To Do, Done, Memo, Sending,
// Spam, Mute, All Mail.
QList<SidebarFolder> lowerFolderRows(const SidebarAccount& account, const SidebarPrefs& prefs);
// The lower folders that take dropped messages and files.
bool lowerFolderTakesDrops(qint64 code);

// After a reload: the folder to select, or a null key to keep the user's selection. The first
// listed folder is chosen only when the selected account changed or the selected folder is no
// longer shown anywhere in the sidebar; a reload for any other cause keeps it.
FolderKey folderToSelectAfterReload(bool accountChanged, const FolderKey& selected, bool selectedStillShown,
                                    const QList<SidebarFolder>& firstChoices);

}  // namespace skylark
