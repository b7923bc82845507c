// The one-selection rule among the sidebar's tables, following the selected folder, and the
// selection across reloads.
#include <QTest>

#include <gtest/gtest.h>

#include "SidebarTestSupport.h"
#include "platform/ui/KTableView.h"
#include "ui/sidebar/FolderControllers.h"
#include "ui/sidebar/FolderView.h"
#include "ui/sidebar/FolderTableSource.h"

namespace skylark {
namespace {

using testing::folderKey;

struct Column : testing::SidebarFixture {
  // A member of the derived struct, so it is destroyed before the fixture's sidebar that it is
  // attached to.
  std::unique_ptr<FolderView> view = std::make_unique<FolderView>(QRectF(0, 0, 220, 640));
  int changing = 0;
  Column() {
    view->attach(sidebar.get());
    // Counts notices from the very start. The first load selects the inbox by code and must post
    // none, or the count of 1 after the first click would not hold. The lambda keeps `this`, so a
    // Column must stay where it was built.
    sidebar->addSelectionChangingListener([this](const void*) { ++changing; });
    sidebar->reloadAll(true);
    view->show();
    QApplication::processEvents();
  }
  KTableView* top() { return view->ftv()->table(); }
  KTableView* down() { return view->fdv()->table(); }
  static QPoint centreOf(KTableView* t, qint64 row) { return t->rectOfRow(row).center().toPoint(); }
  // Gives -1 when no row is selected, because FolderForRow returns null for a row outside the
  // list.
  qint64 selectedCode(KTableView* t, const FolderGenericController& c) {
    const SidebarFolder* f = c.FolderForRow(t->selectedRow());
    return f ? f->code : -1;
  }
};

TEST(FolderSelection, AMouseSelectionInOneTableClearsTheOthersAndSelectsTheFolder) {
  Column c;
  auto& standard = *c.sidebar->standardFolderLayoutControllerx();
  auto& lower = *c.sidebar->downFolderLayoutControllerx();
  EXPECT_EQ(c.logic->selected, folderKey(1, 1)) << "the first account's inbox after the first load";
  EXPECT_EQ(c.selectedCode(c.top(), standard), 1);

  // Rows count from 0 and the lower list begins 53, 54, 10, 11, so row 3 is code 11.
  QTest::mouseClick(c.down(), Qt::LeftButton, Qt::NoModifier, Column::centreOf(c.down(), 3));  // To Do
  EXPECT_EQ(c.changing, 1) << "one mouse selection, one notice";
  EXPECT_EQ(c.logic->selected, folderKey(1, 11));
  EXPECT_EQ(c.top()->numberOfSelectedRows(), 0) << "the other table let go";
  EXPECT_EQ(c.selectedCode(c.down(), lower), 11);

  // Arrow keys post nothing, yet the other table still shows no selection: the new folder is
  // not among its rows.
  c.top()->setFocus();
  // The key goes straight to the lower table, whichever has the focus, and moves from row 3 to row
  // 4, code 13. The upper table must stay clear by following the selected folder, as no notice
  // reaches it.
  QTest::keyClick(c.down(), Qt::Key_Down);
  EXPECT_EQ(c.changing, 1);
  EXPECT_EQ(c.logic->selected, folderKey(1, 13));
  EXPECT_EQ(c.top()->numberOfSelectedRows(), 0);

  // A click on the row already selected changes nothing and posts nothing.
  QTest::mouseClick(c.down(), Qt::LeftButton, Qt::NoModifier, Column::centreOf(c.down(), 4));
  EXPECT_EQ(c.changing, 1);
}

TEST(FolderSelection, TheTablesFollowTheSelectedFolderAndAFolderInTwoShowsInBoth) {
  Column c;
  auto& list = *c.sidebar->accountLeftFolderLayoutControllerx();
  // The column does not show the account bar's list, so a bare table stands in for it. It is
  // attached after the first load and needs its own RefreshDataFolder to get rows.
  KTableView listTable;
  FolderTableSource::attach(list, &listTable);
  list.RefreshDataFolder();
  c.logic->selectFolder(folderKey(1, 5));
  EXPECT_EQ(c.selectedCode(c.top(), *c.sidebar->standardFolderLayoutControllerx()), 5);
  EXPECT_EQ(c.selectedCode(&listTable, list), 5) << "the account bar's list holds Sent too";
  EXPECT_EQ(c.down()->numberOfSelectedRows(), 0);
  c.sidebar->selectedFolderChanged(FolderKey{});
  EXPECT_EQ(c.selectedCode(c.top(), *c.sidebar->standardFolderLayoutControllerx()), 5) << "a null folder changes nothing";
  EXPECT_EQ(c.sidebar->standardFolderLayoutControllerx()->FolderForRow(-1), nullptr);
  // The standard list has six rows, 0 to 5, so 6 is the first index past the end.
  EXPECT_EQ(c.sidebar->standardFolderLayoutControllerx()->FolderForRow(6), nullptr);
}

// The selection has to be restored by folder key and not by row number. Hiding Starred makes the
// list 1,4,5,55,7 with Drafts in row 1; once it is back, row 1 is Starred and Drafts is in row 2.
TEST(FolderSelection, AReloadWithARowAboveKeepsTheSameFolderSelected) {
  Column c;
  c.logic->accountList[0].standard[2].hidden = true;  // Starred hidden
  c.sidebar->foldersUpdated();
  c.logic->selectFolder(folderKey(1, 4));  // Drafts, row 1 while Starred is hidden
  ASSERT_EQ(c.top()->selectedRow(), 1);
  c.logic->setShowHidden(true);  // Starred comes back above it
  EXPECT_EQ(c.top()->selectedRow(), 2);
  EXPECT_EQ(c.logic->selected, folderKey(1, 4)) << "a reload for a setting keeps the user's folder";
}

TEST(FolderSelection, AnAccountChangeSelectsItsFirstFolderAndAGoneFolderFallsBackToTheFirst) {
  Column c;
  c.logic->selectFolder(folderKey(1, 7));
  c.sidebar->foldersUpdated();
  EXPECT_EQ(c.logic->selected, folderKey(1, 7)) << "another client changed the folder list: Trash stays";
  c.logic->selectAccount(2);
  EXPECT_EQ(c.logic->selected, folderKey(2, 1));
  c.logic->accountList[1].standard.remove(1);
  // Picks the inbox explicitly after its removal, while the sidebar has not yet been told. Even
  // the user's own choice must give way when the reload no longer finds its row.
  c.logic->selectFolder(folderKey(2, 1));
  c.sidebar->foldersUpdated();
  EXPECT_EQ(c.logic->selected, folderKey(2, 2)) << "the inbox is gone: the first remaining folder";
}

TEST(FolderSelection, AFolderPickedBeforeTheAccountsFoldersArrivedGivesWayToTheFirstOne) {
  Column c;
  // A reference into the account list, so the edits below change what the next foldersUpdated
  // reads, while `all` is a separate copy to restore from. Appending an account in between could
  // leave the reference dangling.
  auto& standard = c.logic->accountList[0].standard;
  const auto all = standard;
  // keys() returns a list of its own, so removing entries inside the loop does not disturb the
  // iteration.
  for (const qint64 code : standard.keys())
    if (code != 55) standard.remove(code);  // a first listing: only the virtual Search folder yet
  const FolderKey first = folderKey(1, 1);
  c.sidebar->foldersUpdated();
  const FolderKey early = c.logic->selected;
  ASSERT_FALSE(early.isNull());
  ASSERT_NE(early, first);
  standard = all;  // the folder sync's list
  c.sidebar->foldersUpdated();
  EXPECT_EQ(c.logic->selected, first) << "the sidebar's own pick gives way to the first folder";
  // The key is the same one the sidebar picked earlier, yet the outcome is the opposite. The
  // sidebar therefore has to remember who chose the folder, since the key alone cannot tell: 55
  // gives way to 1 the first time and stays the second.
  c.logic->selectFolder(early);  // now the user's own choice
  c.sidebar->foldersUpdated();
  EXPECT_EQ(c.logic->selected, early) << "a folder the user picked stays";
}

// No FolderView is attached, so the controller has no table to select in or clear, and each call
// must cope with that. Rows still come from its own data: 1,2,4,5 puts code 5 in row 3.
TEST(FolderSelection, ATableWithoutItsViewIgnoresSelectionChanges) {
  testing::SidebarFixture f;
  auto& standard = *f.sidebar->standardFolderLayoutControllerx();
  standard.SelectFolder(folderKey(1, 1));
  standard.FolderSelectionChanging(nullptr);
  standard.RefreshDataFolder();
  EXPECT_EQ(standard.RowForFolder(folderKey(1, 5)), 3);
}

}  // namespace
}  // namespace skylark
