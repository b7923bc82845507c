// What a folder dropped in the tree would do, decided on the tree's snapshot alone before any
// server is asked: refused (another account, a standard folder, the folder itself or one of its
// own sub-folders, a folder target in a flat namespace, an index out of range, a re-order while
// folders are arranged by name), a re-order among the siblings it shows under (no server call,
// even for an Inbox sub-folder shown at the top level), or a move under a new parent, with the
// new full path the server is asked to rename it to.
#pragma once

#include <QList>
#include <QString>

#include "ui/sidebar/FolderTree.h"

namespace skylark {

struct FolderDropPlan {
  enum class Kind { refused, reorder, reparent };
  Kind kind = Kind::refused;
  FolderKey folder;
  FolderKey parent;            // the new parent; null (or the account's group) for the top level
  QString newPath;             // the new full path; empty when it stays (no server call)
  qint64 index = 0;            // the folder's place among the new parent's children
  QList<FolderKey> order;      // the new parent's children in their new order, the folder among them
  bool ok() const { return kind != Kind::refused; }
};

// `target` is the proposal's item: null for the top level, a group row for its account's top
// level, else a folder; `childIndex` -1 drops onto it, else between its children.
FolderDropPlan planFolderDrop(const TreeSnapshot& tree, const FolderKey& dragged, const FolderKey& target, qint64 childIndex,
                              bool arrange);

// The folder a drag may carry: one plain folder that can hold mail.
bool canDragFolder(const TreeSnapshot& tree, const FolderKey& folder);

}  // namespace skylark
