// Drags out of the table with QDrag::exec stubbed: the pasteboard's types, lazy providers read only
// when asked, the picture of the dragged rows and its hot spot, a drag-image hook that refuses;
// drops of files validated and accepted by the data source.
#include "platform/ui/KPasteboard.h"
#include "platform/ui/KTableView.h"

#include "TableFixture.h"

#include <gtest/gtest.h>

#include <QDrag>
#include <QMimeData>
#include <QTest>

namespace skylark {
namespace {

using testing::NamedRows;
using testing::TableWindow;

const QString kMsgs = KPasteboard::customType(QStringLiteral("msgs"));

class DraggedRows : public NamedRows {
 public:
  using NamedRows::NamedRows;
  int provided = 0;
  KIndexSet written;
  QStringList dropped;
  bool writeRowsWithIndexes(KTableView&, const KIndexSet& rows, KPasteboard& pasteboard) override {
    written = rows;
    pasteboard.declareTypes({kMsgs, KPasteboard::kString});
    pasteboard.setProvider(kMsgs, [this, rows](const QString&) {
      ++provided;
      return QByteArray::number(rows.count());
    });
    pasteboard.setString(names[std::size_t(rows.first())]);
    return true;
  }
  QStringList namesOfPromisedFilesDroppedAtDestination(KTableView&, const QUrl& destination,
                                                       const KIndexSet& rows) override {
    QStringList out;
    for (qint64 r : rows.toVector()) out << destination.toLocalFile() + "/" + names[std::size_t(r)] + ".eml";
    return out;
  }
  Qt::DropAction validateDrop(KTableView&, const KDraggingInfo& info, qint64, KTableViewDropOperation) override {
    for (const QString& f : info.fileNames())
      if (f.endsWith(".eml", Qt::CaseInsensitive) || f.endsWith(".emlx", Qt::CaseInsensitive)) return Qt::CopyAction;
    return Qt::IgnoreAction;
  }
  bool acceptDrop(KTableView& table, const KDraggingInfo& info, qint64 row, KTableViewDropOperation op) override {
    if (validateDrop(table, info, row, op) == Qt::IgnoreAction) return false;
    dropped = info.fileNames();
    return true;
  }
};

struct Captured {
  QStringList formats;
  QSize pixmap;
  QPoint hotSpot;
  int runs = 0;
};

struct DragStub {
  explicit DragStub(Captured& c) {
    old = KTableView::setDragExecutor([&c](QDrag& drag, Qt::DropActions) {
      ++c.runs;
      c.formats = drag.mimeData()->formats();
      c.pixmap = drag.pixmap().size();
      c.hotSpot = drag.hotSpot();
      return Qt::CopyAction;
    });
  }
  ~DragStub() { KTableView::setDragExecutor(old); }
  KTableView::DragExecutor old;
};

void dragFrom(KTableView* table, QPoint from) {
  QTest::mousePress(table, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(table, from + QPoint(2, 1));  // below the threshold
  QTest::mouseMove(table, from + QPoint(12, 6));
  QTest::mouseRelease(table, Qt::LeftButton, Qt::NoModifier, from + QPoint(12, 6));
}

TEST(KTableViewDrag, ADragCarriesThePasteboardTypesAndThePictureOfTheRows) {
  auto rows = std::make_shared<DraggedRows>(30);
  TableWindow w(rows);
  Captured c;
  DragStub stub(c);
  w.table->selectRowIndexes({2, 3, 5}, false);
  dragFrom(w.table, QPoint(40, 3 * 20 + 5));
  ASSERT_EQ(c.runs, 1);
  EXPECT_EQ(c.formats, (QStringList{kMsgs, KPasteboard::kString}));
  EXPECT_EQ(rows->written.toVector(), (std::vector<qint64>{2, 3, 5}));  // the whole selection stays
  EXPECT_EQ(w.table->selectedRowIndexes().toVector(), (std::vector<qint64>{2, 3, 5}));
  // Rows 2 to 5 on screen: one picture from row 2's top, as wide as the table.
  EXPECT_EQ(c.pixmap, QSize(300, 80));
  EXPECT_EQ(c.hotSpot, QPoint(40, 25));
  EXPECT_EQ(rows->provided, 0);  // nobody read the lazy type
  EXPECT_EQ(w.table->promisedFileNames(QUrl::fromLocalFile("/tmp/x")),
            (QStringList{"/tmp/x/row 2.eml", "/tmp/x/row 3.eml", "/tmp/x/row 5.eml"}));
}

TEST(KTableViewDrag, APressOnAnUnselectedRowDragsThatRowAndTheHookMayRefuse) {
  auto rows = std::make_shared<DraggedRows>(30);
  TableWindow w(rows);
  Captured c;
  DragStub stub(c);
  dragFrom(w.table, QPoint(10, 7 * 20 + 10));
  ASSERT_EQ(c.runs, 1);
  EXPECT_EQ(rows->written.toVector(), (std::vector<qint64>{7}));
  EXPECT_EQ(c.pixmap, QSize(300, 20));

  struct Refusing : KTableView {
    using KTableView::KTableView;
    std::optional<KTableDragImage> dragImage(const KTableDragImage& standard, QPointF, KPasteboard&) override {
      seen = standard.image.size();
      return std::nullopt;
    }
    QSize seen;
  };
  auto* refusing = new Refusing(QRectF(0, 0, 300, 200));
  refusing->setDataSource(rows);
  refusing->setDelegate(rows);
  refusing->reloadData();
  w.scroll.setDocumentView(refusing);  // the old table goes
  TableWindow::settle();
  dragFrom(refusing, QPoint(10, 4 * 20 + 10));
  EXPECT_EQ(refusing->seen, QSize(300, 20));
  EXPECT_EQ(c.runs, 1);  // no second drag
}

TEST(KTableViewDrag, DropsOfMessageFilesAreValidatedAndAccepted) {
  auto rows = std::make_shared<DraggedRows>(5);
  TableWindow w(rows);
  struct Case {
    QStringList files;
    bool accepted;
  } cases[] = {
      {{"/tmp/a.txt"}, false},
      {{"/tmp/b.EML", "/tmp/c.txt"}, true},
      {{"/tmp/d.emlx"}, true},
  };
  for (const Case& k : cases) {
    rows->dropped.clear();
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : k.files) urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 30), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.table, &enter);
    EXPECT_EQ(enter.isAccepted(), k.accepted) << k.files.join(",").toStdString();
    QDropEvent drop(QPointF(20, 30), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.table, &drop);
    EXPECT_EQ(drop.isAccepted(), k.accepted);
    EXPECT_EQ(rows->dropped, k.accepted ? k.files : QStringList());
  }
}

TEST(KPasteboard, ProvidersRunOnceWhenTheirTypeIsReadThroughQMimeData) {
  auto board = KPasteboard::make();
  int calls = 0;
  board->declareTypes({KPasteboard::kHTML, KPasteboard::kURL});
  board->setProvider(KPasteboard::kHTML, [&](const QString&) {
    ++calls;
    return QByteArray("<a href=\"x\">s</a>");
  });
  board->setURLs({QUrl("skylark://message?mail=a%40b&messageid=c")});
  std::unique_ptr<QMimeData> data(board->makeMimeData());
  EXPECT_EQ(data->formats(), (QStringList{KPasteboard::kHTML, KPasteboard::kURL}));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(data->html(), QStringLiteral("<a href=\"x\">s</a>"));
  EXPECT_EQ(data->data(KPasteboard::kHTML), QByteArray("<a href=\"x\">s</a>"));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl("skylark://message?mail=a%40b&messageid=c")}));
  EXPECT_FALSE(data->hasFormat(KPasteboard::kRTF));
  EXPECT_TRUE(data->data(KPasteboard::kRTF).isEmpty());
}

}  // namespace
}  // namespace skylark
