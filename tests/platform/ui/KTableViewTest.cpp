// The table on the offscreen platform: selection by clicks, keys and code (clamped), cell reuse
// while scrolling far, variable heights, visible rows under insets, and batched updates animated
// on the manual clock with ghosts that clicks pass through.
#include "platform/ui/KTableView.h"

#include "ManualTime.h"
#include "TableFixture.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KAnimatorTestDriver.h"
#include "platform/ui/KEventMonitor.h"
#include "platform/ui/KTableRowView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <atomic>
#include <thread>

namespace skylark {
namespace {

using namespace std::chrono_literals;
using testing::ManualTime;
using testing::NameCell;
using testing::NamedRows;
using testing::TableWindow;

// The middle of a row on screen, in the table's widget coordinates.
QPoint centreOf(const KTableView& table, qint64 row) {
  return table.widgetPoint(table.rectOfRow(row).center()).toPoint();
}

// One step of a selection case.
struct Step {
  enum Kind { Click, Key, Next, Prev, Select } kind;
  qint64 row = 0;  // Click, Select
  int key = 0;     // Key
  Qt::KeyboardModifiers mods = Qt::NoModifier;
};

struct SelectionCase {
  const char* name;
  qint64 rows;
  std::vector<Step> steps;
  std::vector<qint64> expected;
};

Step click(qint64 row, Qt::KeyboardModifiers mods = Qt::NoModifier) { return {Step::Click, row, 0, mods}; }
Step key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { return {Step::Key, 0, k, mods}; }
Step selectRow(qint64 row) { return {Step::Select, row}; }

TEST(KTableView, SelectionByClicksKeysAndCode) {
  const Qt::KeyboardModifiers cmd = Qt::ControlModifier, shift = Qt::ShiftModifier;
  const SelectionCase cases[] = {
      {"a click replaces", 20, {click(2), click(5)}, {5}},
      {"Ctrl toggles", 20, {click(2), click(5, cmd), click(7, cmd), click(5, cmd)}, {2, 7}},
      {"Shift extends from the anchor", 20, {click(3), click(6, shift)}, {3, 4, 5, 6}},
      {"Shift upwards", 20, {click(6), click(3, shift)}, {3, 4, 5, 6}},
      {"a click below the rows empties it", 5, {click(2), click(8)}, {}},
      {"a refused row is not selected", 20, {click(2), click(4)}, {2}},
      {"down and up", 20, {click(2), key(Qt::Key_Down), key(Qt::Key_Down), key(Qt::Key_Up)}, {3}},
      {"Shift down extends", 20, {click(2), key(Qt::Key_Down, shift), key(Qt::Key_Down, shift)}, {2, 3, 4}},
      {"down with nothing selected", 20, {key(Qt::Key_Down)}, {0}},
      {"page down moves a screen", 50, {click(0), key(Qt::Key_PageDown)}, {9}},
      {"end and home", 50, {key(Qt::Key_End), key(Qt::Key_Home)}, {0}},
      {"end", 50, {key(Qt::Key_End)}, {49}},
      {"down at the last row stays", 3, {click(2), key(Qt::Key_Down)}, {2}},
      {"next with nothing selected", 20, {{Step::Next}}, {0}},
      {"prev with nothing selected", 20, {{Step::Prev}}, {0}},
      {"next after the highest of several", 20, {click(2), click(6, cmd), {Step::Next}}, {7}},
      {"prev before the lowest", 20, {click(2), click(6, cmd), {Step::Prev}}, {1}},
      {"next on the last row is clamped", 20, {click(19), {Step::Next}}, {19}},
      {"prev on the first row is clamped", 20, {click(0), {Step::Prev}}, {0}},
      {"far out of range selects the end", 20, {selectRow(1000)}, {19}},
      {"below zero selects the first", 20, {selectRow(-7)}, {0}},
      {"an empty table selects nothing", 0, {selectRow(3), {Step::Next}, key(Qt::Key_Down)}, {}},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = std::make_shared<NamedRows>(c.rows);
    if (std::string(c.name) == "a refused row is not selected") rows->refused = {4};
    TableWindow w(rows);
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case Step::Click: {
          const QPoint p = s.row < c.rows ? centreOf(*w.table, s.row) : QPoint(10, int(s.row * 20 + 10));
          QTest::mouseClick(w.table, Qt::LeftButton, s.mods, p);
          break;
        }
        case Step::Key:
          QTest::keyClick(w.table, Qt::Key(s.key), s.mods);
          break;
        case Step::Next:
          w.table->SelectNext();
          break;
        case Step::Prev:
          w.table->SelectPrev();
          break;
        case Step::Select:
          w.table->SelectRow(s.row);
          break;
      }
    }
    EXPECT_EQ(w.table->selectedRowIndexes().toVector(), c.expected);
    for (qint64 r = 0; r < c.rows; ++r)
      if (KTableRowView* v = w.table->rowViewAtRow(r, false)) {
        EXPECT_EQ(v->isSelected(), w.table->isRowSelected(r));
      }
  }
}

TEST(KTableView, SelectNextScrollsTheRowIntoViewAndTellsTheDelegate) {
  auto rows = std::make_shared<NamedRows>(100);
  TableWindow w(rows);
  w.table->SelectRow(9);
  EXPECT_EQ(rows->selectionChanges, 1);
  w.table->SelectNext();
  TableWindow::settle();
  EXPECT_EQ(w.table->visibleRect().bottom(), w.table->rectOfRow(10).bottom());
  w.table->SelectRow(50, true);
  TableWindow::settle();
  EXPECT_EQ(w.table->visibleRows().location, 41);
  EXPECT_EQ(rows->selectionChanges, 3);
  w.table->SelectRow(50);  // no change, no word
  EXPECT_EQ(rows->selectionChanges, 3);
  // Typed letters search the rows' strings from the selected row on.
  w.table->SelectRow(0);
  QTest::keyClicks(w.table, "row 7");
  EXPECT_EQ(w.table->selectedRow(), 7);
  // The placeholder of a handled key is ignored.
  QKeyEvent fake = KEventMonitor::FakeEvent();
  QApplication::sendEvent(w.table, &fake);
  EXPECT_EQ(w.table->selectedRow(), 7);
}

TEST(KTableView, DoubleClickRunsTheDoubleActionWithTheClickedRow) {
  auto rows = std::make_shared<NamedRows>(10);
  TableWindow w(rows);
  QTest::mouseDClick(w.table, Qt::LeftButton, Qt::NoModifier, centreOf(*w.table, 3));
  EXPECT_EQ(rows->doubleActions, 1);
  EXPECT_EQ(w.table->clickedRow(), 3);
  EXPECT_EQ(w.table->selectedRow(), 3);
}

TEST(KTableView, SelectRowFromAnotherThreadIsQueuedOrWaitedForWithALimit) {
  auto rows = std::make_shared<NamedRows>(10);
  TableWindow w(rows);
  std::atomic<bool> returned{false};
  std::thread t([&] {
    w.table->SelectRow(4);
    returned = true;
  });
  t.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(w.table->numberOfSelectedRows(), 0);  // not yet: queued to the main thread
  QCoreApplication::processEvents();
  QTest::qWait(1);
  EXPECT_EQ(w.table->selectedRow(), 4);

  std::atomic<int> answer{-1};
  std::thread waiter([&] { answer = w.table->SelectRowWait(6) ? 1 : 0; });
  while (answer < 0) QTest::qWait(1);
  waiter.join();
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(w.table->selectedRow(), 6);
}

TEST(KTableView, AtMostTheVisibleRowsAndFourCellsAliveAfterScrollingTenThousandRows) {
  auto rows = std::make_shared<NamedRows>(12'000);
  TableWindow w(rows);
  const qint64 visible = w.table->visibleRows().length;
  EXPECT_EQ(visible, 10);
  std::size_t most = 0;
  for (double y = 0; y <= 10'000 * 20; y += 40) {
    w.scrollTo(y);
    most = std::max(most, w.table->cellsAlive());
  }
  EXPECT_LE(most, std::size_t(visible + 4));
  EXPECT_LE(rows->cellsMade, visible + 4);
  EXPECT_EQ(w.table->visibleRows().location, 10'000);
  // Each cell shows its own row after all that reuse.
  for (qint64 r = w.table->visibleRows().location; r < w.table->visibleRows().end(); ++r)
    EXPECT_EQ(w.cell(r)->name, rows->names[std::size_t(r)]);
  // Row views beyond one row past either end are gone.
  EXPECT_EQ(w.table->rowViewAtRow(10'000 - 2, false), nullptr);
  EXPECT_NE(w.table->rowViewAtRow(10'000 - 1, false), nullptr);
}

TEST(KTableView, AScrollStepPaintsOnlyTheRowsItUncovers) {
  auto rows = std::make_shared<NamedRows>(1000);
  TableWindow w(rows);
  QApplication::processEvents();
  w.scrollTo(20);
  QApplication::processEvents();
  NameCell::drawnArea = 0;
  w.scrollTo(60);  // two rows off the top, two new ones at the bottom
  QApplication::processEvents();
  // The two new rows and the overlay scroller's strip over the rows' right edge (at most 12 points
  // wide); all the rest was copied. Everything drawn again would be ten rows of 6,000.
  EXPECT_GT(NameCell::drawnArea, 0);
  EXPECT_LE(NameCell::drawnArea, 2 * 300 * 20 + 12 * 200);
}

TEST(KTableView, VisibleRowsUnderContentInsets) {
  auto rows = std::make_shared<NamedRows>(100);
  TableWindow w(rows);
  w.scroll.setContentInsets(KEdgeInsets{38, 0, 0, 0});
  w.scrollTo(-38);
  EXPECT_EQ(w.scroll.contentView()->documentVisibleRect().top(), -38);
  EXPECT_EQ(w.table->visibleRows(), (KRowRange{0, 9}));  // 162 points of rows under 38 of bar
  EXPECT_EQ(w.table->frame().y(), 38);  // the document's top, under the bar
  EXPECT_EQ(w.table->rowAtPoint(w.table->documentPoint(QPointF(10, 2))), 0);
  w.scrollTo(400);
  EXPECT_EQ(w.table->visibleRows(), (KRowRange{20, 10}));
  // Scrolling a row into view keeps it out from under the bar.
  w.table->SelectRow(20, true);
  TableWindow::settle();
  EXPECT_EQ(w.scroll.contentView()->boundsOrigin().y() + 38, w.table->rectOfRow(20).top());
}

TEST(KTableView, VariableHeightsAreAskedOnceAndAChangedHeightMovesTheRowsBelow) {
  auto rows = std::make_shared<NamedRows>(5000);
  rows->uniform.reset();
  for (int i = 0; i < 5000; ++i) rows->heights.push_back(10 + i % 7 * 5);
  TableWindow w(rows);
  EXPECT_EQ(rows->heightRequests, 5000);
  KTableRowView* below = w.table->rowViewAtRow(3, false);
  const double before = below->frame().y();
  rows->heights[1] = 60;
  w.table->noteHeightOfRowsWithIndexesChanged({1});
  EXPECT_EQ(rows->heightRequests, 5001);
  EXPECT_DOUBLE_EQ(w.table->rectOfRow(1).height(), 60);
  EXPECT_DOUBLE_EQ(below->frame().y(), before + 60 - 15);
  EXPECT_DOUBLE_EQ(w.table->rectOfRow(4999).bottom(), w.table->documentSize().height());
}

TEST(KTableView, HeightsNotedSoonAreAnsweredAtOnceAndPlaceTheRowsOnceInTheNextPass) {
  auto rows = std::make_shared<NamedRows>(200);
  rows->uniform.reset();
  rows->heights.assign(200, 20);
  TableWindow w(rows);
  KTableRowView* below = w.table->rowViewAtRow(5, false);
  ASSERT_TRUE(below);
  const double before = below->frame().y();
  const double document = w.table->documentSize().height();
  // A burst of reports from one row and another: the index answers each at once.
  for (double h : {30.0, 45.0, 60.0}) {
    rows->heights[1] = h;
    w.table->noteHeightOfRowsWithIndexesChangedSoon({1});
    EXPECT_DOUBLE_EQ(w.table->rectOfRow(1).height(), h);
  }
  rows->heights[2] = 25;
  w.table->noteHeightOfRowsWithIndexesChangedSoon({2});
  EXPECT_DOUBLE_EQ(w.table->rectOfRow(5).y(), 20 + 60 + 25 + 20 + 20);
  EXPECT_EQ(w.table->rowAtPoint(QPointF(10, 100)), 2);
  // The views and the document's size wait for the pass.
  EXPECT_TRUE(w.table->needsLayout());
  EXPECT_DOUBLE_EQ(below->frame().y(), before);
  EXPECT_EQ(w.table->placedRect(below).y(), 20 * 5);
  EXPECT_DOUBLE_EQ(w.table->documentSize().height(), document);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !w.table->needsLayout(); }, std::chrono::seconds(20)));
  // Every row below the changes lands where the index puts it, and the document grew by both.
  for (qint64 r = 0; r < w.table->visibleRows().end(); ++r) {
    KTableRowView* view = w.table->rowViewAtRow(r, false);
    ASSERT_TRUE(view) << r;
    EXPECT_EQ(w.table->placedRect(view), w.table->rectOfRow(r)) << r;
  }
  EXPECT_DOUBLE_EQ(w.table->documentSize().height(), document + 40 + 5);
  EXPECT_EQ(w.table->rowViewAtRow(5, false), below);
  // layoutIfNeeded runs a pending pass at once.
  rows->heights[3] = 50;
  w.table->noteHeightOfRowsWithIndexesChangedSoon({3});
  w.table->layoutIfNeeded();
  EXPECT_FALSE(w.table->needsLayout());
  EXPECT_EQ(w.table->placedRect(w.table->rowViewAtRow(4, false)), w.table->rectOfRow(4));
}

struct TableAnimated : ::testing::Test {
  ManualTime time;
  KAnimatorTestDriver driver{KScheduler::shared()};
};

TEST_F(TableAnimated, InsertionAtTheTopSlidesDownAndKeepsTheVisibleRowsContents) {
  auto rows = std::make_shared<NamedRows>(100);
  TableWindow w(rows);
  std::vector<NameCell*> before;
  for (qint64 r = 0; r < 10; ++r) before.push_back(w.cell(r));
  rows->cellRequests.clear();

  int done = 0;
  KAnimator::shared().runAnimationGroup(
      [&](KAnimationContext& ctx) {
        ctx.setDuration(1.8);
        ctx.setTiming(KTiming::cubic(0.17, 0.6, 0.18, 1.0));
        w.table->beginUpdates();
        rows->names.insert(rows->names.begin(), {QStringLiteral("new a"), QStringLiteral("new b")});
        w.table->insertRowsAtIndexes(KIndexSet::range(0, 2), kTableViewAnimationSlideDown);
        w.table->endUpdates();
      },
      [&] { ++done; });
  // Only the new rows were asked for; every row that was on screen keeps its cell and text.
  EXPECT_EQ(rows->cellRequests, (std::vector<qint64>{0, 1}));
  for (qint64 r = 0; r < 9; ++r) {
    EXPECT_EQ(w.cell(r + 2), before[std::size_t(r)]);
    EXPECT_EQ(w.cell(r + 2)->name, QStringLiteral("row %1").arg(r));
  }
  // Mid-way the old rows are still on their way down, the new one comes from behind.
  time.advance(300ms);
  const KTableRowView* moving = w.table->rowViewAtRow(2, false);
  EXPECT_LT(moving->slideY(), 0);
  EXPECT_GT(moving->slideY(), -40);
  EXPECT_LT(w.table->rowViewAtRow(0, false)->slideY(), 0);
  EXPECT_EQ(done, 0);
  time.advance(1600ms);
  EXPECT_EQ(done, 1);
  for (qint64 r = 0; r < 10; ++r) {
    const KTableRowView* v = w.table->rowViewAtRow(r, false);
    EXPECT_EQ(v->frame().y(), w.table->widgetPoint(w.table->rectOfRow(r).topLeft()).y()) << r;
  }
}

TEST_F(TableAnimated, AFadeInsertionStartsTransparentAndEndsOpaque) {
  auto rows = std::make_shared<NamedRows>(10);
  TableWindow w(rows);
  rows->names.insert(rows->names.begin() + 3, QStringLiteral("faded"));
  w.table->insertRowsAtIndexes({3}, kTableViewAnimationEffectFade);
  KTableRowView* view = w.table->rowViewAtRow(3, false);
  EXPECT_EQ(w.cell(3)->name, QStringLiteral("faded"));
  EXPECT_DOUBLE_EQ(view->alphaValue(), 0);
  time.advance(100ms);
  EXPECT_GT(view->alphaValue(), 0);
  EXPECT_LT(view->alphaValue(), 1);
  time.advance(200ms);
  EXPECT_DOUBLE_EQ(view->alphaValue(), 1);
}

TEST_F(TableAnimated, ClicksDuringASlideOutActOnTheRealRowsNotTheGhosts) {
  auto rows = std::make_shared<NamedRows>(50);
  TableWindow w(rows);
  w.table->SelectRow(3);
  KTableRowView* leaving = w.table->rowViewAtRow(3, false);
  int done = 0;
  KAnimator::shared().runAnimationGroup(
      [&](KAnimationContext& ctx) {
        ctx.setDuration(0.3);
        w.table->beginUpdates();
        rows->names.erase(rows->names.begin() + 3, rows->names.begin() + 5);
        w.table->removeRowsAtIndexes(KIndexSet::range(3, 2), kTableViewAnimationSlideLeft);
        w.table->endUpdates();
      },
      [&] { ++done; });
  // The model and the table changed together: 48 rows, the selected row is gone.
  EXPECT_EQ(w.table->numberOfRows(), 48);
  EXPECT_EQ(w.table->numberOfSelectedRows(), 0);
  EXPECT_EQ(rows->selectionChanges, 2);
  ASSERT_EQ(w.table->ghostCount(), 2u);
  EXPECT_TRUE(leaving->isGhost());
  EXPECT_EQ(w.table->rowForView(leaving), -1);
  EXPECT_NE(w.table->rowViewAtRow(3, false), leaving);
  EXPECT_EQ(w.cell(3)->name, QStringLiteral("row 5"));

  time.advance(100ms);
  // Where the ghost of row 3 is drawn, the widget under the pointer is never the ghost, and the
  // click selects what the model has there now.
  const QPoint p(150, 3 * 20 + 10);
  ASSERT_TRUE(leaving->isVisible());
  ASSERT_TRUE(leaving->geometry().contains(QPoint(leaving->geometry().left() + 5, p.y())));
  QWidget* hit = w.table->childAt(p);
  for (QWidget* h = hit; h; h = h->parentWidget()) EXPECT_NE(h, leaving);
  QTest::mouseClick(hit ? hit : w.table, Qt::LeftButton, Qt::NoModifier, hit ? hit->mapFrom(w.table, p) : p);
  EXPECT_EQ(w.table->selectedRowIndexes().toVector(), (std::vector<qint64>{3}));
  EXPECT_EQ(rows->names[3], QStringLiteral("row 5"));
  // Keys act on the real rows too.
  QTest::keyClick(w.table, Qt::Key_Down);
  EXPECT_EQ(w.table->selectedRow(), 4);

  time.advance(300ms);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(w.table->ghostCount(), 0u);
  EXPECT_EQ(w.table->rowViewAtRow(3, false)->frame().y(), 60);
}

TEST_F(TableAnimated, CompletionsFireWhenAReloadEndsTheAnimation) {
  auto rows = std::make_shared<NamedRows>(50);
  TableWindow w(rows);
  int done = 0;
  KAnimator::shared().runAnimationGroup(
      [&](KAnimationContext& ctx) {
        ctx.setDuration(2);
        rows->names.erase(rows->names.begin());
        w.table->removeRowsAtIndexes({0}, kTableViewAnimationSlideLeft);
      },
      [&] { ++done; });
  time.advance(100ms);
  EXPECT_EQ(done, 0);
  w.table->reloadData();
  EXPECT_EQ(w.table->ghostCount(), 0u);
  time.advance(10ms);
  EXPECT_EQ(done, 1);
}

TEST_F(TableAnimated, AMovedRowSlidesToItsPlaceAndTakesItsSelectionAlong) {
  auto rows = std::make_shared<NamedRows>(20);
  TableWindow w(rows);
  w.table->SelectRow(2);
  NameCell* moved = w.cell(2);
  const int changes = rows->selectionChanges;
  std::rotate(rows->names.begin() + 2, rows->names.begin() + 3, rows->names.begin() + 8);
  w.table->moveRowAtIndex(2, 7);
  EXPECT_EQ(w.cell(7), moved);
  EXPECT_EQ(w.table->selectedRow(), 7);
  EXPECT_EQ(rows->selectionChanges, changes);  // the same row, elsewhere
  EXPECT_EQ(w.cell(2)->name, QStringLiteral("row 3"));
  // Drawn where it was, then on its way.
  KTableRowView* view = w.table->rowViewAtRow(7, false);
  EXPECT_DOUBLE_EQ(view->frame().y(), 40);
  time.advance(100ms);
  EXPECT_GT(view->frame().y(), 40);
  EXPECT_LT(view->frame().y(), 140);
  time.advance(500ms);
  EXPECT_DOUBLE_EQ(view->frame().y(), 140);
}

TEST(KTableView, RemovalWithoutAnimationAndCellsOfRowsOutOfSight) {
  auto rows = std::make_shared<NamedRows>(1000);
  TableWindow w(rows);
  EXPECT_EQ(w.table->viewAtColumn(0, 500, false), nullptr);
  KView* made = w.table->viewAtColumn(0, 500, true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(w.table->rowForView(made), 500);
  KIndexSet scattered;
  for (qint64 r = 0; r < 1000; r += 7) scattered.add(r);
  w.table->SelectRow(8);
  const std::vector<qint64> gone = scattered.toVector();
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) rows->names.erase(rows->names.begin() + *it);
  w.table->removeRowsAtIndexes(scattered, kTableViewAnimationEffectNone);
  EXPECT_EQ(w.table->ghostCount(), 0u);
  EXPECT_EQ(w.table->numberOfRows(), 1000 - scattered.count());
  EXPECT_EQ(w.table->selectedRow(), 6);  // row 8 moved up past rows 0 and 7
  for (qint64 r = 0; r < 10; ++r) EXPECT_EQ(w.cell(r)->name, rows->names[std::size_t(r)]);
}

}  // namespace
}  // namespace skylark
