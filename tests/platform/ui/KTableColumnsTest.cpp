// A table with columns on the offscreen platform: one cell per column and row at the column's
// place, widths kept within their limits, a resize moving the cells of the columns after it,
// and the header view showing the table's columns, its clicks reaching the delegate and its
// drags resizing them. A table without columns keeps its one cell filling the row.
#include "platform/ui/KTableView.h"

#include "TableFixture.h"
#include "platform/ui/KTableHeaderView.h"
#include "platform/ui/KTableRowView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <utility>
#include <vector>

namespace skylark {
namespace {

using testing::TableWindow;

// A cell that remembers its column and row.
class ColumnCell : public KView {
 public:
  explicit ColumnCell(const QString& id) { setViewId(id); }
  qint64 row = -1;
};

// Rows of three columns: what each column's cells are asked for, the clicks and resizes told.
class ColumnRows : public testing::NamedRows {
 public:
  using NamedRows::NamedRows;
  std::vector<std::pair<QString, qint64>> asked;
  std::vector<int> clicked;
  std::vector<std::pair<int, double>> resized;  // the column and its old width

  KView* viewForTableColumn(KTableView& table, const QString& column, qint64 row) override {
    asked.emplace_back(column, row);
    auto* cell = static_cast<ColumnCell*>(table.makeViewWithIdentifier(column));
    if (!cell) cell = new ColumnCell(column);
    cell->row = row;
    return cell;
  }
  void didClickTableColumn(KTableView&, int column) override { clicked.push_back(column); }
  void tableColumnDidResize(KTableView&, int column, double oldWidth) override { resized.emplace_back(column, oldWidth); }
};

std::vector<KTableColumn> threeColumns() {
  return {{QStringLiteral("picture"), QString(), 20, 20, 20},
          {QStringLiteral("name"), QStringLiteral("Name"), 40, 120, 200},
          {QStringLiteral("mail"), QStringLiteral("Mail"), 30, 100, 300}};
}

// A press, a move and a release with the left button, in the header's coordinates.
void drag(KTableHeaderView& header, double fromX, double toX) {
  const QPointF from(fromX, 10), to(toX, 10);
  QMouseEvent press(QEvent::MouseButtonPress, from, header.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(&header, &press);
  QMouseEvent move(QEvent::MouseMove, to, header.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(&header, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, header.mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(&header, &release);
}

void expectCellsAtTheirColumns(const KTableView& table, qint64 row) {
  for (int c = 0; c < table.numberOfColumns(); ++c) {
    KView* cell = const_cast<KTableView&>(table).viewAtColumn(c, row, false);
    ASSERT_TRUE(cell) << "column " << c << " row " << row;
    const QRectF column = table.rectOfColumn(c);
    EXPECT_EQ(cell->frame(), QRectF(column.x(), 0, column.width(), table.rectOfRow(row).height())) << "column " << c;
    EXPECT_EQ(cell->viewId(), table.tableColumns()[std::size_t(c)].identifier);
    EXPECT_EQ(static_cast<ColumnCell*>(cell)->row, row);
  }
}

}  // namespace

TEST(KTableColumns, EachColumnHasItsOwnCellAtItsPlaceInEveryRow) {
  auto rows = std::make_shared<ColumnRows>(30);
  TableWindow w(rows, {400, 200});
  w.table->setTableColumns(threeColumns());
  w.settle();
  ASSERT_EQ(w.table->numberOfColumns(), 3);
  EXPECT_EQ(w.table->rectOfColumn(1), QRectF(20, 0, 120, w.table->documentSize().height()));
  EXPECT_EQ(w.table->rectOfColumn(2).x(), 140);
  EXPECT_EQ(w.table->rectOfColumn(3), QRectF());
  EXPECT_EQ(w.table->columnWithIdentifier(QStringLiteral("mail")), 2);
  EXPECT_EQ(w.table->columnAtPoint(QPointF(139, 5)), 1);
  EXPECT_EQ(w.table->columnAtPoint(QPointF(239, 5)), 2);
  EXPECT_EQ(w.table->columnAtPoint(QPointF(241, 5)), -1);
  const KRowRange shown = w.table->visibleRows();
  for (qint64 r = shown.location; r < shown.end(); ++r) expectCellsAtTheirColumns(*w.table, r);
  EXPECT_EQ(w.table->viewAtColumn(3, 0, false), nullptr);
  // Every column's identifier was asked for.
  for (const char* id : {"picture", "name", "mail"})
    EXPECT_TRUE(std::any_of(rows->asked.begin(), rows->asked.end(),
                            [&](const auto& a) { return a.first == QLatin1String(id) && a.second == 0; }))
        << id;

  // Scrolling far reuses the cells by column: every row laid out still has each column's own.
  rows->asked.clear();
  w.scrollTo(300);
  const KRowRange later = w.table->visibleRows();
  ASSERT_GT(later.location, shown.end());
  for (qint64 r = later.location; r < later.end(); ++r) expectCellsAtTheirColumns(*w.table, r);
  EXPECT_LE(w.table->cellsAlive(), std::size_t(3 * (later.length + 2) + 3 * 2 + 3));

  // A click on a row's cell selects the row and tells its column.
  const QRectF mail = w.table->rectOfColumn(2).intersected(w.table->rectOfRow(later.location + 1));
  QMouseEvent press(QEvent::MouseButtonPress, w.table->widgetPoint(mail.center()), QPointF(), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(w.table, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, w.table->widgetPoint(mail.center()), QPointF(), Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(w.table, &release);
  EXPECT_EQ(w.table->selectedRow(), later.location + 1);
  EXPECT_EQ(w.table->clickedColumn(), 2);
}

TEST(KTableColumns, AResizeStaysWithinTheLimitsAndMovesTheCellsAfterIt) {
  auto rows = std::make_shared<ColumnRows>(5);
  TableWindow w(rows, {400, 200});
  w.table->setTableColumns(threeColumns());
  w.settle();
  KView* mailCell = w.table->viewAtColumn(2, 1, false);
  KView* nameCell = w.table->viewAtColumn(1, 1, false);
  ASSERT_TRUE(mailCell && nameCell);
  const struct {
    int column;
    double asked, taken;
  } cases[] = {
      {1, 150, 150}, {1, 900, 200}, {1, 5, 40}, {2, 1000, 300}, {0, 60, 20},
  };
  for (const auto& c : cases) {
    rows->resized.clear();
    const double old = w.table->rectOfColumn(c.column).width();
    EXPECT_EQ(w.table->setWidthOfColumn(c.column, c.asked), c.taken) << c.column << " " << c.asked;
    // The same cells, moved to their columns' new places.
    EXPECT_EQ(w.table->viewAtColumn(2, 1, false), mailCell);
    expectCellsAtTheirColumns(*w.table, 1);
    EXPECT_EQ(mailCell->frame().x(), w.table->rectOfColumn(0).width() + w.table->rectOfColumn(1).width());
    if (old != c.taken) EXPECT_EQ(rows->resized, (std::vector<std::pair<int, double>>{{c.column, old}}));
    else EXPECT_TRUE(rows->resized.empty());
  }
  // A row's height change carries every cell's height along.
  rows->uniform = 30;
  w.table->noteHeightOfRowsWithIndexesChanged(KIndexSet::range(0, 5));
  w.settle();
  expectCellsAtTheirColumns(*w.table, 1);
  EXPECT_EQ(mailCell->frame().height(), 30);
}

TEST(KTableColumns, TheHeaderShowsTheTablesColumnsSendsClicksAndResizesByDrag) {
  auto rows = std::make_shared<ColumnRows>(5);
  TableWindow w(rows, {400, 200});
  KTableHeaderView header(QRectF(0, 0, 400, KTableHeaderView::kHeight));
  EXPECT_EQ(header.columnCount(), 0) << "a header without a table shows nothing";
  w.table->setHeaderView(&header);
  EXPECT_EQ(header.tableView(), w.table);
  header.setColumns(threeColumns());
  w.settle();
  ASSERT_EQ(w.table->numberOfColumns(), 3);
  EXPECT_EQ(header.rectOfColumn(1), QRectF(20, 0, 120, KTableHeaderView::kHeight));
  EXPECT_EQ(header.totalWidth(), 240);
  header.show();

  // Clicks on titles reach the delegate; the indicator is the table's.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(60, 10), QPointF(), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(&header, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(60, 10), QPointF(), Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(&header, &release);
  header.clickColumn(2);
  header.clickColumn(7);
  EXPECT_EQ(rows->clicked, (std::vector<int>{1, 2}));
  w.table->setSortIndicator(2, false);
  EXPECT_EQ(header.sortIndicatorColumn(), 2);
  EXPECT_FALSE(header.sortIndicatorAscending());
  w.table->setSortIndicator(9, true);
  EXPECT_EQ(header.sortIndicatorColumn(), -1);

  // A drag on Name's right edge resizes it and moves the Mail cells; a fixed column does not move.
  KView* mailCell = w.table->viewAtColumn(2, 0, false);
  drag(header, 140, 110);
  EXPECT_EQ(w.table->rectOfColumn(1).width(), 90);
  EXPECT_EQ(mailCell->frame().x(), 110);
  expectCellsAtTheirColumns(*w.table, 0);
  EXPECT_EQ(rows->resized, (std::vector<std::pair<int, double>>{{1, 120}}));
  EXPECT_EQ(rows->clicked.size(), 2u) << "a resize is no click";
  drag(header, 20, 60);
  EXPECT_EQ(w.table->rectOfColumn(0).width(), 20);

  // Gone columns take their cells with them; no columns is the one cell filling the row again.
  w.table->removeTableColumn(0);
  w.settle();
  ASSERT_EQ(w.table->numberOfColumns(), 2);
  expectCellsAtTheirColumns(*w.table, 0);
  w.table->setTableColumns({});
  w.settle();
  KView* only = w.table->viewAtColumn(0, 0, false);
  ASSERT_TRUE(only);
  EXPECT_EQ(only->viewId(), w.table->columnIdentifier());
  EXPECT_EQ(only->frame(), QRectF(QPointF(0, 0), w.table->rectOfRow(0).size()));
  EXPECT_EQ(w.table->viewAtColumn(1, 0, false), nullptr);
  EXPECT_EQ(header.columnCount(), 0);
  w.table->setHeaderView(nullptr);
  EXPECT_EQ(header.tableView(), nullptr);
}

}  // namespace skylark
