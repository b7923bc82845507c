// The folder tree: its shape by account, settings and search as compact outlines; the outline's
// flattening (keys twice, a chain 1,000 deep, the disclosure, groups); superseded builds;
// expanded state across rebuilds and launches; and the golden of a three-level tree.
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

#include "SidebarTestSupport.h"
#include "TreeFixture.h"
#include "platform/ui/KScrollView.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/ui/KOutlineView.h"
#include "platform/ui/KScrollView.h"
#include "support/UiHarness.h"
#include "support/WaitFor.h"
#include "ui/sidebar/FolderControllers.h"
#include "ui/sidebar/FolderTree.h"
#include "ui/sidebar/FolderTreeController.h"
#include "ui/sidebar/FolderView.h"
#include "ui/sidebar/FolderOutlineSource.h"

namespace skylark {
namespace {

using testing::folderKey;
using testing::ManualClock;

using testing::kAlice;
using testing::treeOf;

// Builds the tree and returns it as outline text, so a case compares against one string in which
// two spaces stand for each level. The defaults give a single account, no search, arranged order;
// trimmed() drops the line break at the end so the expected strings need none.
QString shape(const QList<TreeAccount>& accounts, bool all = false, const QString& search = {}, bool arrange = true,
              bool showInAll = true) {
  TreeOptions o;
  o.allAccounts = all;
  // Searches go through treeSearchText first, which is why "  DESIGN " finds Design and a search
  // of blanks alone gives the same tree as no search.
  o.search = treeSearchText(search);
  o.arrange = arrange;
  o.showFoldersInAll = showInAll;
  return describeTree(*buildFolderTree(accounts, o)).trimmed();
}



// Each case runs the builder while the array is being filled, so all trees exist before the first
// comparison. A new case needs only a name, a call of shape() and the outline it should give.
TEST(FolderTree, ShapesByAccountSettingsAndSearch) {
  const TreeAccount alice = treeOf(1, "Alice", kAlice);
  const TreeAccount bob = treeOf(2, "Bob", {"INBOX=1", "Lists", "Lists/Bulk"});
  // The name is printed when a case fails, since the loop reports the same source line for every
  // case.
  struct Case {
    const char* name;
    QString actual, expected;
  } cases[] = {
      {"one account: full names without regard to case, a sub-folder of the Inbox at the top, plain ones under "
       "their parent, All Mail and Archive last",
       shape({alice}), "garden\nWork\nProjects\n  Skylark\n    Design\nWork\n  Plans\nAll Mail\nArchive\n  2024"},
      {"ordered by position (the reverse of the listed order)", shape({alice}, false, {}, false),
       "garden\nWork\n  Plans\nProjects\n  Skylark\n    Design\nAll Mail\nArchive\n  2024\nWork"},
      {"search on full paths, each folder once (Work/Plans only under Work)", shape({alice}, false, "work"),
       "Work\nWork\n  Plans"},
      {"search reaching into a branch", shape({alice}, false, "  DESIGN "), "Design"},
      {"blanks only: no search", shape({alice}, false, "   "), shape({alice})},
      {"All Accounts: groups headed by Inbox, Archive, All Mail", shape({alice, bob}, true),
       "[Alice]\n  INBOX\n    Work\n  Archive\n    2024\n  All Mail\n  garden\n  Projects\n    Skylark\n      Design\n  Work\n"
       "    Plans\n[Bob]\n  INBOX\n  Lists\n    Bulk"},
      {"All Accounts searched: a flat list, no groups", shape({alice, bob}, true, "bulk"), "Bulk"},
      {"All Accounts without folders", shape({alice, bob}, true, {}, true, false), ""},
  };
  // Both sides become std::string so that a mismatch prints as readable outlines. EXPECT rather
  // than ASSERT lets the remaining cases run after one fails.
  for (const Case& c : cases) EXPECT_EQ(c.actual.toStdString(), c.expected.toStdString()) << c.name;
}

// Paths nested far deeper than real mailboxes, and parents that form a ring, are the two inputs
// that would exhaust the stack or never end if the builder walked parents and children by calling
// itself.
TEST(FolderTree, ADeepChainAndACycleBuildWithoutRecursion) {
  QStringList chain;
  QString path = "a";
  // Gives "a", "a/a", "a/a/a" and so on; the last of the 1,000 paths has 1,000 parts, and every
  // path but the first has its parent in the list.
  for (int i = 0; i < 1000; ++i) {
    chain << path;
    path += "/a";
  }
  auto tree = buildFolderTree({treeOf(1, "D", chain)}, {});
  // One node for each path, and below, a single root: no link of the chain was lost or moved to
  // the top level.
  ASSERT_EQ(tree->nodes.size(), 1000u);
  ASSERT_EQ(tree->top.size(), 1u);
  // Two folders naming each other as parents: neither followed round.
  TreeAccount loop = treeOf(2, "L", {"x", "y"});
  // The parent ids are overwritten after treeOf has made two unrelated folders: x now names y and
  // y names x, so neither is a root.
  loop.folders[0].parent = loop.folders[1].key.folder;
  loop.folders[1].parent = loop.folders[0].key.folder;
  // The bound leaves open whether folders in a ring are shown or left out; what counts is that the
  // build returns and lists neither of them twice.
  EXPECT_LE(buildFolderTree({loop}, {})->nodes.size(), 2u);
  EXPECT_TRUE(buildFolderTree({}, {})->nodes.empty());
}

TEST(FolderTree, PositionsOutOfStepComeOutAsAListAndNoRecordIsChanged) {
  const TreeAccount alice = treeOf(1, "Alice", kAlice);
  TreeOptions o;
  // With arrange off the folders are ordered by their stored positions, as in the second case of
  // the shapes test.
  o.arrange = false;
  auto tree = buildFolderTree({alice}, o);
  EXPECT_FALSE(tree->positionChanges.isEmpty());
  // Index 7 is the eighth folder listed, whose position in the fixture is 100 - 8 = 92.
  // Corrections are handed back in positionChanges instead of being written to the record.
  EXPECT_EQ(alice.folders[7].position, 100 - 8) << "the copies stay as they were";
}

// ---- the outline

class Shape : public KOutlineDataSource {
 public:
  // The whole outline as a map from parent to ordered children. A key may stand under several
  // parents, or under its own descendant, which the tests below use on purpose.
  QHash<KOutlineKey, QList<KOutlineKey>> kids;  // the null key: the top
  QSet<KOutlineKey> groups;
  // Each expansion reported by the view, in order, with true when the user caused it. Collapses
  // are not recorded.
  QList<std::pair<KOutlineKey, bool>> expansions;
  // value() gives an empty list for a key without an entry, so leaves need no entry and count as
  // having no children.
  qint64 childCount(KOutlineView&, const KOutlineKey& k) override { return kids.value(k).size(); }
  // The index must be below childCount() for the same key; a leaf has no valid index.
  KOutlineKey child(KOutlineView&, const KOutlineKey& k, qint64 i) override { return kids.value(k)[i]; }
  bool isGroup(KOutlineView&, const KOutlineKey& k) override { return groups.contains(k); }
  // A new plain view for every request. The source keeps no pointer to it, and these tests look at
  // rows and state, not at what the cells contain.
  KView* viewForItem(KOutlineView&, const KOutlineKey&, qint64) override { return new KView; }
  void itemDidExpand(KOutlineView&, const KOutlineKey& k, bool byUser) override { expansions.append({k, byUser}); }
};

// Short form for keys that differ only in their number, the part that rows() prints.
KOutlineKey k(qint64 n) { return KOutlineKey{1, n}; }

// Writes the visible rows on one line, top to bottom, with one dot for each level before the
// number: item 111 two levels down reads "..111". Order, depth and hidden rows can then be checked
// with a single string.
QString rows(KOutlineView& o) {
  QStringList out;
  for (qint64 r = 0; r < o.numberOfRows(); ++r) out << QString(int(o.levelForRow(r)), '.') + QString::number(o.itemAtRow(r).b);
  return out.join(' ');
}

// Follows one outline through opening, closing and selection, then gives the same view a second
// source with a very deep chain.
TEST(KOutlineView, FlattensTheExpandedItemsByKey) {
  auto s = std::make_shared<Shape>();
  s->kids[{}] = {k(1), k(2)};
  s->kids[k(1)] = {k(11), k(12)};
  s->kids[k(11)] = {k(111)};
  s->kids[k(2)] = {k(12)};  // 12 shows under two parents
  KScrollView scroll(QRectF(0, 0, 200, 400));
  auto* o = new KOutlineView(QRectF(0, 0, 200, 400));
  scroll.setDocumentView(o);
  o->setOutlineDataSource(s);
  o->reloadOutline();
  EXPECT_EQ(rows(*o), "1 2");
  // Item 11 is opened while its parent is still closed. The state is remembered by key, so opening
  // 1 below brings 111 into view without another call for 11.
  o->expandItem(k(11));
  EXPECT_EQ(rows(*o), "1 2") << "an open child of a closed parent stays hidden";
  o->expandItem(k(1));
  EXPECT_EQ(rows(*o), "1 .11 ..111 .12 2");
  o->expandItem(k(2));
  EXPECT_EQ(rows(*o), "1 .11 ..111 .12 2 .12");
  // The rows are now 1, 11, 111, 12, 2, 12, numbered from 0, so key 12 stands at rows 3 and 5 and
  // the lookup gives the smaller.
  EXPECT_EQ(o->rowForItem(k(12)), 3) << "the first row of a key shown twice";
  // Three calls, three reports: the opening of 11 was reported too, although it changed no visible
  // row at the time.
  ASSERT_EQ(s->expansions.size(), 3);
  EXPECT_FALSE(s->expansions[0].second) << "code, not the user";
  // 111 lies two levels inside item 1, so collapsing 1 takes away the selected row itself and not
  // just a neighbour.
  o->selectItem(k(111));
  o->collapseItem(k(1));
  EXPECT_EQ(rows(*o), "1 2 .12");
  EXPECT_EQ(o->selectedRow(), 0) << "collapsing around the selection selects the row collapsed";

  // A chain 1,000 deep, all open: flattened without recursion, drawn at the level cap.
  auto chain = std::make_shared<Shape>();
  QSet<KOutlineKey> open;
  chain->kids[{}] = {k(1)};
  // Links 1 to 2, 2 to 3 and so on up to 1000. Items 1 to 999 are open; 1000 is the leaf and needs
  // no entry in either container.
  for (int i = 1; i < 1000; ++i) {
    chain->kids[k(i)] = {k(i + 1)};
    open.insert(k(i));
  }
  o->setOutlineDataSource(chain);
  // Replaces the open keys in one go. The row count is read straight afterwards, with no
  // reloadOutline(), so this call has to flatten the new source.
  o->setExpandedItems(open);
  EXPECT_EQ(o->numberOfRows(), 1000);
  // Item 1000 is at row 999 and 999 levels down. The true level stays available for logic, while
  // drawnLevelForRow() limits the indent alone.
  EXPECT_EQ(o->levelForRow(999), 999);
  EXPECT_EQ(o->drawnLevelForRow(999), KOutlineView::kMaxDrawnLevel);
}

// A row is split by height: the edges mean a place between rows, the middle means the item itself.
// The outcome also depends on whether the row is open, nested or a group.
TEST(KOutlineView, DropProposalsByPlaceInTheRow) {
  auto s = std::make_shared<Shape>();
  s->kids[{}] = {k(1), k(2), k(3)};
  s->kids[k(1)] = {k(11), k(12)};
  s->kids[k(2)] = {k(21)};
  s->groups = {k(3)};
  KScrollView scroll(QRectF(0, 0, 200, 400));
  auto* o = new KOutlineView(QRectF(0, 0, 200, 400));
  // A fixed height makes the last case computable: five rows of 20 end at 100, and the point at 5
  // * 20 + 30 = 130 is clearly below them.
  o->setRowHeight(20);
  scroll.setDocumentView(o);
  o->setOutlineDataSource(s);
  o->reloadOutline();
  o->expandItem(k(1));
  ASSERT_EQ(rows(*o), "1 .11 .12 2 3");
  // Gives the proposal for a point at the given share of the row's height; for a row 20 high, 0.1
  // is 2 points from its top and 0.9 is 18.
  auto at = [&](qint64 row, double fraction) {
    const QRectF r = o->rectOfRow(row);
    return o->proposedDrop(QPointF(50, r.top() + r.height() * fraction));
  };
  // A proposal names a parent and the child index to insert before; index -1 means on the item.
  // Row 2 holds 12, the second child of 1, so its top edge gives {1, 1} and its bottom edge {1,
  // 2}. The null key as parent is the top level.
  struct Case {
    const char* name;
    KOutlineDropProposal actual, expected;
  } cases[] = {
      {"top quarter of a nested row: before it among its siblings", at(2, 0.1), {k(1), 1}},
      {"middle of a nested row: on it", at(2, 0.5), {k(12), -1}},
      {"bottom quarter of a nested row: after it", at(2, 0.9), {k(1), 2}},
      {"bottom quarter of an open row: before its first child", at(0, 0.9), {k(1), 0}},
      {"top quarter of a top-level row", at(3, 0.1), {KOutlineKey{}, 1}},
      {"bottom quarter of a closed row with children: after it", at(3, 0.9), {KOutlineKey{}, 2}},
      {"middle of a group row: on the group", at(4, 0.5), {k(3), -1}},
      {"below the last row: the end of the top level", o->proposedDrop(QPointF(50, 5 * 20 + 30)), {KOutlineKey{}, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.actual.item, c.expected.item) << c.name;
    EXPECT_EQ(c.actual.childIndex, c.expected.childIndex) << c.name;
  }
}

// Items 1 and 2 are each other's child and both are open, so following the open state alone would
// produce rows without end.
TEST(KOutlineView, AnItemNamedItsOwnDescendantIsNotFollowedRound) {
  auto s = std::make_shared<Shape>();
  s->kids[{}] = {k(1)};
  s->kids[k(1)] = {k(2)};
  s->kids[k(2)] = {k(1)};
  KScrollView scroll(QRectF(0, 0, 200, 400));
  auto* o = new KOutlineView(QRectF(0, 0, 200, 400));
  scroll.setDocumentView(o);
  o->setOutlineDataSource(s);
  o->setExpandedItems({k(1), k(2)});
  // The second 1 has itself as an ancestor. It gets a row, since 2 does list it as a child, but
  // its own children are not visited.
  EXPECT_EQ(rows(*o), "1 .2 ..1") << "shown once more, not opened again";
}

// Uses real mouse and key events on a shown view, since the difference between user and code, and
// between triangle and row, is made in the event handling.
TEST(KOutlineView, TheTriangleTogglesWithoutSelectingAndGroupsAreNeverSelected) {
  auto s = std::make_shared<Shape>();
  s->kids[{}] = {k(1), k(2)};
  s->kids[k(1)] = {k(11)};
  s->kids[k(2)] = {k(21)};
  s->groups = {k(2)};
  KScrollView scroll(QRectF(0, 0, 200, 400));
  auto* o = new KOutlineView(QRectF(0, 0, 200, 400));
  scroll.setDocumentView(o);
  o->setOutlineDataSource(s);
  o->reloadOutline();
  // The view has to be shown and its pending events handled before the clicks, so that they meet a
  // laid-out widget.
  scroll.show();
  QApplication::processEvents();
  QTest::mouseClick(o, Qt::LeftButton, Qt::NoModifier, o->frameOfOutlineCellAtRow(0).center().toPoint());
  EXPECT_TRUE(o->isItemExpanded(k(1)));
  EXPECT_EQ(o->numberOfSelectedRows(), 0) << "the triangle does not select";
  ASSERT_EQ(s->expansions.size(), 1);
  EXPECT_TRUE(s->expansions[0].second) << "the user's";
  // Looked up after the first click: opening 1 put 11 in between, so the group has moved from row
  // 1 to row 2.
  const qint64 group = o->rowForItem(k(2));
  QTest::mouseClick(o, Qt::LeftButton, Qt::NoModifier, o->rectOfRow(group).center().toPoint());
  EXPECT_TRUE(o->isItemExpanded(k(2))) << "a click on an account row opens it";
  EXPECT_EQ(o->numberOfSelectedRows(), 0) << "and never selects it";
  // Row 1 is item 11, an ordinary child, which shows that a click does select where the row is
  // neither a group nor hit on its triangle.
  QTest::mouseClick(o, Qt::LeftButton, Qt::NoModifier, o->rectOfRow(1).center().toPoint());
  EXPECT_EQ(o->selectedRow(), 1);
  o->setFocus();
  QTest::keyClick(o, Qt::Key_Left);
  EXPECT_EQ(o->selectedRow(), 0) << "Left from a child goes to its parent";
  // The same key has a second meaning: item 1 is open and now selected, so Left closes it instead
  // of moving on.
  QTest::keyClick(o, Qt::Key_Left);
  EXPECT_FALSE(o->isItemExpanded(k(1)));
}

// ---- the controller

using Tree = testing::TreeFixture;

// Three searches are started without waiting in between, so the earlier ones are superseded before
// their results could be applied.
TEST(FolderTreeController, OnlyTheLastOfRapidSearchesIsApplied) {
  Tree t;
  // The fixture has already applied builds of its own, so the test counts from here and not from
  // zero.
  const auto applied = t.c().applied();
  t.c().Search("p");
  t.c().Search("pr");
  t.c().Search("work");
  t.c().waitForBuilds();
  EXPECT_EQ(t.c().applied(), applied + 1);
  EXPECT_EQ(describeTree(*t.c().snapshot()).trimmed(), "Work\nWork\n  Plans");
  // The snapshot holds three folders, but the second Work is closed, so Plans has no row.
  EXPECT_EQ(t.o().numberOfRows(), 2);
}

// Opened rows are saved after a delay that gathers several changes into one write. Only changes by
// the user may lead to a write; rows opened again by a rebuild must not.
TEST(FolderTreeController, ExpansionSurvivesRebuildsAndLaunchesAndReopeningWritesNothing) {
  // Declared before the fixture so that it is in force when the fixture is built and outlives it.
  // Time then moves only through advance(), one millisecond past the delay each time.
  ManualClock clock;
  Tree t;
  t.o().expandItem(Tree::key(7), true);  // Projects, by the user
  t.o().expandItem(Tree::key(8), true);  // Projects/Skylark
  EXPECT_EQ(t.c().expandedState().writes(), 0u) << "not at once";
  KScheduler::shared().advance(std::chrono::milliseconds(ExpandedFolderState::kWriteDelayMs + 1));
  EXPECT_EQ(t.c().expandedState().writes(), 1u) << "one write for both";
  t.sidebar->foldersUpdated();
  t.c().waitForBuilds();
  EXPECT_TRUE(t.o().isItemExpanded(Tree::key(8))) << "a rebuild opens the saved rows again";
  // Lets a full delay pass again, so a write wrongly scheduled by the rebuild would have happened
  // before the count is checked.
  KScheduler::shared().advance(std::chrono::milliseconds(ExpandedFolderState::kWriteDelayMs + 1));
  EXPECT_EQ(t.c().expandedState().writes(), 1u) << "re-expanding writes nothing";
  // Work starts closed and the number of toggles is odd, so it ends open. That is why folder 1010
  // is in the saved set below; with 100 toggles it would be missing.
  for (int i = 0; i < 101; ++i) {
    if (t.o().isItemExpanded(Tree::key(10)))
      t.o().collapseItem(Tree::key(10), true);
    else
      t.o().expandItem(Tree::key(10), true);
  }
  KScheduler::shared().advance(std::chrono::milliseconds(ExpandedFolderState::kWriteDelayMs + 1));
  EXPECT_EQ(t.c().expandedState().writes(), 2u) << "101 toggles within a second: one write";
  // writes() already counts the second write while the file may still be on its way, so the test
  // waits for its end before reading.
  ASSERT_TRUE(testing::waitFor([&] { return t.c().expandedState().lastWriteEnded() == 2; }));
  // The next launch reads the same rows back.
  QFile f(t.logic->statePath);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const auto saved = ExpandedFolderState::decode(f.readAll()).value(1);
  // Key 7 of the fixture is folder 1007, and so on. Compared as a set, because the order in the
  // file carries no meaning.
  EXPECT_EQ(saved, (QSet<FolderKey>{FolderKey{1, 1007, false}, FolderKey{1, 1008, false}, FolderKey{1, 1010, false}}));
}

TEST(FolderTreeController, ADamagedStateFileStartsWithNothingOpen) {
  // The length is given for the first text because it begins with a zero byte, which would
  // otherwise end it at once. The last text has a known version but an account that is no number,
  // an entry with a string for an id and an entry that is too short.
  for (const QByteArray& junk : {QByteArray("\x00\x01garbage", 9), QByteArray("{\"version\":7}"), QByteArray("[1,2]"),
                                 QByteArray(R"({"version":1,"accounts":{"x":[[1,2,true]],"1":[[1,"a",true],[1]]}})")}) {
    // Empty means without accounts as well: an account whose entries are all refused must not stay
    // behind with an empty set.
    EXPECT_TRUE(ExpandedFolderState::decode(junk).isEmpty()) << junk.toStdString();
  }
  // The round trip covers both values of the key's flag, and an id of 0, so neither is mistaken
  // for a damaged entry.
  const QHash<qint64, QSet<FolderKey>> state{{1, {FolderKey{1, 5, false}, FolderKey{1, 0, true}}}};
  EXPECT_EQ(ExpandedFolderState::decode(ExpandedFolderState::encode(state)), state);
}

TEST(FolderTreeController, TheTreeTakesPartInTheOneSelectionRuleAndShowsItsSnapshot) {
  Tree t;
  // Skylark has a row only while Projects is open; without this the lookup below finds nothing to
  // click.
  t.o().expandItem(Tree::key(7), true);
  const qint64 row = t.o().rowForItem(Tree::key(8));  // Projects/Skylark
  ASSERT_GE(row, 0);
  QTest::mouseClick(&t.o(), Qt::LeftButton, Qt::NoModifier, t.o().rectOfRow(row).center().toPoint());
  EXPECT_EQ(t.logic->selected, (FolderKey{1, 1008, false}));
  EXPECT_EQ(t.view->ftv()->table()->numberOfSelectedRows(), 0) << "the standard section let go";
  t.sidebar->foldersUpdated();
  t.c().waitForBuilds();
  EXPECT_EQ(t.logic->selected, (FolderKey{1, 1008, false})) << "a folder the tree shows is kept over a reload";
  EXPECT_EQ(t.o().selectedRow(), row);
  // Selecting a folder of another section has to clear the tree, the reverse of the click above,
  // so that one folder at most is highlighted in the sidebar.
  t.logic->selectFolder(folderKey(1, 5));
  EXPECT_EQ(t.o().numberOfSelectedRows(), 0) << "Sent is not in the tree";
  // The live folders change after the copy: the tree shows what was copied until the next build.
  t.logic->trees[1][0].folders[7].name = "Renamed meanwhile";
  EXPECT_EQ(t.c().snapshot()->node(FolderKey{1, 1008, false})->name, "Skylark");
}

TEST(FolderTreeController, TypingInTheSearchFieldSearchesAtEachChange) {
  Tree t;
  t.logic->settings.folderSearch = true;
  // The setting alone changes nothing on screen; layoutChanged() makes the sidebar read it and
  // show the field.
  t.sidebar->layoutChanged();
  t.c().waitForBuilds();
  QLineEdit* field = t.view->fcv()->searchField();
  ASSERT_TRUE(field->isVisible());
  QTest::keyClicks(field, "wor");
  // The state follows the typed text at once, before any build has finished; the snapshot is
  // checked only after waiting.
  EXPECT_TRUE(t.c().isSearching());
  t.c().waitForBuilds();
  EXPECT_EQ(describeTree(*t.c().snapshot()).trimmed(), "Work\nWork\n  Plans");
  field->clear();
  EXPECT_FALSE(t.c().isSearching());
  t.c().waitForBuilds();
  // An empty field brings back the full tree, compared with a fresh build from the same folders
  // and not with a copied string.
  EXPECT_EQ(describeTree(*t.c().snapshot()).trimmed(), shape({treeOf(1, "Alice", kAlice)}));
}

TEST(FolderTreeController, TheTreeStartsAtTheTopUnlessTheFolderFilterIsOn) {
  Tree t;
  KScrollView* scroll = t.o().enclosingScrollView();
  ASSERT_NE(scroll, nullptr);
  // Sizes are taken from the container, so the expectations hold for any size the fixture gives
  // it.
  const double W = t.view->fcv()->bounds().width(), H = t.view->fcv()->bounds().height();
  EXPECT_EQ(scroll->frame(), QRectF(0, 0, W, H)) << "no empty strip above the tree with the filter off";
  EXPECT_FALSE(t.view->fcv()->searchField()->isVisible());
  t.logic->settings.folderSearch = true;
  t.sidebar->layoutChanged();
  t.c().waitForBuilds();
  QApplication::processEvents();
  // The strip for the field is taken from the tree's height, not added to it: the tree moves down
  // by 25 and still ends at H.
  EXPECT_EQ(scroll->frame(), QRectF(0, 25, W, H - 25));
  // Starts 8 from the left and is W - 20 wide, which leaves 12 on the right; 20 high, so 5 remain
  // above the tree.
  EXPECT_EQ(t.view->fcv()->searchField()->geometry(), QRect(8, 0, int(W) - 20, 20));
}

TEST(FolderTreeController, ASecondClickOrARightClickAsksForTheFolderMenu) {
  Tree t;
  QList<FolderKey> asked;
  t.sidebar->setFolderMenuHandler([&](const FolderKey& k, QWidget* at, QPoint) {
    EXPECT_EQ(at, &t.o());
    asked << k;
  });
  const qint64 work = t.o().rowForItem(Tree::key(10));
  const QPoint middle = t.o().rectOfRow(work).center().toPoint() + QPoint(40, 0);
  // Qt sends a whole first click before the double click, so one call exercises both the selection
  // and the request for the menu.
  QTest::mouseDClick(&t.o(), Qt::LeftButton, Qt::NoModifier, middle);
  EXPECT_EQ(t.logic->selected, (FolderKey{1, 1010, false})) << "the first click selects";
  const QPoint projects = t.o().rectOfRow(t.o().rowForItem(Tree::key(7))).center().toPoint();
  // Built by hand and sent directly, with the point both in the view's coordinates and on the
  // screen, as the event requires.
  QContextMenuEvent right(QContextMenuEvent::Mouse, projects, t.o().mapToGlobal(projects));
  QApplication::sendEvent(&t.o(), &right);
  // Exactly one request for each gesture, in order: the double click on Work did not ask twice.
  EXPECT_EQ(asked, (QList<FolderKey>{FolderKey{1, 1010, false}, FolderKey{1, 1007, false}}));
}

// Going down, the sections follow as lower folders, standard folders, tree. Focus and selection
// have to move together when an arrow key leaves a section.
TEST(FolderSections, ArrowsAtTheEndsOfASectionGoOnToTheNextOne) {
  Tree t;
  KTableView* standard = t.view->ftv()->table();
  KTableView* lower = t.view->fdv()->table();
  const auto& rows = t.sidebar->standardFolderLayoutControllerx()->GetArray();
  ASSERT_FALSE(rows.isEmpty());
  t.logic->selectFolder(rows.last().key);  // the last standard folder
  standard->setFocus();
  QTest::keyClick(standard, Qt::Key_Down);
  EXPECT_TRUE(t.o().hasFocus()) << "down from the last standard folder: the tree";
  EXPECT_EQ(t.o().selectedRow(), 0);
  // The outline has its own key type, so the row's key is converted before it is compared with the
  // selected folder.
  EXPECT_EQ(t.logic->selected, FolderOutlineSource::folderKey(t.o().itemAtRow(0)));
  EXPECT_EQ(standard->numberOfSelectedRows(), 0) << "the standard section let go";
  QTest::keyClick(&t.o(), Qt::Key_Up);
  EXPECT_TRUE(standard->hasFocus()) << "up from the tree's first row: the standard folders";
  EXPECT_EQ(standard->selectedRow(), 0) << "which had no selection: its first row";
  QTest::keyClick(standard, Qt::Key_Up);
  EXPECT_TRUE(lower->hasFocus()) << "up from the first standard folder: the lower folders";
  EXPECT_EQ(lower->selectedRow(), 0);
  // Selects the last lower folder so that Down has no further row in this section and must leave
  // it.
  t.logic->selectFolder(t.sidebar->downFolderLayoutControllerx()->GetArray().last().key);
  QTest::keyClick(lower, Qt::Key_Down);
  EXPECT_TRUE(standard->hasFocus()) << "down from the last lower folder: the standard folders again";
}

TEST(FolderTreeController, CountChangesReachTheCellsOnScreenAndOutliveAnOlderBuild) {
  Tree t;
  const qint64 work = t.o().rowForItem(Tree::key(10));
  ASSERT_GE(work, 0);
  // Taken as a baseline because drawing the fixture may already have repainted cells.
  const auto repaints = t.c().cellRepaints();
  t.sidebar->folderCountsChanged(FolderKey{1, 1010, false}, "5", "9");
  t.sidebar->folderCountsChanged(FolderKey{1, 1011, false}, "4", "4");  // Work/Plans: closed, no cell
  // Count changes are collected and handed on together; flush() delivers them now, so the checks
  // need not wait.
  t.sidebar->counts().flush();
  EXPECT_EQ(t.c().folderRecord(work)->unread, "5");
  EXPECT_EQ(t.c().cellRepaints(), repaints + 1) << "only the cell on screen";
  // A build from copies taken before the change lands after it: the newer count stays.
  t.c().apply(buildFolderTree({treeOf(1, "Alice", kAlice)}, {}), 1);
  // The row is looked up again, since applying a tree lays out the rows anew.
  EXPECT_EQ(t.c().folderRecord(t.o().rowForItem(Tree::key(10)))->unread, "5");
  t.o().expandItem(Tree::key(10));
  // Plans had no cell when its count changed and the older build came in between, yet opening Work
  // shows the new count: it is kept by folder, not by cell.
  EXPECT_EQ(t.c().folderRecord(t.o().rowForItem(Tree::key(11)))->unread, "4");
}

TEST(FolderTreeController, GoldenOfAThreeLevelTree) {
  Tree t(false);
  // Written to the live folders, so a rebuild has to copy them before the tree can show the
  // counts. Index 9 is key 10, one less than the fixture's number.
  t.logic->trees[1][0].folders[9].unread = "3";    // Work
  t.logic->trees[1][0].folders[10].unread = "12";  // Work/Plans
  t.sidebar->foldersUpdated();
  t.c().waitForBuilds();
  t.o().expandItem(Tree::key(7));
  t.o().expandItem(Tree::key(8));
  t.o().expandItem(Tree::key(10));
  t.o().expandItem(Tree::key(4));
  t.logic->selectFolder(FolderKey{1, 1011, false});  // Work/Plans
  QApplication::processEvents();
  // A fixed area and one pixel format without alpha keep the picture comparable with the stored
  // one.
  const QImage image = t.view->grab(QRect(0, 0, 240, 460)).toImage().convertToFormat(QImage::Format_RGB32);
  testing::expectGolden(image, QStringLiteral("tests/data/golden/ui/sidebar_tree.png"));
}

}  // namespace
}  // namespace skylark
