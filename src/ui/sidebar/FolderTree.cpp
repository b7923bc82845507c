/*
 * Builds the sidebar's folder tree from copied account lists, reading nothing but its arguments
 * and writing only to a new snapshot. Each account is first indexed by row id; then the heads of
 * its branches are chosen, either grouped under an account node or placed straight at the top
 * level. The Builder copies every chosen branch into one flat node array, where parents and
 * children refer to each other by index. The index structures hold bare pointers into the account
 * lists, so those lists must stay unchanged until the build returns.
 */
#include "ui/sidebar/FolderTree.h"

#include <QSet>

#include <algorithm>

namespace skylark {

namespace {

using namespace folder_code;
constexpr qint64 kAllMailCode = 6, kArchiveCode = 9;

// One account's folders by row id, with their children.
struct AccountIndex {
  const TreeAccount* account = nullptr;
  QHash<qint64, const TreeFolder*> byRow;
  // A folder appears here only when its parent is in the same list; one whose parent row is absent
  // is nobody's child.
  QHash<qint64, std::vector<const TreeFolder*>> children;  // parent row id → children
  // The first folder in list order with this code, or null when the account has none.
  const TreeFolder* standard(qint64 code) const {
    for (const TreeFolder& f : account->folders)
      if (f.code == code) return &f;
    return nullptr;
  }
  // Ancestors nearest first, stopping at a cycle.
  std::vector<const TreeFolder*> fathers(const TreeFolder& f) const {
    std::vector<const TreeFolder*> out;
    // The folder itself counts as seen from the start. With A under B and B under A, the ancestors
    // of A are just B: the next step leads back to A and ends the walk.
    QSet<qint64> seen{f.key.folder};
    for (qint64 p = f.parent; p != 0;) {
      const TreeFolder* father = byRow.value(p);
      if (!father || seen.contains(p)) break;
      seen.insert(p);
      out.push_back(father);
      p = father->parent;
    }
    return out;
  }
};

AccountIndex indexOf(const TreeAccount& a) {
  AccountIndex ix;
  ix.account = &a;
  ix.byRow.reserve(a.folders.size());
  // The map is filled completely before the second pass, because a child may come before its
  // parent in the list.
  for (const TreeFolder& f : a.folders) ix.byRow.insert(f.key.folder, &f);
  for (const TreeFolder& f : a.folders)
    if (f.parent != 0 && ix.byRow.contains(f.parent)) ix.children[f.parent].push_back(&f);
  return ix;
}

bool byName(const TreeFolder* x, const TreeFolder* y) {
  const int c = QString::compare(x->path, y->path, Qt::CaseInsensitive);
  // Paths that differ only in case compare equal, so the row id decides. That keeps the order the
  // same from build to build, which std::sort alone would not promise for equal elements.
  return c != 0 ? c < 0 : x->key.folder < y->key.folder;
}
bool byPosition(const TreeFolder* x, const TreeFolder* y) {
  return x->position != y->position ? x->position < y->position : byName(x, y);
}

// The account's plain folders by name, then All Mail and Archive.
std::vector<const TreeFolder*> candidatesOf(const AccountIndex& ix) {
  // These are the folders that may head a branch in the ungrouped tree. Other standard folders are
  // left out, so they appear only when they lie beneath a folder that was taken.
  std::vector<const TreeFolder*> out;
  for (const TreeFolder& f : ix.account->folders)
    if (f.code == 0) out.push_back(&f);
  std::sort(out.begin(), out.end(), byName);
  for (qint64 code : {kAllMailCode, kArchiveCode})
    if (const TreeFolder* f = ix.standard(code)) out.push_back(f);
  return out;
}

class Builder {
 public:
  Builder(TreeSnapshot& s, const TreeOptions& o) : s_(s), o_(o) {}

  qint32 addNode(const TreeFolder& f, qint32 parent) {
    TreeNode n;
    n.key = f.key;
    n.parent = parent;
    n.code = f.code;
    n.name = f.name;
    n.path = f.path;
    n.unread = f.unread;
    n.count = f.count;
    n.hidden = f.hidden;
    n.selectable = f.selectable;
    return push(std::move(n));
  }

  // Appends a node and links it to its parent, which must already be in the array. The returned
  // index stays valid because nodes are never removed or moved during the build.
  qint32 push(TreeNode n) {
    const qint32 i = qint32(s_.nodes.size());
    // A folder can be placed more than once, for instance an Archive that lies under Inbox and
    // also heads its own branch in a group. Lookups by key then find the first node.
    if (!s_.index.contains(n.key)) s_.index.insert(n.key, i);
    // Read before the move below, and kept as an index because push_back may reallocate the array.
    const qint32 parent = n.parent;
    s_.nodes.push_back(std::move(n));
    if (parent >= 0)
      s_.nodes[size_t(parent)].children.push_back(i);
    else
      s_.top.push_back(i);
    return i;
  }

  // The folder and its whole sub-tree, children in order, iteratively; a folder met again on its
  // own path (a cycle) is not followed.
  void addSubtree(const AccountIndex& ix, const TreeFolder& root, qint32 parent) {
    struct Item {
      const TreeFolder* f;
      qint32 parent;
    };
    std::vector<Item> stack{{&root, parent}};
    // Covers this one call only, so it breaks cycles but does not stop another call from placing
    // the same folder again.
    QSet<qint64> placed;
    while (!stack.empty()) {
      const Item it = stack.back();
      stack.pop_back();
      if (placed.contains(it.f->key.folder)) continue;
      placed.insert(it.f->key.folder);
      const qint32 node = addNode(*it.f, it.parent);
      auto kids = ix.children.value(it.f->key.folder);
      sortChildren(kids);
      // Pushed last to first, so the first child is popped first and its whole branch is finished
      // before its next sibling begins.
      for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back({*k, node});
    }
  }

  void sortChildren(std::vector<const TreeFolder*>& kids) {
    if (o_.arrange) {
      std::sort(kids.begin(), kids.end(), byName);
      return;
    }
    std::sort(kids.begin(), kids.end(), byPosition);
    // Stored positions should run 0, 1, 2 without gaps. Children stored at 0, 2 and 5 keep their
    // order, and the list gains position 1 for the second and 2 for the third; the folders
    // themselves are not changed.
    for (qint64 i = 0; i < qint64(kids.size()); ++i)
      if (kids[size_t(i)]->position != i) s_.positionChanges.append({kids[size_t(i)]->key, i});
  }

 private:
  TreeSnapshot& s_;
  const TreeOptions& o_;
};

}  // namespace

QString treeSearchText(const QString& typed) { return typed.trimmed().toCaseFolded(); }

std::shared_ptr<const TreeSnapshot> buildFolderTree(const QList<TreeAccount>& accounts, const TreeOptions& options) {
  auto snapshot = std::make_shared<TreeSnapshot>();
  TreeSnapshot& s = *snapshot;
  Builder b(s, options);
  const bool searching = !options.search.isEmpty();
  if (options.allAccounts && !options.showFoldersInAll) return snapshot;

  std::vector<AccountIndex> indexes;
  indexes.reserve(size_t(accounts.size()));
  for (const TreeAccount& a : accounts) {
    // The index points into the caller's list, not into the loop, so it outlives this iteration.
    indexes.push_back(indexOf(a));
    s.delimiters.insert(a.id, a.delimiter);
  }

  // A search over all accounts skips the groups and falls through to the loop below, where matches
  // of each account go straight to the top level.
  if (options.allAccounts && !searching) {
    // One group per account: Inbox, Archive and All Mail, then its top-level plain folders.
    for (const AccountIndex& ix : indexes) {
      TreeNode g;
      g.key = FolderKey{ix.account->id, 0, true};
      g.group = true;
      g.selectable = false;
      g.name = ix.account->userName;
      const qint32 group = b.push(std::move(g));
      for (qint64 code : {kInbox, kArchiveCode, kAllMailCode})
        if (const TreeFolder* f = ix.standard(code)) b.addSubtree(ix, *f, group);
      // A plain folder whose parent is not in the list counts as top-level here; otherwise it
      // would appear nowhere.
      std::vector<const TreeFolder*> plain;
      for (const TreeFolder& f : ix.account->folders)
        if (f.code == 0 && (f.parent == 0 || !ix.byRow.contains(f.parent))) plain.push_back(&f);
      b.sortChildren(plain);
      for (const TreeFolder* f : plain) b.addSubtree(ix, *f, group);
    }
    return snapshot;
  }

  for (const AccountIndex& ix : indexes) {
    const std::vector<const TreeFolder*> candidates = candidatesOf(ix);
    // Must be complete before the next loop asks whether an ancestor passed, since candidates are
    // sorted by name and not by depth.
    QSet<qint64> passed;  // row ids of the candidates that passed (a hash: no linear search)
    std::vector<const TreeFolder*> passing;
    for (const TreeFolder* f : candidates) {
      if (searching && !f->path.toCaseFolded().contains(options.search)) continue;
      passed.insert(f->key.folder);
      passing.push_back(f);
    }
    std::vector<const TreeFolder*> top;
    QSet<qint64> inTop;
    auto take = [&](const TreeFolder* f) {
      if (inTop.contains(f->key.folder)) return;
      inTop.insert(f->key.folder);
      top.push_back(f);
    };
    // Take Work under a standard folder that is no candidate, and Plans under Work. Work has no
    // passing ancestor and goes to the top; Plans has Work above it, is skipped here and arrives
    // with Work's sub-tree.
    for (const TreeFolder* f : passing) {
      const std::vector<const TreeFolder*> fathers = ix.fathers(*f);
      const bool underPassed =
          std::any_of(fathers.begin(), fathers.end(), [&](const TreeFolder* a) { return passed.contains(a->key.folder); });
      if (searching) {
        // A match whose ancestor also matched shows under that ancestor, once.
        if (!underPassed) take(f);
        continue;
      }
      if (fathers.empty()) {
        take(f);
      } else if (!underPassed) {
        // From the top-most ancestor down: a plain one means the top-most ancestor heads the
        // branch; ancestors that are all standard folders leave the candidate at the top.
        const bool anyPlain = std::any_of(fathers.begin(), fathers.end(), [](const TreeFolder* a) { return a->code == 0; });
        take(anyPlain ? fathers.back() : f);
      }
    }
    // With arranging on, the order of the candidates stands: plain folders by name, then All Mail
    // and Archive.
    if (!options.arrange) std::stable_sort(top.begin(), top.end(), byPosition);
    for (const TreeFolder* f : top) b.addSubtree(ix, *f, -1);
  }
  return snapshot;
}

QString describeTree(const TreeSnapshot& tree) {
  QString out;
  struct Item {
    qint32 node;
    int depth;
  };
  std::vector<Item> stack;
  // Reversed for the same reason as in addSubtree: the stack hands back the last item first.
  for (auto it = tree.top.rbegin(); it != tree.top.rend(); ++it) stack.push_back({*it, 0});
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    const TreeNode& n = tree.nodes[size_t(it.node)];
    out += QString(it.depth * 2, QLatin1Char(' ')) + (n.group ? QStringLiteral("[") + n.name + QStringLiteral("]") : n.name) +
           QLatin1Char('\n');
    for (auto c = n.children.rbegin(); c != n.children.rend(); ++c) stack.push_back({*c, it.depth + 1});
  }
  return out;
}

}  // namespace skylark
