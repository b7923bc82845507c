// Drops in the folder tree: what a dropped folder would do, decided on the snapshot before any
// server is asked (one table of cases), and drops through the outline: the drop line and the
// highlight, folders moved while the row waits for the server, messages and files, and foreign
// data refused.
#include <QDropEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "SidebarTestSupport.h"
#include "TreeFixture.h"
#include "platform/ui/KDragTrust.h"
#include "platform/ui/KPasteboard.h"
#include "platform/ui/KOutlineView.h"
#include "support/UiHarness.h"
#include "support/WaitFor.h"
#include "ui/sidebar/FolderControllers.h"
#include "ui/sidebar/FolderTreeController.h"
#include "ui/sidebar/FolderTreeDrop.h"
#include "ui/sidebar/FolderView.h"
#include "ui/sidebar/SidebarDrop.h"

namespace skylark {
namespace {

using testing::treeOf;

using testing::kAlice;

FolderKey k(int line, qint64 account = 1) { return FolderKey{account, account * 1000 + line, false}; }

QString describe(const FolderDropPlan& p, const TreeSnapshot& tree) {
  if (!p.ok()) return QStringLiteral("refused");
  QStringList order;
  for (const FolderKey& f : p.order) order << tree.node(f)->path;
  return QStringLiteral("%1 %2 at %3 [%4]")
      .arg(p.kind == FolderDropPlan::Kind::reorder ? "reorder" : "reparent", p.newPath.isEmpty() ? "-" : p.newPath)
      .arg(p.index)
      .arg(order.join(", "));
}

TEST(FolderTreeDrop, EveryLocalConditionIsSettledBeforeTheServerIsAsked) {
  TreeOptions byName, byPlace;
  byPlace.arrange = false;
  TreeAccount flat = treeOf(3, "Flat", {"INBOX=1", "One", "Two"});
  flat.delimiter.clear();
  const QList<TreeAccount> accounts{treeOf(1, "Alice", kAlice), treeOf(2, "Bob", {"INBOX=1", "Lists"})};
  const auto named = buildFolderTree(accounts, byName), placed = buildFolderTree(accounts, byPlace);
  const auto flatTree = buildFolderTree({flat}, byPlace);
  struct Case {
    const char* what;
    bool arrange;
    FolderKey dragged, target;
    qint64 index;
    QString expected;
  } cases[] = {
      {"onto a plain folder: renamed under it, as its first child", true, k(11), k(7), -1,
       "reparent Projects/Plans at 0 [Work/Plans, Projects/Skylark]"},
      {"between the children of another folder: at that place", true, k(11), k(7), 1,
       "reparent Projects/Plans at 1 [Projects/Skylark, Work/Plans]"},
      {"to the top level: its leaf", true, k(9), {}, 0,
       "reparent Design at 0 [Projects/Skylark/Design, garden, INBOX/Work, Projects, Work, All Mail, Archive, Lists]"},
      {"an Inbox sub-folder re-ordered among the top-level rows it shows in: no rename", false, k(2), {}, 0,
       "reorder - at 0 [INBOX/Work, garden, Work, Projects, All Mail, Archive, Lists]"},
      {"a re-order while arranged by name", true, k(2), {}, 0, "refused"},
      {"onto its own sub-folder", true, k(7), k(9), -1, "refused"},
      {"onto itself", true, k(7), k(7), -1, "refused"},
      {"onto a standard folder", true, k(11), k(6), -1, "refused"},
      {"a standard folder dragged", true, k(6), k(7), -1, "refused"},
      {"onto another account's folder", true, k(11), k(2, 2), -1, "refused"},
      {"an index past the children", true, k(11), k(7), 2, "refused"},
      {"a folder gone from the tree", true, k(99), k(7), -1, "refused"},
      {"a target gone from the tree", true, k(11), k(99), -1, "refused"},
  };
  for (const Case& c : cases) {
    const TreeSnapshot& tree = c.arrange ? *named : *placed;
    EXPECT_EQ(describe(planFolderDrop(tree, c.dragged, c.target, c.index, c.arrange), tree), c.expected) << c.what;
  }
  // Without a delimiter a folder cannot go under another ("One" + "Two" is no path); the top
  // level still re-orders.
  EXPECT_FALSE(planFolderDrop(*flatTree, k(2, 3), k(3, 3), -1, false).ok());
  EXPECT_EQ(planFolderDrop(*flatTree, k(3, 3), {}, 0, false).kind, FolderDropPlan::Kind::reorder);
  // A name the destination already holds is not asked for.
  const auto clash = buildFolderTree({treeOf(1, "Alice", {"Plans", "Work", "Work/Plans"})}, byName);
  EXPECT_FALSE(planFolderDrop(*clash, k(3), {}, 0, true).ok());
}

// ---- through the outline

struct Tree : testing::TreeFixture {
  QWidget source;  // a widget of this process, as the drag's source
  Tree() { o().expandItem(key(10), true); }  // Work, to show Work/Plans
  qint64 row(int line) { return o().rowForItem(key(line)); }
  // A point in a row: `f` from its top (0.5 the middle).
  QPointF at(int line, double f) {
    const QRectF r = o().rectOfRow(row(line));
    return QPointF(r.center().x(), r.top() + r.height() * f);
  }
  KDraggingInfo info(const QMimeData& data, QPointF where, QObject* from, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    KDraggingInfo i;
    i.data = &data;
    i.location = where;
    i.source = from;
    i.modifiers = mods;
    i.sourceOperations = Qt::MoveAction | Qt::CopyAction;
    return i;
  }
};

std::unique_ptr<QMimeData> folderDrag(const FolderKey& f) {
  auto data = std::make_unique<QMimeData>();
  data->setData(FolderLayoutTreeController::foldersType(), FolderLayoutTreeController::encodeFolder(f));
  return data;
}

TEST(FolderTreeDrop, AFolderDropShowsWhereItGoesAndWaitsForTheServerWithoutHoldingTheMainThread) {
  Tree t;
  const auto plans = folderDrag(k(11));
  // The middle of a row: onto it (highlight, no line); its upper quarter: between rows (a line
  // at the level the folder would take).
  EXPECT_EQ(t.o().validateDropAt(t.info(*plans, t.at(7, 0.5), &t.source)), Qt::MoveAction);
  EXPECT_EQ(t.o().dropTargetRow(), t.row(7));
  EXPECT_TRUE(t.o().dropLineFrame().isEmpty());
  EXPECT_EQ(t.o().validateDropAt(t.info(*plans, t.at(7, 0.1), &t.source)), Qt::MoveAction);
  EXPECT_EQ(t.o().dropTargetRow(), -1);
  const QRectF line = t.o().dropLineFrame();
  EXPECT_EQ(line.top(), t.o().rectOfRow(t.row(7)).top() - 1);
  EXPECT_EQ(line.left(), 4) << "a top-level place";
  // Onto its own parent's child row with a level: the line is indented.
  EXPECT_EQ(t.o().validateDropAt(t.info(*plans, t.at(11, 0.1), &t.source)), Qt::IgnoreAction)
      << "arranged by name: its own siblings keep their order";
  EXPECT_TRUE(t.o().dropLineFrame().isEmpty());
  // Foreign data (no source in this process, or no token) is refused.
  EXPECT_EQ(t.o().validateDropAt(t.info(*plans, t.at(7, 0.5), nullptr)), Qt::IgnoreAction);
  QMimeData forged;
  forged.setData(FolderLayoutTreeController::foldersType(), R"({"rowid":1011,"accid":1,"group":false})");
  EXPECT_EQ(t.o().validateDropAt(t.info(forged, t.at(7, 0.5), &t.source)), Qt::IgnoreAction);

  // Dropped onto Projects: accepted at once; the server is asked and the row waits, faint.
  ASSERT_TRUE(t.o().acceptDropAt(t.info(*plans, t.at(7, 0.5), &t.source)));
  ASSERT_EQ(t.logic->pendingMoves.size(), 1);
  EXPECT_EQ(t.logic->pendingMoves[0].first.newPath, "Projects/Plans");
  EXPECT_EQ(t.logic->pendingMoves[0].first.order, (QList<FolderKey>{k(11), k(8)}));
  EXPECT_TRUE(t.c().isBusy(k(11)));
  EXPECT_EQ(t.o().validateDropAt(t.info(*plans, t.at(12, 0.5), &t.source)), Qt::IgnoreAction)
      << "a folder waiting for the server is not dropped again";
  // The server refuses: a notice, and the tree as it was.
  const auto applied = t.c().applied();
  t.logic->pendingMoves[0].second(QStringLiteral("NO [ALREADYEXISTS]"));
  EXPECT_FALSE(t.c().isBusy(k(11)));
  ASSERT_EQ(t.logic->notices.size(), 1);
  EXPECT_TRUE(t.logic->notices[0].contains("ALREADYEXISTS"));
  t.c().waitForBuilds();
  EXPECT_EQ(t.c().applied(), applied + 1) << "the tree is read again";

  // A re-order with arranging off asks for no rename.
  t.logic->settings.arrange = false;
  t.sidebar->layoutChanged();
  t.c().waitForBuilds();
  const auto garden = folderDrag(k(12));
  ASSERT_TRUE(t.o().acceptDropAt(t.info(*garden, t.at(7, 0.1), &t.source)));
  ASSERT_EQ(t.logic->pendingMoves.size(), 2);
  EXPECT_TRUE(t.logic->pendingMoves[1].first.newPath.isEmpty());
  t.logic->pendingMoves[1].second(QString());
  EXPECT_EQ(t.logic->notices.size(), 1);
}

TEST(FolderTreeDrop, MessagesGoOntoAFolderAndFilesAreImportedIntoTheRowDroppedOn) {
  Tree t;
  auto msgs = std::make_unique<QMimeData>();
  msgs->setData(SidebarDrop::messagesType(), SidebarDrop::encodeMessages({DraggedMessage{5, 1, false}, DraggedMessage{6, 1, false}}));
  EXPECT_EQ(t.o().validateDropAt(t.info(*msgs, t.at(7, 0.1), &t.source)), Qt::IgnoreAction) << "not between rows";
  EXPECT_EQ(t.o().validateDropAt(t.info(*msgs, t.at(7, 0.5), &t.source, Qt::ControlModifier)), Qt::CopyAction);
  ASSERT_TRUE(t.o().acceptDropAt(t.info(*msgs, t.at(7, 0.5), &t.source)));
  ASSERT_EQ(t.logic->folderMoves.size(), 1);
  EXPECT_EQ(std::get<1>(t.logic->folderMoves[0]), k(7));
  EXPECT_FALSE(std::get<2>(t.logic->folderMoves[0])) << "a move";
  EXPECT_EQ(std::get<0>(t.logic->folderMoves[0]).size(), 2);
  EXPECT_EQ(t.o().validateDropAt(t.info(*msgs, t.at(7, 0.5), nullptr)), Qt::IgnoreAction) << "another program's";

  QTemporaryDir dir;
  QFile file(dir.filePath("note.eml"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("Subject: hi\r\n\r\nhello\r\n");
  file.close();
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(file.fileName()), QUrl::fromLocalFile(dir.filePath("x.txt"))});
  QStringList failures{"not yet"};
  t.sidebar->setImportDone([&](const QStringList& f) { failures = f; });
  EXPECT_EQ(t.o().validateDropAt(t.info(files, t.at(12, 0.5), nullptr)), Qt::CopyAction) << "files come from other programs";
  ASSERT_TRUE(t.o().acceptDropAt(t.info(files, t.at(12, 0.5), nullptr)));
  ASSERT_TRUE(testing::waitFor([&] {
    QApplication::processEvents();
    return failures.isEmpty();
  }));
  {
    std::lock_guard l(t.logic->mutex);
    ASSERT_EQ(t.logic->imports.size(), 1);
    EXPECT_EQ(t.logic->imports[0].first, k(12)) << "into the row dropped on (garden)";
  }

  // The same through the outline's own drag events: entry, the highlight, the drop.
  failures = QStringList{"not yet"};
  const QPoint onWork = t.o().rectOfRow(t.row(10)).center().toPoint();
  QDragEnterEvent enter(onWork, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&t.o(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(t.o().dropTargetRow(), t.row(10));
  QDropEvent drop(onWork, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&t.o(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(t.o().dropTargetRow(), -1) << "the highlight goes with the drop";
  ASSERT_TRUE(testing::waitFor([&] {
    QApplication::processEvents();
    return failures.isEmpty();
  }));
  std::lock_guard l(t.logic->mutex);
  ASSERT_EQ(t.logic->imports.size(), 2);
  EXPECT_EQ(t.logic->imports[1].first, k(10)) << "into Work";
}

TEST(FolderTreeDrop, GoldenOfTheDropLineAndTheDropHighlight) {
  Tree t;
  t.logic->settings.arrange = false;
  t.sidebar->layoutChanged();
  t.c().waitForBuilds();
  t.o().expandItem(Tree::key(7));  // Projects
  const auto garden = folderDrag(k(12));
  // Between Projects' children: a line at their level, above Skylark.
  ASSERT_EQ(t.o().validateDropAt(t.info(*garden, t.at(8, 0.1), &t.source)), Qt::MoveAction);
  QApplication::processEvents();
  QImage line = t.view->grab(QRect(0, 0, 240, 400)).toImage().convertToFormat(QImage::Format_RGB32);
  // Onto Work: its row highlighted, no line.
  ASSERT_EQ(t.o().validateDropAt(t.info(*garden, t.at(10, 0.5), &t.source)), Qt::MoveAction);
  QApplication::processEvents();
  const QImage onto = t.view->grab(QRect(0, 0, 240, 400)).toImage().convertToFormat(QImage::Format_RGB32);
  QImage both(480, 400, QImage::Format_RGB32);
  QPainter p(&both);
  p.drawImage(0, 0, line);
  p.drawImage(240, 0, onto);
  p.end();
  testing::expectGolden(both, QStringLiteral("tests/data/golden/ui/sidebar_tree_drops.png"));
}

TEST(FolderTreeDrop, OnlyOnePlainFolderStartsADrag) {
  Tree t;
  const auto board = KPasteboard::make();
  KPasteboard& pasteboard = *board;
  EXPECT_FALSE(t.c().writeItems({k(6)}, pasteboard)) << "All Mail";
  EXPECT_FALSE(t.c().writeItems({k(7), k(10)}, pasteboard)) << "two folders";
  ASSERT_TRUE(t.c().writeItems({k(7)}, pasteboard));
  std::unique_ptr<QMimeData> data(pasteboard.makeMimeData());
  KDraggingInfo own;
  own.data = data.get();
  own.source = &t.source;
  EXPECT_EQ(t.c().draggedFolder(own), k(7));
}

}  // namespace
}  // namespace skylark
