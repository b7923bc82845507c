// The row cell: binding a reused cell, the hover reveal on the manual clock, the marks and the
// Cancel button, the placeholder's disabled marks, and the row image drawn once per change.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/ui/ManualTime.h"
#include "platform/ui/QPainterCanvas.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/DropButton.h"
#include "ui/list/view/RowTestSupport.h"

namespace skylark {
namespace {

using rowtest::plainRow;
using rowtest::stateRow;

// A cell inside a row view, bound to a content, with the pointer where the test puts it.
struct CellBench {
  QPoint pointer{-100000, -100000};
  MessageRowView row{QRectF(0, 0, 380, 86)};
  MessageCellView* cell = new MessageCellView(QRectF(0, 0, 380, 86));
  rowtest::RecordingHost host;
  LightModelPtr record = LightModel::init();

  CellBench() {
    KTrackingArea::setPointerLocator([this] { return pointer; });
    row.addSubview(cell);
    row.show();
  }
  ~CellBench() { KTrackingArea::setPointerLocator({}); }
  void bind(const RowContent& c) { cell->bindContent(record, c, &host); }
  void pointInside() { pointer = cell->mapToGlobal(QPoint(100, 40)); }
  void pointOutside() { pointer = QPoint(-100000, -100000); }
};

TEST(MessageCellView, BindingAReusedCellResetsItsControls) {
  CellBench b;
  RowContent starred = stateRow("starred");
  starred.isUnreadX = true;
  b.bind(starred);
  EXPECT_EQ(b.cell->starredButton()->state(), kOnState);
  EXPECT_EQ(b.cell->unreadButton()->state(), kOnState);
  EXPECT_TRUE(b.cell->db()->isHidden());
  b.bind(stateRow("sending"));
  EXPECT_FALSE(b.cell->cr()->isHidden());
  EXPECT_TRUE(b.cell->starredButton()->isHidden());  // sending: no marks
  EXPECT_EQ(b.cell->starredButton()->state(), kOffState);
  b.bind(plainRow());
  EXPECT_TRUE(b.cell->cr()->isHidden());
  EXPECT_FALSE(b.cell->starredButton()->isHidden());
  // The theme placed the buttons: the menu button at W − 40, the star in the icon column.
  EXPECT_EQ(b.cell->db()->frame(), QRectF(340, -1, 30, 30));
  EXPECT_EQ(b.cell->starredButton()->frame(), QRectF(11, 6, 18, 18));
  EXPECT_EQ(b.cell->unreadButton()->frame(), QRectF(33, 64, 12, 12));
  EXPECT_EQ(b.cell->flagButton()->frame(), QRectF(348, 61, 14, 14));
}

TEST(MessageCellView, CancelShowsOnlyForAQueuedMessageInDrafts) {
  CellBench b;
  b.host.folderCode = 4;
  b.bind(stateRow("queued"));
  EXPECT_FALSE(b.cell->cancelSend()->isHidden());
  b.bind(stateRow("sending"));
  EXPECT_TRUE(b.cell->cancelSend()->isHidden());
  b.host.folderCode = 1;
  b.bind(stateRow("queued"));
  EXPECT_TRUE(b.cell->cancelSend()->isHidden());
}

TEST(MessageCellView, HoverRevealWaitsThreeTenthsOfASecond) {
  testing::ManualTime time;
  CellBench b;
  b.bind(plainRow());
  // Crossing the row in under 0.3 s shows nothing.
  b.pointInside();
  b.cell->mouseEntered();
  time.advance(std::chrono::milliseconds(200));
  b.pointOutside();
  b.cell->mouseExited();
  time.advance(std::chrono::milliseconds(200));
  EXPECT_FALSE(b.cell->menuVisible());
  EXPECT_TRUE(b.cell->db()->isHidden());
  // Resting 0.3 s reveals the menu button and its companions 17, 40 and 63 to its left.
  b.pointInside();
  b.cell->mouseEntered();
  time.advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(b.cell->menuVisible());
  EXPECT_FALSE(b.cell->db()->isHidden());
  EXPECT_DOUBLE_EQ(b.cell->db()->alphaValue(), 0.3);
  const QRectF db = b.cell->db()->frame();
  EXPECT_EQ(b.cell->lb()->frame(), QRectF(std::trunc(db.x() - 17), db.y() + 6, 18, 18));
  EXPECT_EQ(b.cell->folderb()->frame(), QRectF(std::trunc(db.x() - 17) - 23, db.y() + 6, 18, 18));
  EXPECT_EQ(b.cell->markb()->frame(), QRectF(std::trunc(db.x() - 17) - 46, db.y() + 6, 18, 18));
  EXPECT_DOUBLE_EQ(b.cell->markb()->alphaValue(), 0.5);
  EXPECT_EQ(b.cell->layout().find(RowPart::date), nullptr);  // the buttons cover the date
  b.pointOutside();
  b.cell->mouseExited();
  EXPECT_FALSE(b.cell->menuVisible());
  EXPECT_TRUE(b.cell->lb()->isHidden());
  EXPECT_NE(b.cell->layout().find(RowPart::date), nullptr);
}

TEST(MessageCellView, ALocalMessageKeepsTheHoverButtonsHidden) {
  testing::ManualTime time;
  CellBench b;
  b.bind(stateRow("localSent"));
  b.pointInside();
  b.cell->mouseEntered();
  time.advance(std::chrono::milliseconds(300));
  EXPECT_TRUE(b.cell->menuVisible());
  for (DropButton* button : {b.cell->db(), b.cell->lb(), b.cell->folderb(), b.cell->markb()})
    EXPECT_TRUE(button->isHidden());
}

TEST(MessageCellView, MarkCodesFlagAlphaAndThePlaceholder) {
  CellBench b;
  RowContent c = plainRow();
  c.isUnreadX = true;
  c.isFolderStarred = true;
  b.bind(c);
  b.cell->Unread();
  b.cell->Starred();
  b.cell->Important();
  c.isUnreadX = c.isFolderStarred = false;
  c.isFolderImportant = true;
  b.bind(c);
  b.cell->Unread();
  b.cell->Starred();
  b.cell->Important();
  EXPECT_EQ(b.host.log, QStringList({"mark 2", "mark 4", "mark 7", "mark 1", "mark 3", "mark 8"}));
  EXPECT_DOUBLE_EQ(b.cell->starredButton()->restingAlpha(), 0.2);
  c.localflags = 2;
  b.bind(c);
  EXPECT_DOUBLE_EQ(b.cell->flagButton()->alphaValue(), 1.0);
  EXPECT_FALSE(b.cell->flagButton()->fades());
  c.localflags = 0;
  b.bind(c);
  EXPECT_DOUBLE_EQ(b.cell->flagButton()->restingAlpha(), 0);
  b.bind(stateRow("placeholder"));
  EXPECT_FALSE(b.cell->starredButton()->isEnabled());
  EXPECT_FALSE(b.cell->flagButton()->isEnabled());
  b.bind(plainRow());
  EXPECT_TRUE(b.cell->starredButton()->isEnabled());
  EXPECT_TRUE(b.cell->unreadButton()->isEnabled());
}

TEST(MessageCellView, TheRowImageIsDrawnOncePerChange) {
  CellBench b;
  b.bind(plainRow());
  QImage target(380, 86, QImage::Format_ARGB32_Premultiplied);
  auto draw = [&] {
    QPainterCanvas canvas(target, true);
    b.cell->drawRect(canvas, b.cell->bounds());
  };
  draw();
  draw();
  EXPECT_EQ(b.cell->rowCanvas().draws(), 1);
  b.row.setSelected(true);
  draw();
  EXPECT_EQ(b.cell->rowCanvas().draws(), 2);
  b.bind(plainRow(1));
  draw();
  EXPECT_EQ(b.cell->rowCanvas().draws(), 3);
  // A preference the rows read: drawn again, the buttons where the new layout puts them.
  b.host.context.showImages = false;
  draw();
  EXPECT_EQ(b.cell->rowCanvas().draws(), 4);
  EXPECT_EQ(b.cell->unreadButton()->frame().topLeft(), QPointF(16, 29));
}

}  // namespace
}  // namespace skylark
