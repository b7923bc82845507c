// What a subclass of the table builds on: mouse and key handling it takes before the standard
// handling, the context menu asked with the clicked row, and drawing under the rows, checked as
// a golden image of a table with a selection, grid lines and a drawing below its last row.
#include "platform/ui/KTableView.h"

#include "TableFixture.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KModifiers.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTableRowView.h"
#include "support/UiHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>

namespace skylark {
namespace {

using testing::NamedRows;
using testing::TableWindow;

// As the message list's table does: an Option press starts a swipe and nothing else; "=" is its
// own key; a context click on a row selects it first; under the rows it paints a band.
class ListTable : public KTableView {
 public:
  using KTableView::KTableView;
  int swipes = 0, equals = 0, menus = 0;
  qint64 menuRow = -2;
  void mouseDown(QMouseEvent* event) override {
    if (IsOptionKeyDown(event->modifiers())) {
      ++swipes;
      return;
    }
    KTableView::mouseDown(event);
  }
  void keyDown(QKeyEvent* event) override {
    if (event->text() == "=") {
      ++equals;
      return;
    }
    KTableView::keyDown(event);
  }
  KMenu* menuForEvent(QContextMenuEvent*) override {
    ++menus;
    menuRow = clickedRow();
    if (menuRow >= 0 && !isRowSelected(menuRow)) SelectRow(menuRow);
    return nullptr;
  }
  void drawBackgroundInClipRect(KCanvas& canvas, const QRectF& clip) override {
    KTableView::drawBackgroundInClipRect(canvas, clip);
    canvas.drawGradient(KPath::rect(QRectF(0, 100, 200, 40)),
                        {{KColor::hsbDegrees(210, 0.3f, 1, 1), 0}, {KColor::hsbDegrees(210, 0.3f, 0.8f, 1), 1}}, 90);
  }
};

struct Hooked {
  explicit Hooked(qint64 rows, QSizeF size = {300, 200}) : w(std::make_shared<NamedRows>(rows), size) {
    table = new ListTable;
    table->setAllowsMultipleSelection(true);
    table->setDataSource(w.source);
    table->setDelegate(w.source);
    table->reloadData();
    w.scroll.setDocumentView(table);
    TableWindow::settle();
  }
  QPoint centreOf(qint64 row) const { return table->widgetPoint(table->rectOfRow(row).center()).toPoint(); }
  TableWindow w;
  ListTable* table;
};

TEST(KTableViewHooks, SubclassesTakeMouseKeysAndMenusBeforeTheStandardHandling) {
  Hooked h(20);
  QTest::mouseClick(h.table, Qt::LeftButton, Qt::AltModifier, h.centreOf(4));
  EXPECT_EQ(h.table->swipes, 1);
  EXPECT_EQ(h.table->numberOfSelectedRows(), 0);
  QTest::mouseClick(h.table, Qt::LeftButton, Qt::NoModifier, h.centreOf(4));
  EXPECT_EQ(h.table->selectedRow(), 4);

  QTest::keyClick(h.table, '=');
  EXPECT_EQ(h.table->equals, 1);
  EXPECT_EQ(h.table->selectedRow(), 4);  // and no type-select
  QTest::keyClick(h.table, Qt::Key_Down);
  EXPECT_EQ(h.table->selectedRow(), 5);

  struct Case {
    qint64 row;  // where the right click lands; -1 below the rows
    std::vector<qint64> selected;
  } cases[] = {{2, {2}}, {2, {2}}, {-1, {2}}};
  Hooked few(3);
  for (const Case& c : cases) {
    const QPoint at = c.row >= 0 ? few.centreOf(c.row) : QPoint(10, 150);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, few.table->mapToGlobal(at));
    QApplication::sendEvent(few.table, &event);
    EXPECT_EQ(few.table->menuRow, c.row);
    EXPECT_EQ(few.table->selectedRowIndexes().toVector(), c.selected);
  }
  EXPECT_EQ(few.table->menus, 3);
}

TEST(KTableViewHooks, RowsSelectionGridAndTheDrawingUnderTheRows) {
  Hooked h(5, {200, 140});
  h.table->setGridStyleMask(kTableViewSolidVerticalGridLine | kTableViewSolidHorizontalGridLine);
  h.table->selectRowIndexes({1, 2}, false);
  h.w.scroll.show();
  QApplication::processEvents();
  const QImage image = h.w.scroll.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  skylark::testing::expectGolden(image, "tests/data/golden/ui/table_rows.png");
}

TEST(TableReload, KeepsTheSelectionByKeyWhenRowsMoveAndTellsOnlyWhenTheKeysChange) {
  TableWindow w(std::make_shared<NamedRows>(0));
  w.source->names = {"a", "b", "c", "d"};
  w.table->reloadData();
  w.table->selectRowIndexes(KIndexSet{2}, false);  // "c"
  const int changes = w.source->selectionChanges;
  std::vector<QString> before = w.source->names;
  auto keyIn = [](const std::vector<QString>& names) {
    return [&names](qint64 row) { return qint64(qHash(names[std::size_t(row)])); };
  };
  w.source->names = {"x", "c", "a", "b", "d"};  // "c" moved up, a row came before it
  w.table->reloadData(keyIn(before), keyIn(w.source->names));
  EXPECT_EQ(w.table->selectedRow(), 1) << "the same row, by key";
  EXPECT_EQ(w.source->selectionChanges, changes) << "the same keys: no change told";
  EXPECT_TRUE(w.table->rowViewAtRow(1, false)->isSelected());
  EXPECT_FALSE(w.table->rowViewAtRow(2, false)->isSelected());
  // By index, the plain reload would have kept row 1 whatever it now shows.
  before = w.source->names;
  w.source->names = {"x", "a", "b", "d"};  // "c" went
  w.table->reloadData(keyIn(before), keyIn(w.source->names));
  EXPECT_EQ(w.table->numberOfSelectedRows(), 0);
  EXPECT_EQ(w.source->selectionChanges, changes + 1) << "its key went: the change is told";
}

}  // namespace
}  // namespace skylark
