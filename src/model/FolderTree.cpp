// The folder tree: parents found by server path (or Exchange parent id), children in display
// order, the ancestors of a folder and the Exchange parent path.
#include "model/FolderModel.h"

#include "core/QuillString.h"

namespace skylark {

// Links folders into a tree and keeps the children in display order. CheckGroups finds a folder's
// parent, by id for Exchange and by server path otherwise, and hands the folder to
// InsertSubFolder, which updates both the child list and the parent link. Fathers and
// GetParentPathExchange then climb those links. ReorganizeSubFolders sorts downwards from a folder
// and may store new positions, so it belongs after linking.
void FolderModel::CheckGroups(const QList<Ptr>& folders) {
  const auto account = acc();
  if (account && account->isExchange()) {
    if (const Ptr father = GetFather()) father->InsertSubFolder(shared_from_this());
    // The Exchange indent is the number of ancestors, so the name and indent are worked out again
    // once the parent is linked.
    calculateCleanedName();
    return;
  }
  const QString delimiter = account ? account->pathDelimiter() : QStringLiteral("/");
  const QStringList parts = quill::Split(name(), delimiter);
  if (parts.size() < 2) return;
  // "Work/Bills/2024" looks for a folder named exactly "Work/Bills". If the list has none, the
  // folder gets no parent here, even when "Work" exists.
  const QString parentPath = parts.mid(0, parts.size() - 1).join(delimiter);
  const Ptr self = shared_from_this();
  for (const Ptr& folder : folders) {
    if (folder && folder.get() != this && folder->name() == parentPath) folder->InsertSubFolder(self);
  }
}

FolderModel::Ptr FolderModel::GetFather() {
  // A parent already linked is returned without a look-up; the id is resolved only while there is
  // none, and the result is remembered.
  if (Ptr father = parentFolder()) return father;
  const auto account = acc();
  const QString parentId = parentFolderId();
  if (account && account->isExchange() && !parentId.isEmpty()) {
    Ptr found = account->isFolderPresentUniqueId(parentId);
    if (found.get() == this) found.reset();  // a folder that names itself as parent has none
    setParentFolder(found);
    return found;
  }
  return {};
}

// The list runs from the nearest parent outwards. A root or group folder ends the climb and is not
// included.
QList<FolderModel::Ptr> FolderModel::Fathers() {
  QList<Ptr> out;
  Ptr current = GetFather();
  // A damaged tree could hold a cycle: a folder is never its own ancestor twice.
  while (current && !current->root() && !current->group() && current.get() != this && !out.contains(current)) {
    out.append(current);
    current = current->GetFather();
  }
  return out;
}

QString FolderModel::GetParentPathExchange() {
  const QList<Ptr> fathers = Fathers();
  QStringList parts;
  // Walked backwards so that the outermost ancestor comes first: parents "Bills", then "Work",
  // give "Work/Bills". The folder's own name is not part of it.
  for (auto it = fathers.crbegin(); it != fathers.crend(); ++it) parts.append((*it)->displayName());
  return parts.join(QLatin1Char('/'));
}

void FolderModel::InsertSubFolder(const Ptr& child) {
  if (!child || child.get() == this) return;
  // Damaged Exchange parent ids could make a folder its own ancestor; the tree stays a tree.
  int depth = 0;
  // The depth limit ends the climb even if the existing parent links already form a loop.
  for (Ptr up = parentFolder(); up && depth < 4096; up = up->parentFolder(), ++depth) {
    if (up.get() == child.get()) return;
  }
  bool added = false;
  subFoldersx_->dataWithBlock([&](QList<Ptr>& children) {
    for (const Ptr& c : children) {
      // This leaves only the block, with added still false, so a duplicate does not get its parent
      // link changed below.
      if (c->isEqualToFolderModel(child)) return;
    }
    children.append(child);
    added = true;
  });
  if (added) child->setParentFolder(shared_from_this());
}

void FolderModel::ReorganizeSubFolders() {
  if (subFoldersx_->count() == 0) return;
  auto caseInsensitive = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
  if (FolderServices::shared()->PrefUseArrangeFolder()) {
    // In this mode the order comes from names alone; positions are neither read nor stored.
    subFoldersx_->sortUsingComparator([&](const Ptr& a, const Ptr& b) { return caseInsensitive(a->name(), b->name()); });
    for (const Ptr& child : subFoldersx_->array()) child->ReorganizeSubFolders();
    return;
  }
  const QList<Ptr> current = subFoldersx_->array();
  const bool anyPlaced = std::any_of(current.cbegin(), current.cend(), [](const Ptr& c) { return c->position() != -1; });
  // With every position at -1 the next sort sees only ties, so the alphabetical order carries over
  // only as long as sortUsingComparator keeps equal items in place.
  if (!anyPlaced) {
    subFoldersx_->sortUsingComparator(
        [&](const Ptr& a, const Ptr& b) { return caseInsensitive(a->displayName(), b->displayName()); });
  }
  // A new child at -1 among placed ones sorts first: positions -1, 0, 1 become 0, 1, 2.
  subFoldersx_->sortUsingComparator([](const Ptr& a, const Ptr& b) { return a->position() < b->position(); });
  const QList<Ptr> ordered = subFoldersx_->array();
  for (qsizetype i = 0; i < ordered.size(); ++i) {
    const Ptr& child = ordered.at(i);
    // Only children whose place changed are written, which spares a store for each folder on every
    // pass.
    if (child->position() != i) {
      child->setPosition(i);
      child->storeRow();
    }
    child->ReorganizeSubFolders();
  }
}

// Unlike ReorganizeSubFolders, this takes the current order as it is, writes every child and does
// not go deeper.
void FolderModel::ResetIndexPosition() {
  const QList<Ptr> ordered = subFoldersx_->array();
  for (qsizetype i = 0; i < ordered.size(); ++i) {
    ordered.at(i)->setPosition(i);
    ordered.at(i)->storeRow();
  }
}

}  // namespace skylark
