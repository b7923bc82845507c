// Drops on the flat tables: dragged messages (own drags only), dropped message files (regular
// files only, into the row dropped on, failures named in one notice), and the drop highlight.
#include <QDir>
#include <QDragMoveEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

#include "SidebarTestSupport.h"
#include "platform/ui/KDragTrust.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableRowView.h"
#include "platform/ui/KTableView.h"
#include "support/WaitFor.h"
#include "ui/sidebar/FolderControllers.h"
#include "ui/sidebar/SidebarDrop.h"
#include "ui/sidebar/FolderTableSource.h"

namespace skylark {
namespace {

using testing::DropOffer;
using testing::folderKey;

// The sections' controllers loaded for account 1, each with a table of its own.
struct Tables : testing::SidebarFixture {
  // Members go before their base, so both tables are destroyed while the sidebar they are attached
  // to still exists.
  KTableView top, down;
  QObject ownWidget;  // stands for the dragging widget of this process
  // The tables are attached before the load, so that reloadAll() fills controllers that already
  // have their view.
  Tables() {
    FolderTableSource::attach(*sidebar->standardFolderLayoutControllerx(), &top);
    FolderTableSource::attach(*sidebar->downFolderLayoutControllerx(), &down);
    sidebar->reloadAll(true);
  }
  // Turns a folder's code into its present row, so the cases do not depend on the order of the
  // section.
  qint64 topRow(qint64 code) { return sidebar->standardFolderLayoutControllerx()->RowForFolder(folderKey(1, code)); }
  qint64 downRow(qint64 code) { return sidebar->downFolderLayoutControllerx()->RowForFolder(folderKey(1, code)); }
};

// Puts the bytes in as they are, without adding a token, so a test can offer sealed, unsealed or
// wrongly sealed data.
DropOffer messagesOffer(const QByteArray& raw) {
  DropOffer o;
  o.data->setData(SidebarDrop::messagesType(), raw);
  return o;
}

// A drop must pass several conditions at once: a widget of this process as source, a valid token,
// a position on a row and a folder that takes messages. Each refused case breaks one of them.
TEST(SidebarDrop, DraggedMessagesMoveOrCopyOnlyFromOwnDragsOntoRowsThatTakeThem) {
  Tables t;
  // Two accounts and both values of the local flag, so the comparison at the end would notice a
  // field lost on the way.
  const QList<DraggedMessage> two = {{7, 1, false}, {9, 2, true}};
  const DropOffer own = messagesOffer(SidebarDrop::encodeMessages(two));
  // The body is well-formed in this offer and the next; only the token is absent or wrong, so a
  // refusal can come from nothing else.
  const DropOffer noToken = messagesOffer(R"([{"idx":7,"accid":1,"folderuids":[]}])");
  const DropOffer wrongToken = messagesOffer(QByteArray(16, 'x') + R"([{"idx":7,"accid":1,"folderuids":[]}])");
  auto& top = *t.sidebar->standardFolderLayoutControllerx();
  auto& down = *t.sidebar->downFolderLayoutControllerx();
  struct Case {
    const char* name;
    FolderDropController* controller;
    qint64 row;
    KTableViewDropOperation op;
    // Points at one of the offers above, which must outlive the loop.
    const DropOffer* offer;
    // Null stands for a drag from another program, where Qt has no source object to give.
    QObject* source;
    Qt::KeyboardModifiers mods;
    Qt::DropAction expected;
  } cases[] = {
      {"onto Trash: move", &top, t.topRow(7), KTableViewDropOperation::On, &own, &t.ownWidget, Qt::NoModifier, Qt::MoveAction},
      {"with Ctrl: copy", &top, t.topRow(7), KTableViewDropOperation::On, &own, &t.ownWidget, Qt::ControlModifier, Qt::CopyAction},
      {"with Alt: copy", &top, t.topRow(7), KTableViewDropOperation::On, &own, &t.ownWidget, Qt::AltModifier, Qt::CopyAction},
      {"between rows", &top, t.topRow(7), KTableViewDropOperation::Above, &own, &t.ownWidget, Qt::NoModifier, Qt::IgnoreAction},
      {"onto Search (virtual)", &top, t.topRow(55), KTableViewDropOperation::On, &own, &t.ownWidget, Qt::NoModifier, Qt::IgnoreAction},
      {"another program's drag", &top, t.topRow(7), KTableViewDropOperation::On, &own, nullptr, Qt::NoModifier, Qt::IgnoreAction},
      {"no token", &top, t.topRow(7), KTableViewDropOperation::On, &noToken, &t.ownWidget, Qt::NoModifier, Qt::IgnoreAction},
      {"wrong token", &top, t.topRow(7), KTableViewDropOperation::On, &wrongToken, &t.ownWidget, Qt::NoModifier, Qt::IgnoreAction},
      {"onto To Do", &down, t.downRow(11), KTableViewDropOperation::On, &own, &t.ownWidget, Qt::NoModifier, Qt::MoveAction},
      {"onto To Read (takes none)", &down, t.downRow(53), KTableViewDropOperation::On, &own, &t.ownWidget, Qt::NoModifier, Qt::IgnoreAction},
      {"onto Sending (takes none)", &down, t.downRow(52), KTableViewDropOperation::On, &own, &t.ownWidget, Qt::NoModifier, Qt::IgnoreAction},
      {"past the last row", &down, 99, KTableViewDropOperation::On, &own, &t.ownWidget, Qt::NoModifier, Qt::IgnoreAction},
  };
  for (const Case& c : cases) {
    const KDraggingInfo info = c.offer->info(c.source, c.mods);
    EXPECT_EQ(c.controller->validateDrop(info, c.row, c.op), c.expected) << c.name;
    t.logic->moves.clear();
    // acceptDrop() is called even after validateDrop() has refused, so it has to make the same
    // checks itself and not rely on having been asked first.
    const bool accepted = c.controller->acceptDrop(info, c.row, c.op);
    EXPECT_EQ(accepted, c.expected != Qt::IgnoreAction) << c.name;
    // One call for the whole drag, not one for each message: the offer carries two messages and
    // the count is 1.
    EXPECT_EQ(t.logic->moves.size(), accepted ? 1 : 0) << c.name << ": nothing moves on a refused drop";
  }
  t.logic->moves.clear();
  // Repeated once with Ctrl to look at what is passed on: the full list in its order, the code of
  // the row, and true for a copy.
  top.acceptDrop(own.info(&t.ownWidget, Qt::ControlModifier), t.topRow(7), KTableViewDropOperation::On);
  ASSERT_EQ(t.logic->moves.size(), 1);
  EXPECT_EQ(std::get<0>(t.logic->moves[0]), two);
  EXPECT_EQ(std::get<1>(t.logic->moves[0]), 7) << "the row's kind: Trash in each message's account";
  EXPECT_TRUE(std::get<2>(t.logic->moves[0]));
}

// A valid token says where the data comes from, not that each entry makes sense, so the entries
// are checked one by one and the good ones kept.
TEST(SidebarDrop, HostileMessageEntriesAreLeftOut) {
  QObject own;
  // Refused are a negative index, a fraction, a string, an entry without folderuids and account 0.
  // Only 7 and 11 remain.
  const QByteArray body = R"([{"idx":7,"accid":1,"folderuids":[]},{"idx":-3,"accid":1,"folderuids":[]},
    {"idx":1.5,"accid":1,"folderuids":[]},{"idx":"8","accid":1,"folderuids":[]},{"idx":9,"accid":2},
    {"idx":10,"accid":0,"folderuids":[]},{"idx":11,"accid":3,"folderuids":[],"local":true}])";
  // Sealed properly so that the token check passes and the entries decide the result.
  const DropOffer o = messagesOffer(KDragTrust::seal(body));
  const auto decoded = SidebarDrop::decodeMessages(o.info(&own));
  ASSERT_TRUE(decoded);
  // The first entry has no "local" and is read as false; the last sets it to true.
  EXPECT_EQ(*decoded, (QList<DraggedMessage>{{7, 1, false}, {11, 3, true}}));
  // Text that cannot be parsed gives no result at all, which differs from a list with its bad
  // entries left out.
  EXPECT_FALSE(SidebarDrop::decodeMessages(messagesOffer(KDragTrust::seal("{not json")).info(&own)));
}

// A temporary folder with files to drop.
struct Files {
  // The folder and its files are removed together with this object, so it must live until an
  // import has finished reading.
  QTemporaryDir dir;
  // Returns the full path. The file is closed, and so written out, when f goes out of scope.
  // EXPECT is used because ASSERT cannot stand in a function that returns a value.
  QString make(const QString& name, const QByteArray& content = "Subject: hi\r\n\r\nbody\r\n") {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return f.fileName();
  }
  // Makes a named pipe. Opening one for reading normally waits until somebody opens it for
  // writing, and here nobody does, so a reader that trusts the name alone would hang.
  QString fifo(const QString& name) {
    const QString path = dir.filePath(name);
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
  }
  // Offers the files as a file manager does, as a list of local file URLs.
  DropOffer offer(const QStringList& paths) {
    DropOffer o;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    o.data->setUrls(urls);
    return o;
  }
};

// Three files, three outcomes: A.EML is imported, b.txt is passed over because of its name, and
// x.eml has the right name but is a pipe and is reported as failed.
TEST(SidebarDrop, FilesGoIntoTheRowDroppedOnAndOnlyRegularMessageFilesAreRead) {
  Tables t;
  Files files;
  const QString a = files.make(QStringLiteral("A.EML")), b = files.make(QStringLiteral("b.txt"));
  const QString x = files.fifo(QStringLiteral("x.eml"));
  QStringList failures;
  bool done = false;
  // Captures locals by reference; they stay valid because the test waits for the call before it
  // goes on.
  t.sidebar->setImportDone([&](const QStringList& f) {
    failures = f;
    done = true;
  });
  t.logic->selectFolder(folderKey(1, 1));  // the inbox is selected; the drop goes on Sent
  auto& top = *t.sidebar->standardFolderLayoutControllerx();
  const DropOffer o = files.offer({a, b, x});
  // The source is null, as for a drag from a file manager: files need no token, unlike messages.
  // The offer is a named local so that its data lives through both calls.
  const KDraggingInfo info = o.info(nullptr);
  // One suitable file is enough for the whole offer to be accepted; the others are sorted out
  // during the import.
  ASSERT_EQ(top.validateDrop(info, t.topRow(5), KTableViewDropOperation::On), Qt::CopyAction);
  ASSERT_TRUE(top.acceptDrop(info, t.topRow(5), KTableViewDropOperation::On));
  // Events are processed within the wait, so a completion that arrives through the event loop can
  // be delivered. The limit turns a blocked import into a failure instead of a hang.
  ASSERT_TRUE(testing::waitFor([&] {
    QApplication::processEvents();
    return done;
  }, std::chrono::seconds(10))) << "a FIFO named x.eml must not block the import";
  // The records of imports, refreshes and notices are read under the fixture's mutex, held until
  // the test ends.
  std::lock_guard l(t.logic->mutex);
  ASSERT_EQ(t.logic->imports.size(), 1);
  EXPECT_EQ(t.logic->imports[0].first, folderKey(1, 5)) << "into Sent, where it was dropped";
  EXPECT_EQ(t.logic->imports[0].second, QStringLiteral("A.EML"));
  EXPECT_EQ(t.logic->refreshes, QList<FolderKey>{folderKey(1, 5)}) << "one refresh at the end";
  // b.txt is not among the failures: a file left out by its name is no error.
  ASSERT_EQ(failures.size(), 1);
  // The space after the name shows that further text follows it, so the user is not given the bare
  // name.
  EXPECT_TRUE(failures[0].startsWith(QStringLiteral("x.eml "))) << failures[0].toStdString();
  ASSERT_EQ(t.logic->notices.size(), 1) << "the failure is told, not only logged";
  EXPECT_TRUE(t.logic->notices[0].contains(QStringLiteral("x.eml")));
}

TEST(SidebarDrop, FileDropsWithNothingToImportIntoAreRefused) {
  Tables t;
  Files files;
  const QString a = files.make(QStringLiteral("a.eml"));
  auto& top = *t.sidebar->standardFolderLayoutControllerx();
  auto& down = *t.sidebar->downFolderLayoutControllerx();
  EXPECT_EQ(top.validateDrop(files.offer({a}).info(nullptr), t.topRow(55), KTableViewDropOperation::On), Qt::IgnoreAction)
      << "Search is virtual";
  EXPECT_EQ(down.validateDrop(files.offer({a}).info(nullptr), t.downRow(53), KTableViewDropOperation::On), Qt::IgnoreAction);
  // The same file on a row of the same section that does take files, which shows that the refusal
  // above comes from the folder and not from the offer.
  EXPECT_EQ(down.validateDrop(files.offer({a}).info(nullptr), t.downRow(8), KTableViewDropOperation::On), Qt::CopyAction);
  // The reverse: a target in order, but nothing in the offer that has the name of a message file.
  EXPECT_EQ(top.validateDrop(files.offer({files.make("n.txt")}).info(nullptr), t.topRow(1), KTableViewDropOperation::On),
            Qt::IgnoreAction)
      << "only plain-text files";
  // The aggregate's folders are no place for files.
  testing::SidebarFixture all({testing::accountOf(-1, QStringLiteral("All")), testing::accountOf(1, QStringLiteral("A"))});
  KTableView table;
  auto& allTop = *all.sidebar->standardFolderLayoutControllerx();
  FolderTableSource::attach(allTop, &table);
  all.sidebar->reloadAll(true);
  // A message file and an existing row, so the refusal rests on the aggregate having no single
  // folder to import into.
  EXPECT_EQ(allTop.validateDrop(files.offer({a}).info(nullptr), 0, KTableViewDropOperation::On), Qt::IgnoreAction);
}

// An empty error means success; every refusal has to fill it, as the sidebar builds its notice
// from such failures.
TEST(SidebarDrop, ReadingAFileRefusesWhatIsNotARegularFileUnderTheCap) {
  Files files;
  EXPECT_TRUE(SidebarDrop::readMessageFile(files.make("ok.eml")).error.isEmpty());
  EXPECT_EQ(SidebarDrop::readMessageFile(files.make("ok.eml")).data, QByteArray("Subject: hi\r\n\r\nbody\r\n"));
  EXPECT_FALSE(SidebarDrop::readMessageFile(files.fifo("f.eml")).error.isEmpty());
  // A directory can be named like a message file as well, so the kind of the entry is checked and
  // not just its name.
  EXPECT_FALSE(SidebarDrop::readMessageFile(files.dir.path()).error.isEmpty()) << "a directory";
  // The second argument is the cap in bytes: 2,000 bytes against 1,000. The calls above use the
  // default.
  EXPECT_FALSE(SidebarDrop::readMessageFile(files.make("big.eml", QByteArray(2000, 'x')), 1000).error.isEmpty());
  EXPECT_FALSE(SidebarDrop::readMessageFile(files.dir.filePath("missing.eml")).error.isEmpty());
  // The last suffix decides, without regard to case: a.EML and b.emlx stay, e.eml.txt ends in .txt
  // and goes. The order of the input is kept.
  EXPECT_EQ(SidebarDrop::filterMessageFiles({"a.EML", "b.emlx", "c.txt", "d", "e.eml.txt"}), (QStringList{"a.EML", "b.emlx"}));
}

TEST(SidebarDrop, TheRowUnderADragShowsTheHighlightUntilItLeavesOrDrops) {
  Tables t;
  KScrollView scroll(QRectF(0, 0, 200, 300));
  auto* table = new KTableView(QRectF(0, 0, 200, 300));
  scroll.setDocumentView(table);
  FolderTableSource::attach(*t.sidebar->standardFolderLayoutControllerx(), table);
  // Loaded again after attaching, so the new table receives its rows.
  t.sidebar->reloadAll(false);
  scroll.show();
  QApplication::processEvents();
  Files files;
  const DropOffer o = files.offer({files.make("m.eml")});
  // Qt hands drag moves only to the widget that took the drag's entry.
  auto move = [&](qint64 row) {
    QDragEnterEvent e(table->rectOfRow(row).center().toPoint(), Qt::CopyAction, o.data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table, &e);
  };
  move(0);
  EXPECT_EQ(table->dropTargetRow(), 0);
  EXPECT_TRUE(table->rowViewAtRow(0, false)->isDropTarget());
  // Moving on must clear the old row as well as mark the new one; two marked rows would leave the
  // target unclear.
  move(3);
  EXPECT_EQ(table->dropTargetRow(), 3);
  EXPECT_FALSE(table->rowViewAtRow(0, false)->isDropTarget());
  move(4);  // Search refuses files: no highlight
  EXPECT_EQ(table->dropTargetRow(), -1);
  // Puts a highlight back first, since the refusal just before left none for the leave event to
  // remove.
  move(3);
  QDragLeaveEvent leave;
  QApplication::sendEvent(table, &leave);
  EXPECT_EQ(table->dropTargetRow(), -1);
  EXPECT_FALSE(table->rowViewAtRow(3, false)->isDropTarget());
}

// A table of 100 rows that accepts any drag, for the auto-scroll.
class HundredRows : public KTableViewDataSource {
 public:
  qint64 numberOfRowsInTableView(KTableView&) override { return 100; }
  KView* viewForTableColumn(KTableView&, const QString&, qint64) override { return new KView; }
  // Accepts at any row, so that in the test below only the pointer's place decides about
  // scrolling.
  Qt::DropAction validateDrop(KTableView&, const KDraggingInfo&, qint64, KTableViewDropOperation) override {
    return Qt::CopyAction;
  }
};

// Scrolling has to go on while the pointer rests, when no more drag events arrive, so it runs on
// scheduled frames. The test moves those frames by hand.
TEST(TableAutoscroll, MovesWhileTheDragRestsNearAnEdgeAndStopsWhenItLeaves) {
  testing::ManualClock clock;
  auto rows = std::make_shared<HundredRows>();
  KScrollView scroll(QRectF(0, 0, 200, 200));
  auto* table = new KTableView(QRectF(0, 0, 200, 200));
  // 100 rows of 24 make a document 2,400 high in a view of 200, so the origin can go from 0 to
  // 2,200.
  table->setRowHeight(24);
  scroll.setDocumentView(table);
  table->setDataSource(rows);
  table->reloadData();
  scroll.show();
  QApplication::processEvents();
  QMimeData data;
  data.setText("x");
  // Positions in the clip view; the table's piece sits where the clip shows it.
  auto hover = [&](double y) {
    // Converted afresh on each call: the table moves under the clip view as it scrolls, so a fixed
    // point in the view is another point in the table each time.
    const QPoint at = table->mapFrom(scroll.contentView(), QPoint(100, int(y)));
    // Qt hands drag moves only to the widget that took the drag's entry: entries stand for them.
    QDragEnterEvent e(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table, &e);
  };
  auto origin = [&] { return scroll.contentView()->boundsOrigin().y(); };
  // Advances one frame at a time and delivers posted events after each, so the effect of one frame
  // is in place before the next begins.
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      KScheduler::shared().advance(std::chrono::milliseconds(KTableView::kAutoscrollFrameMs));
      QCoreApplication::sendPostedEvents();
    }
  };
  hover(100);
  EXPECT_FALSE(table->isAutoscrolling()) << "the middle: no scrolling";
  hover(196);  // 4 points from the bottom edge
  ASSERT_TRUE(table->isAutoscrolling());
  // Speed is in points per frame and grows towards the edge: 4 away gives 16, and 1 away, further
  // down, gives 19.
  EXPECT_DOUBLE_EQ(table->autoscrollSpeed(), 16.0);
  frames(2);
  // 2 frames at 16 points.
  EXPECT_DOUBLE_EQ(origin(), 32.0) << "two frames";
  hover(199);
  EXPECT_DOUBLE_EQ(table->autoscrollSpeed(), 19.0) << "faster nearer the edge";
  hover(120);
  EXPECT_FALSE(table->isAutoscrolling());
  const double stopped = origin();
  frames(3);
  EXPECT_EQ(origin(), stopped) << "it stopped where the pointer left the zone";
  hover(2);
  EXPECT_LT(table->autoscrollSpeed(), 0) << "upwards near the top";
  frames(1);
  // There is room to go up because the origin stood at 32; at 0 the frame could not have moved it.
  EXPECT_LT(origin(), stopped);
  QDragLeaveEvent leave;
  QApplication::sendEvent(table, &leave);
  EXPECT_FALSE(table->isAutoscrolling());
  hover(196);
  // Far more than needed: at 16 points a frame the whole way of 2,200 takes under 140 frames.
  frames(1000);
  EXPECT_FALSE(table->isAutoscrolling()) << "at the end of the document it stops by itself";
  // The last origin that still fills the view, 2,400 - 200 = 2,200; scrolling does not run past
  // the final row.
  EXPECT_DOUBLE_EQ(origin(), 100 * 24 - 200);
}

}  // namespace
}  // namespace skylark
