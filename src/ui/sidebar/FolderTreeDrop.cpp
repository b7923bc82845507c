#include "ui/sidebar/FolderTreeDrop.h"

namespace skylark {

namespace {

qint32 indexOf(const TreeSnapshot& tree, const FolderKey& key) { return tree.index.value(key, -1); }

const std::vector<qint32>& childrenOf(const TreeSnapshot& tree, qint32 node) {
  return node < 0 ? tree.top : tree.nodes[size_t(node)].children;
}

}  // namespace

bool canDragFolder(const TreeSnapshot& tree, const FolderKey& folder) {
  const TreeNode* n = tree.node(folder);
  return n && !n->group && n->selectable && n->code == 0;
}

FolderDropPlan planFolderDrop(const TreeSnapshot& tree, const FolderKey& dragged, const FolderKey& target, qint64 childIndex,
                              bool arrange) {
  FolderDropPlan plan;
  plan.folder = dragged;
  if (!canDragFolder(tree, dragged)) return plan;
  const qint32 d = indexOf(tree, dragged);
  const TreeNode& folder = tree.nodes[size_t(d)];

  // The node the folder would go under: -1 for the top level of a single account's tree.
  qint32 dest = -1;
  bool top = true;
  if (target.isNull()) {
    // The top level of All Accounts holds the accounts' rows: a folder goes under one of them.
    if (!tree.top.empty() && tree.nodes[size_t(tree.top.front())].group) return plan;
  } else {
    dest = indexOf(tree, target);
    if (dest < 0) return plan;  // the target left the tree since the drag began
    const TreeNode& t = tree.nodes[size_t(dest)];
    if (t.key.account != dragged.account) return plan;  // folders never change account
    if (!t.group) {
      if (t.code != 0 || t.key == dragged) return plan;
      top = false;
    }
  }
  const QString delimiter = tree.delimiters.value(dragged.account, QStringLiteral("/"));
  // With no delimiter a path cannot name a parent: "Work" + "Plans" would make "WorkPlans".
  if (!top && delimiter.isEmpty()) return plan;
  // Never beneath itself: no ancestor of the target may be the folder.
  if (!top) {
    for (qint32 up = dest; up >= 0; up = tree.nodes[size_t(up)].parent)
      if (tree.nodes[size_t(up)].key == dragged) return plan;
    const TreeNode& t = tree.nodes[size_t(dest)];
    if (!delimiter.isEmpty() && t.path.startsWith(folder.path + delimiter)) return plan;
  }

  const std::vector<qint32>& children = childrenOf(tree, dest);
  const qint64 count = qint64(children.size());
  const qint64 at = childIndex < 0 ? 0 : childIndex;
  if (at > count) return plan;
  QList<FolderKey> order;
  order.reserve(qsizetype(count + 1));
  for (qint32 c : children) order << tree.nodes[size_t(c)].key;
  plan.parent = dest < 0 ? FolderKey{} : tree.nodes[size_t(dest)].key;

  // The same parent is the one the folder shows under, not its server path's: an Inbox
  // sub-folder shown at the top level and dropped among the top-level rows only moves there.
  if (dest == folder.parent) {
    if (arrange) return plan;  // arranged by name: siblings keep their order
    const qint64 from = order.indexOf(dragged);
    if (from < 0) return plan;
    qint64 to = at;
    order.removeAt(from);
    if (to > from) --to;
    if (to >= order.size())
      order.append(dragged);
    else
      order.insert(to, dragged);
    plan.kind = FolderDropPlan::Kind::reorder;
    plan.index = order.indexOf(dragged);
    plan.order = std::move(order);
    return plan;
  }

  const QString leaf = delimiter.isEmpty() ? folder.path : folder.path.section(delimiter, -1);
  if (leaf.isEmpty()) return plan;
  const QString path = top ? leaf : tree.nodes[size_t(dest)].path + delimiter + leaf;
  // A sibling there already has that name: the server would refuse, so nothing is asked.
  for (qint32 c : children)
    if (tree.nodes[size_t(c)].path == path) return plan;
  plan.kind = FolderDropPlan::Kind::reparent;
  plan.newPath = path == folder.path ? QString() : path;
  plan.index = at;
  order.insert(at, dragged);
  plan.order = std::move(order);
  return plan;
}

}  // namespace skylark
