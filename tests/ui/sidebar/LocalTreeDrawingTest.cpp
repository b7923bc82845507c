// The sidebar of a local account whose two-level tree was renamed: the parent and its sub-folder
// keep their keys (the same folder records, new paths) and the sub-folder is drawn under its
// parent's new name.
#include <gtest/gtest.h>

#include <QApplication>

#include "TreeFixture.h"
#include "support/UiHarness.h"

namespace skylark {
namespace {

using Tree = testing::TreeFixture;

// A local account's six folders and a tree of two levels, lines 7 and 8.
QStringList localLines(const QString& parent) {
  return {QStringLiteral("Inbox=1"), QStringLiteral("Starred=2"), QStringLiteral("Important=3"), QStringLiteral("Archive=9"),
          QStringLiteral("Trash=7"), QStringLiteral("Spam=8"),    parent,                       parent + QStringLiteral("/2024")};
}

TEST(FolderTreeController, GoldenOfALocalAccountsRenamedTwoLevelTree) {
  Tree t(false, true, QStringLiteral("Notebook"), localLines(QStringLiteral("Projects")));
  // The standard list of a local account (Inbox, Starred, Important, Archive, Trash, Spam).
  t.logic->accountList = {testing::accountOf(1, QStringLiteral("Notebook"),
                                             {1, 2, 3, 9, 7, 8})};
  t.sidebar->reloadAll(true);
  t.c().waitForBuilds();
  t.o().expandItem(Tree::key(7));
  QApplication::processEvents();
  ASSERT_EQ(t.o().rowForItem(Tree::key(8)), t.o().rowForItem(Tree::key(7)) + 1);

  // Renamed as the account renames it: the whole tree at once, each folder keeping its row id.
  t.logic->trees[1] = {testing::treeOf(1, QStringLiteral("Notebook"), localLines(QStringLiteral("Work")))};
  t.logic->trees[1][0].folders[6].unread = "3";  // Work
  t.sidebar->foldersUpdated();
  t.c().waitForBuilds();
  t.o().expandItem(Tree::key(7));
  QApplication::processEvents();
  const qint64 parent = t.o().rowForItem(Tree::key(7)), child = t.o().rowForItem(Tree::key(8));
  ASSERT_GE(parent, 0);
  EXPECT_EQ(child, parent + 1) << "the sub-folder is under its renamed parent";
  EXPECT_EQ(t.o().levelForRow(child), t.o().levelForRow(parent) + 1);
  const QImage image = t.view->grab(QRect(0, 0, 240, 300)).toImage().convertToFormat(QImage::Format_RGB32);
  testing::expectGolden(image, QStringLiteral("tests/data/golden/ui/sidebar_local_renamed.png"));
}

}  // namespace
}  // namespace skylark
