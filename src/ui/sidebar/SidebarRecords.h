// What the sidebar shows, as value records the application side copies out of its live account
// and folder objects: the sidebar's tables never hold a live folder, so nothing the back ends
// change under them can bind a row to another folder. Rows are found by key, never by index.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace skylark {

// A folder's identity: the account's row id, the folder's row id, and whether it is the
// account's group row (two group rows of one account are the same row).
struct FolderKey {
  qint64 account = 0;
  qint64 folder = 0;
  bool group = false;
  bool isNull() const { return account == 0 && folder == 0 && !group; }
  bool operator==(const FolderKey&) const = default;
};
inline size_t qHash(const FolderKey& k, size_t seed = 0) {
  return qHashMulti(seed, k.account, k.group ? 0 : k.folder, k.group);
}

// Standard-folder codes the sidebar lists.
namespace folder_code {
inline constexpr qint64 kInbox = 1, kStarred = 2, kImportant = 3, kDrafts = 4, kSent = 5, kTrash = 7, kSpam = 8,
                        kNotes = 10, kToDo = 11, kMemo = 12, kDone = 13, kSending = 52, kToRead = 53, kToday = 54,
                        kSearch = 55, kAllMail = 56, kMute = 101;
}  // namespace folder_code

struct SidebarFolder {
  FolderKey key;
  qint64 code = 0;      // the standard-folder code; 0 for the account's own folders
  QString name;         // as the server or the user named it: shown only through displayName()
  QString unread;       // the unread count as text, empty for none
  QString count;        // the message count as text, empty for none
  bool hidden = false;  // the user hid it
  bool selectable = true;
  bool aggregate = false;  // a folder of the All Accounts aggregate
  QImage iconSelected, iconNotSelected;  // the account bar's 24 × 24 icons (may be null)

  // Virtual folders (To Read, Today, Sending, Search…) hold no messages of their own.
  bool isVirtual() const { return code >= 50 && code <= 99; }
  // Dropped message files can go only into a real folder of a real account.
  bool takesFiles() const { return !isVirtual() && !aggregate && !key.group && selectable; }
};

struct SidebarAccount {
  qint64 id = 0;
  bool isAll = false;  // the All Accounts aggregate
  QString userName;
  QString mail;
  QColor color;
  QImage picture;
  quint64 pictureRevision = 0;  // changes when the picture does
  bool inError = false;
  QString errorText;  // what went wrong, while in error (the account's own words)
  QString badge;  // the inbox's unread (or total) count as text; empty for none
  // The account's folders of the standard codes, by code; a code it lacks is absent.
  QHash<qint64, SidebarFolder> standard;

  const SidebarFolder* folder(qint64 code) const {
    auto it = standard.constFind(code);
    return it == standard.constEnd() ? nullptr : &*it;
  }
};

// The display settings the sidebar reads.
struct SidebarPrefs {
  bool showHidden = false;    // hidden folders are listed, drawn faint
  bool useImportant = false;  // the Important folder is listed
  bool inboxCount = false;    // the inbox shows its message count instead of its unread count
  bool accountBar = true;     // the account bar is shown
  bool downView = true;       // the lower folder section is shown
  bool folderView = true;     // the folder column is shown
  bool hiContrast = false;
  bool profileColor = false;  // account colours tint the names
  bool arrange = true;            // the tree orders folders by name; else by position
  bool showFoldersInAll = true;   // All Accounts shows the accounts' folders
  bool folderSearch = false;      // the search field above the tree is shown
};

}  // namespace skylark
