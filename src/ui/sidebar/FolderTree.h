// The folder tree as an immutable snapshot, built off the main thread from value copies of the
// accounts' folder lists: which folders show at the top level (a sub-folder of a standard folder
// shows there; a plain sub-folder only under its parent), the All Accounts groups headed by Inbox,
// Archive and All Mail, the search filter (a folder shows once: a match whose ancestor also
// matched shows under it), and the order (by name, or by position). The build never touches a
// live folder; positions it would correct come out as a list for the account's queue to store.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

#include "ui/sidebar/SidebarRecords.h"

namespace skylark {

// One folder of an account's list, as copied for the build.
struct TreeFolder {
  FolderKey key;
  qint64 parent = 0;  // the parent folder's row id in the same account; 0 at the top
  qint64 code = 0;
  QString path;       // the full name ("Projects/Skylark/Design")
  QString name;       // the display name (the last part)
  qint64 position = -1;
  QString unread, count;
  bool hidden = false;
  bool selectable = true;
};

struct TreeAccount {
  qint64 id = 0;
  QString userName;
  QString delimiter = QStringLiteral("/");  // between the parts of a path; empty for a flat namespace
  QList<TreeFolder> folders;
};

struct TreeOptions {
  bool allAccounts = false;       // the aggregate is selected: one group per account
  bool showFoldersInAll = true;   // the aggregate shows folders at all
  bool arrange = true;            // order by name; else by position
  QString search;                 // trimmed and case-folded; empty for none
};

struct TreeNode {
  FolderKey key;
  qint32 parent = -1;  // node index; -1 at the top
  std::vector<qint32> children;
  qint64 code = 0;
  QString name, path, unread, count;
  bool group = false, hidden = false, selectable = true;
};

struct TreeSnapshot {
  std::vector<TreeNode> nodes;
  std::vector<qint32> top;
  QHash<FolderKey, qint32> index;  // the first node of each key
  QHash<qint64, QString> delimiters;  // by account id
  quint64 generation = 0;
  // Children whose stored position differs from their index (order by position): to be saved.
  QList<std::pair<FolderKey, qint64>> positionChanges;

  const TreeNode* node(const FolderKey& key) const {
    auto it = index.constFind(key);
    return it == index.constEnd() ? nullptr : &nodes[size_t(*it)];
  }
  bool contains(const FolderKey& key) const { return index.contains(key); }
};

// The search text as the filter compares it: blanks trimmed, case folded.
QString treeSearchText(const QString& typed);
std::shared_ptr<const TreeSnapshot> buildFolderTree(const QList<TreeAccount>& accounts, const TreeOptions& options);
// The snapshot as an indented outline, for tests: "Work\n  Plans\n" (expanded everywhere).
QString describeTree(const TreeSnapshot& tree);

}  // namespace skylark
