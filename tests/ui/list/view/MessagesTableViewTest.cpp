// The message table: clicks and the context menu's selection rule, "=", the empty states, the
// drag picture, cells reused while scrolling, pictures arriving together, and goldens of an Echo list, the empty state and
// the drag picture.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KPasteboard.h"
#include "platform/ui/QPainterCanvas.h"
#include "support/UiHarness.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/IconProxy.h"
#include "ui/list/rows/RowDrawing.h"
#include "ui/list/view/ListDragPicture.h"
#include "ui/list/view/ListEmptyState.h"
#include "ui/list/view/RowTestSupport.h"

namespace skylark {
namespace {

using rowtest::ContentRows;
using rowtest::ListWindow;

// Rows are 86 points high and the point lies 50 below the row's top, so row 2 gives y = 2 * 86 +
// 50 = 222. It holds only for a list that has not been scrolled.
QPointF rowPoint(qint64 row) { return QPointF(150, double(row) * 86 + 50); }

// Press and release go straight to the table's handlers, without Qt's event delivery. In the
// release the left button is the one that changed and no button is held any more, as Qt reports a
// real click.
void click(MessagesTableView& table, qint64 row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  const QPointF p = table.mapFromParent(rowPoint(row).toPoint());
  QMouseEvent press(QEvent::MouseButtonPress, rowPoint(row), table.mapToGlobal(rowPoint(row)), Qt::LeftButton,
                    Qt::LeftButton, mods);
  table.mouseDown(&press);
  QMouseEvent release(QEvent::MouseButtonRelease, rowPoint(row), table.mapToGlobal(rowPoint(row)), Qt::LeftButton,
                      Qt::NoButton, mods);
  table.mouseUp(&release);
  (void)p;
}

// Calls the table's menu lookup directly, so no menu opens and the test can compare the returned
// pointer. The result is null where the table offers no menu.
KMenu* rightClick(MessagesTableView& table, QPointF at) {
  QContextMenuEvent e(QContextMenuEvent::Mouse, at.toPoint(), table.mapToGlobal(at.toPoint()));
  return table.menuForEvent(&e);
}

std::vector<qint64> selection(const MessagesTableView& table) { return table.selectedRowIndexes().toVector(); }

TEST(MessagesTableView, ClicksAndTheContextMenuSelectionRule) {
  ListWindow w(std::make_shared<ContentRows>(5));
  int deselected = 0, scoped = 0;
  KMenu menu;
  w.table->hooks().deselectConversation = [&] { ++deselected; };
  w.table->hooks().messageMenu = [&] { return &menu; };
  w.table->hooks().scopeSelect = [&] { ++scoped; };

  // Row 1 was not selected before, so this click only selects it and the conversation hook stays
  // silent.
  click(*w.table, 1);
  EXPECT_EQ(selection(*w.table), std::vector<qint64>({1}));
  EXPECT_EQ(deselected, 0);
  click(*w.table, 1);  // on the selected row: the conversation's selection goes
  EXPECT_EQ(deselected, 1);
  EXPECT_EQ(selection(*w.table), std::vector<qint64>({1}));
  click(*w.table, 3, Qt::AltModifier);  // the swipe: no selection change
  EXPECT_EQ(selection(*w.table), std::vector<qint64>({1}));

  w.table->selectRowIndexes(KIndexSet{1, 2}, false);
  EXPECT_EQ(rightClick(*w.table, rowPoint(2)), &menu);  // a selected row keeps the selection
  EXPECT_EQ(selection(*w.table), std::vector<qint64>({1, 2}));
  EXPECT_EQ(rightClick(*w.table, rowPoint(4)), &menu);  // another row is selected alone
  EXPECT_EQ(selection(*w.table), std::vector<qint64>({4}));
  // Five rows end at 5 * 86 = 430 and the click is at 450. There is no menu, and row 4 stays
  // selected rather than being cleared.
  EXPECT_EQ(rightClick(*w.table, QPointF(150, 5 * 86 + 20)), nullptr);  // below the last row
  EXPECT_EQ(selection(*w.table), std::vector<qint64>({4}));

  QKeyEvent equals(QEvent::KeyPress, Qt::Key_Equal, Qt::NoModifier, QStringLiteral("="));
  // The key reaches the scope hook once and leaves the selection alone.
  w.table->keyDown(&equals);
  EXPECT_EQ(scoped, 1);
  EXPECT_EQ(selection(*w.table), std::vector<qint64>({4}));
}

TEST(ListEmptyState, TheWordsFollowTheFolderAndTheListsState) {
  struct Case {
    EmptyStateInputs in;
    const char* text;
  };
  // The inputs are filled by position, starting with the folder code, and members left out keep
  // their defaults. Swapping two of the true/false members in the struct would still compile but
  // change what these cases test. The last two cases both set the fifth member, yet the last one,
  // which also spells out the sixth, expects the loading text instead of the filter text.
  const Case cases[] = {
      {{1}, "Inbox Zero"},
      {{1, false, false, true}, "No Message Found"},
      {{55, true, true}, "Searching"},
      {{55, true, false}, "No Message Found"},
      {{52}, "No Sending Messages"},
      {{51}, "No Local Drafts"},
      {{57}, "No Local Sent"},
      {{4}, "No Drafts"},
      {{101}, "No Muted Conversations"},
      {{7}, "No Messages To Display"},
      {{1, false, false, false, true}, "No Message For This Filter"},
      {{4, false, false, false, true, false}, "Loading Messages"},
  };
  for (const Case& c : cases) EXPECT_EQ(emptyStateText(c.in), QString::fromLatin1(c.text)) << c.text;
}

// A row's pixels as the drag hands them in.
QImage rowPicture() {
  // The buffer has 760 × 172 pixels for a row of 380 × 86 points, as on a display with a pixel
  // ratio of 2.
  QImage row(380 * 2, 86 * 2, QImage::Format_ARGB32_Premultiplied);
  row.setDevicePixelRatio(2);
  // A new QImage has uninitialised pixels, so it is cleared before anything is painted on it.
  row.fill(Qt::transparent);
  QPainterCanvas canvas(row, true);
  const RowContent content = rowtest::plainRow(1);
  // Layout and painting get the same content and an equal context, so the measured places fit what
  // is drawn.
  rows::paintRow(canvas, rows::layoutRow(content, RowContext(), {380, 86}), content, RowContext(),
                 Colors::sharedColors());
  return row;
}

TEST(ListDragPicture, CardsAndBadge) {
  const QImage row = rowPicture();
  const QImage one = dragPicture(row, 1, 3, false);
  // One card widens the row by 6 points each way, next to the fixed 2 + 16, which gives 404 × 110.
  EXPECT_EQ(one.deviceIndependentSize(), QSizeF(380 + 6 + 2 + 16, 86 + 6 + 2 + 16));
  const QImage many = dragPicture(row, 20, 20, false);
  // Twenty cards add only 9 * 6 = 54 points, so the stack stops growing and the picture is 452 ×
  // 158.
  EXPECT_EQ(many.deviceIndependentSize(), QSizeF(380 + 9 * 6 + 2 + 16, 86 + 9 * 6 + 2 + 16));
  // The badge's red corner is drawn only above one message.
  auto red = [](const QImage& img) {
    // The sample lies at point (10, 10), which is scaled by the ratio because pixelColor counts
    // device pixels. The loose colour bounds leave room for blending.
    const QColor c = img.pixelColor(int(10 * img.devicePixelRatio()), int(10 * img.devicePixelRatio()));
    return c.red() > 200 && c.green() < 60;
  };
  EXPECT_TRUE(red(one));
  // Both pictures have one card and differ only in the third argument, 3 against 1, so the badge
  // follows that number and not the count of cards.
  EXPECT_FALSE(red(dragPicture(row, 1, 1, false)));
  // Candy: the row picture alone, no card outline at the first card's edge.
  const QImage candy = dragPicture(row, 3, 1, true);
  // Same row, same three cards and no badge in either picture, so only the last flag can make them
  // differ.
  const QImage cards = dragPicture(row, 3, 1, false);
  // Three cards make a height of 86 + 18 + 2 + 16 = 122 points. The first card's top edge is then
  // at 122 - 8 - 86 = 28 points, and the sample is pixel (33, 55), one pixel above that edge.
  const int x = int(16 * 2) + 1, y = int((cards.deviceIndependentSize().height() - 8 - 86) * 2) - 1;
  EXPECT_NE(candy.pixelColor(x, y), cards.pixelColor(x, y));
  testing::expectGolden(dragPicture(row, 3, 3, false), QStringLiteral("tests/data/golden/ui/list_drag_picture.png"));
}

TEST(MessagesTableView, TheDragPictureComesFromTheFirstSelectedRowOnScreen) {
  ListWindow w(std::make_shared<ContentRows>(30));
  w.table->hooks().badgeCount = [] { return qint64(25); };
  KIndexSet all;
  for (qint64 r = 0; r < 20; ++r) all.add(r);
  w.table->selectRowIndexes(all, false);
  // The table's standard image is only the input here. The picture returned by dragImage is
  // expected to have the size of the card stack instead.
  const KTableDragImage standard = w.table->dragImageForRows(all, rowPoint(0));
  auto pasteboard = KPasteboard::make();
  const auto picture = w.table->dragImage(standard, rowPoint(0), *pasteboard);
  // The result can be empty, so the test must stop here before it is dereferenced.
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->image.deviceIndependentSize(), QSizeF(380 + 9 * 6 + 2 + 16, 86 + 9 * 6 + 2 + 16));
  // No selected row on screen: no drag.
  w.table->selectRowIndexes(KIndexSet{29}, false);
  EXPECT_FALSE(w.table->dragImage(standard, rowPoint(0), *pasteboard));
}

// The 400 rows are 34,400 points high, so scrolling to 30,000 stays inside the list. Steps of 40
// points are shorter than a row, so every row on the way comes into view.
TEST(MessagesTableView, ScrollingReusesCells) {
  ListWindow w(std::make_shared<ContentRows>(400));
  for (double y = 0; y < 4000; y += 40) {
    w.scroll.contentView()->scrollToPoint(QPointF(0, y));
    // Work the scroll has posted is delivered after each step, as a running event loop would do,
    // instead of piling up until the end.
    QCoreApplication::sendPostedEvents();
  }
  // The first 4,000 points pass some 46 rows and fill the stock of cells. The 26,000 points after
  // them pass about 300 more rows and may not make a single new cell.
  const int warm = w.source->cellsMade;
  for (double y = 4000; y < 30000; y += 40) {
    w.scroll.contentView()->scrollToPoint(QPointF(0, y));
    QCoreApplication::sendPostedEvents();
  }
  EXPECT_EQ(w.source->cellsMade, warm);
  EXPECT_LE(warm, 12);
}

TEST(MessagesTableView, Goldens) {
  auto rows = std::make_shared<ContentRows>();
  // The order is part of the golden picture: a state moved or added here shifts the rows below it.
  const char* const states[] = {"unread", "read", "starred", "attachment", "threaded", "sending",
                                "queued", "replied", "triangle", "memo", "placeholder", "localSent"};
  int i = 0;
  for (const char* state : states) {
    // The state row brings the flags and marks, while the sender, subject and date text come from
    // plain row i, so the rows can be told apart in the picture.
    RowContent c = rowtest::stateRow(QString::fromLatin1(state));
    const RowContent plain = rowtest::plainRow(i);
    c.sender = plain.sender;
    c.subject = plain.subject;
    c.getDataStringX = plain.getDataStringX;
    c.revision = plain.revision;
    rows->add(c);
    ++i;
  }
  {
    // The window is 12 * 86 points high, so all rows fit without scrolling. The block closes it
    // before the next window is made.
    ListWindow w(rows, {380, 12 * 86});
    // Row 1, the read one, is selected so that the picture also covers the look of a selected row.
    w.table->selectRowIndexes(KIndexSet{1}, false);
    QCoreApplication::sendPostedEvents();
    testing::expectGolden(w.scroll.grab().toImage(), QStringLiteral("tests/data/golden/ui/list_echo_12_rows.png"));
  }
  {
    ListWindow w(std::make_shared<ContentRows>(), {380, 500});
    w.table->hooks().emptyState = [] { return EmptyStateInputs{1}; };
    w.table->hooks().accountPicture = [] { return IconProxy::defaultPicture(); };
    QCoreApplication::sendPostedEvents();
    testing::expectGolden(w.scroll.grab().toImage(), QStringLiteral("tests/data/golden/ui/list_empty_inbox_zero.png"));
  }
}

// Pictures of many senders arriving together: the next paint draws none of their rows again (each
// keeps its last image for that frame); they are drawn on the main queue's next turns.
TEST(MessagesTableView, PicturesArrivingTogetherAreDrawnOverTheNextTurns) {
  constexpr int kRows = 5;
  auto rows = std::make_shared<ContentRows>(kRows);
  // Each row has an address of its own, burst0 to burst4, so that forgetting one leaves the other
  // rows' pictures alone.
  for (int i = 0; i < kRows; ++i) rows->rows[std::size_t(i)].avatarAddress = QStringLiteral("burst%1@example.org").arg(i);
  IconProxy proxy;
  rows->host.context.pictures = &proxy;
  // Five rows take 430 of the 500 points, so each has a cell on screen, which the counts below
  // rely on. The proxy is set before the window exists so that the first paint already uses it.
  ListWindow w(rows, {380, 500});
  (void)w.scroll.grab();
  std::vector<qint64> before;
  for (int i = 0; i < kRows; ++i) {
    ASSERT_NE(w.cell(i), nullptr) << i;
    before.push_back(w.cell(i)->rowCanvas().draws());
    // Forgetting an address leaves the row's last drawing out of date, which serves as the arrival
    // of a new picture. The draw count is taken just before, as the baseline for the checks below.
    proxy.forget(rows->rows[std::size_t(i)].avatarAddress);
  }
  QCoreApplication::sendPostedEvents();
  (void)w.scroll.grab();
  // Counts the rows drawn at least once since the baseline, not the number of draws. The exact
  // count per row is checked separately further down.
  const auto drawnAgain = [&] {
    int n = 0;
    for (int i = 0; i < kRows; ++i) n += w.cell(i)->rowCanvas().draws() > before[std::size_t(i)] ? 1 : 0;
    return n;
  };
  EXPECT_EQ(drawnAgain(), 0) << "a paint draws no row for its new picture";
  // A row is up to date when the picture revision stored with its last drawing equals the proxy's
  // present one.
  const auto upToDate = [&] {
    for (int i = 0; i < kRows; ++i)
      if (w.cell(i)->rowCanvas().key().avatars != proxy.revisionOf(rows->rows[std::size_t(i)].avatarAddress)) return false;
    return true;
  };
  // Runs the main queue until every row has caught up, with five seconds as the limit for a
  // failing run.
  EXPECT_TRUE(MainQueue::shared()->pumpUntil(upToDate, std::chrono::seconds(5))) << "every row is drawn with its picture";
  EXPECT_EQ(drawnAgain(), kRows);
  // The count of rows alone would also accept a row drawn twice, so each row must have exactly one
  // draw more than before.
  for (int i = 0; i < kRows; ++i) EXPECT_EQ(w.cell(i)->rowCanvas().draws(), before[std::size_t(i)] + 1) << "row " << i << " drawn once";
  (void)w.scroll.grab();
  // Another paint adds no draw, so the rows are shown from the images they already hold.
  for (int i = 0; i < kRows; ++i) EXPECT_EQ(w.cell(i)->rowCanvas().draws(), before[std::size_t(i)] + 1) << "row " << i << " shown as drawn";
}

}  // namespace
}  // namespace skylark
