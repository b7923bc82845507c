/*
 * Builds the rows of the flat sidebar tables by walking a fixed list of folder codes through one
 * shared filter, so the order of the codes is the order of the rows. A separate rule picks the
 * folder to select once such lists have been rebuilt. No state is kept between calls.
 */
#include "ui/sidebar/FolderLists.h"

#include <initializer_list>

namespace skylark {

namespace {

using namespace folder_code;

QList<SidebarFolder> rowsOf(const SidebarAccount& account, const SidebarPrefs& prefs, std::initializer_list<qint64> codes) {
  QList<SidebarFolder> rows;
  for (qint64 code : codes) {
    if (code == kImportant && !prefs.useImportant) continue;
    const SidebarFolder* f = account.folder(code);
    if (!f || (f->hidden && !prefs.showHidden)) continue;
    rows.append(*f);
  }
  return rows;
}

}  // namespace

QList<SidebarFolder> standardFolderRows(const SidebarAccount& account, const SidebarPrefs& prefs) {
  // Important is never listed in this section, whatever the settings.
  SidebarPrefs p = prefs;
  // With this off the filter drops kImportant, so at most six of the seven codes below become
  // rows.
  p.useImportant = false;
  return rowsOf(account, p, {kInbox, kStarred, kImportant, kDrafts, kSent, kSearch, kTrash});
}

QList<SidebarFolder> accountBarFolderRows(const SidebarAccount& account, const SidebarPrefs& prefs) {
  return rowsOf(account, prefs, {kInbox, kStarred, kImportant, kDrafts, kSent, kSearch, kTrash});
}

QList<SidebarFolder> lowerFolderRows(const SidebarAccount& account, const SidebarPrefs& prefs) {
  return rowsOf(account, prefs, {kToRead, kToday, kImportant, kNotes, kToDo, kDone, kMemo, kSending, kSpam, kMute, kAllMail});
}

bool lowerFolderTakesDrops(qint64 code) {
  return code == kImportant || code == kToDo || code == kDone || code == kMemo || code == kSpam;
}

FolderKey folderToSelectAfterReload(bool accountChanged, const FolderKey& selected, bool selectedStillShown,
                                    const QList<SidebarFolder>& firstChoices) {
  if (firstChoices.isEmpty()) return {};
  // A null `selected` leaves nothing to keep, so a first choice is looked for even when the
  // account stayed the same.
  if (!accountChanged && !selected.isNull() && selectedStillShown) return {};
  // With a group row first and Inbox second, Inbox is chosen; when no row fits, the null key is
  // returned.
  for (const SidebarFolder& f : firstChoices)
    if (f.selectable && !f.key.group) return f.key;
  return {};
}

}  // namespace skylark
