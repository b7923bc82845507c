// The tray item's picture in its four states with a count (one golden), and its click rules in
// each presence mode.
#include "app/window/StatusView.h"

#include <QPainter>

#include <gtest/gtest.h>

#include "app/window/TrayItem.h"
#include "platform/foundation/MainQueue.h"
#include "support/UiHarness.h"

namespace skylark {
namespace {

// The hooks capture this and read the fields when they are called, so a test can change a field
// after the view is built and the next call sees it. view is declared last because its initialiser
// runs hooks(), and the flags and the log are set up before that.
struct Fixture {
  bool showCount = true, active = false, visible = false, here = true;
  qint64 mode = 0;
  QStringList log;
  StatusView view{hooks()};

  StatusView::Hooks hooks() {
    StatusView::Hooks h;
    h.showCount = [this] { return showCount; };
    h.presenceMode = [this] { return mode; };
    h.applicationActive = [this] { return active; };
    h.mainWindowVisible = [this] { return visible; };
    h.mainWindowOnCurrentDesktop = [this] { return here; };
    h.showMainWindow = [this] { log.append(QStringLiteral("show")); };
    h.showHideMainWindow = [this] { log.append(QStringLiteral("showHide")); };
    h.popUpMenu = [this] { log.append(QStringLiteral("menu")); };
    return h;
  }
  void pump() { MainQueue::shared()->pump(); }
};

TEST(StatusView, FourStatesWithACount) {
  Fixture f;
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(14);
  f.view.setFont(font);
  f.view.AssignBadge(QStringLiteral("12"));
  const QSize size = f.view.size();
  // Four pictures side by side at two device pixels per point. The device pixel ratio lets the
  // painter work in points: with a view 40 points wide the sheet is 320 pixels wide and the fourth
  // picture starts at x = 120.
  QImage sheet(QSize(size.width() * 4, size.height()) * 2, QImage::Format_ARGB32_Premultiplied);
  sheet.setDevicePixelRatio(2);
  sheet.fill(QColor(0x80, 0x80, 0x80));
  QPainter p(&sheet);
  p.drawImage(QPointF(0, 0), f.view.render(2, false));  // normal
  // The mark is taken only because active is false in a new Fixture.
  f.view.News();
  p.drawImage(QPointF(size.width(), 0), f.view.render(2, false));  // new mail
  f.view.Select();
  p.drawImage(QPointF(size.width() * 2, 0), f.view.render(2, false));  // highlighted
  // Highlight and new-mail mark are both taken back, so the last picture differs from the first
  // only by the true passed to render().
  f.view.Deselect();
  f.view.NoNews();
  p.drawImage(QPointF(size.width() * 3, 0), f.view.render(2, true));  // dark panel
  p.end();
  testing::expectGolden(sheet, QStringLiteral("tests/data/golden/ui/status_item_states.png"));
}

TEST(StatusView, CountTextRules) {
  Fixture f;
  EXPECT_EQ(f.view.size().width(), StatusView::kEmptyWidth);
  f.view.AssignBadge(QStringLiteral(""));  // a first empty text changes nothing
  EXPECT_EQ(f.view.size().width(), StatusView::kEmptyWidth);
  f.view.AssignBadge(QStringLiteral("3"));
  const int width = f.view.size().width();
  EXPECT_GT(width, 26);
  // With the count switched off a new text is dropped, not stored for later: docStr() stays "3"
  // and the width stays that of one digit.
  f.showCount = false;
  f.view.AssignBadge(QStringLiteral("345"));
  EXPECT_EQ(f.view.docStr(), QStringLiteral("3"));
  EXPECT_EQ(f.view.size().width(), width);
}

TEST(StatusView, NewMailMarksOnlyInTheBackground) {
  Fixture f;
  f.active = true;
  f.view.News();
  EXPECT_FALSE(f.view.news());
  f.active = false;
  f.view.News();
  EXPECT_EQ(f.view.picture(false), StatusView::Picture::NewMail);
  f.view.NoNews();
  EXPECT_EQ(f.view.picture(true), StatusView::Picture::Dark);
}

TEST(StatusView, ClickRules) {
  struct Case {
    const char* name;
    qint64 mode;
    bool visible, here;
    QStringList log;
    bool highlightedAfterPress;
  } const cases[] = {
      {"mode 0 shows or hides", 0, true, true, {QStringLiteral("showHide")}, true},
      {"mode 2, hidden window: only shown", 2, false, true, {QStringLiteral("show")}, true},
      {"mode 2, visible here: shown and the menu", 2, true, true, {QStringLiteral("show"), QStringLiteral("menu")}, true},
      {"mode 2, on another desktop: shown, highlight gone", 2, true, false, {QStringLiteral("show")}, false},
  };
  // A new Fixture for each row keeps the log and the highlight of one press out of the next.
  for (const Case& c : cases) {
    Fixture f;
    f.mode = c.mode;
    f.visible = c.visible;
    f.here = c.here;
    f.view.mouseDown();
    EXPECT_TRUE(f.view.selected()) << c.name;
    EXPECT_TRUE(f.log.isEmpty()) << c.name;  // the rules run on a later turn of the main loop
    f.pump();
    EXPECT_EQ(f.log, c.log) << c.name;
    // In the last row the highlight is gone before mouseUp(); in the other rows it stays until the
    // button is released.
    EXPECT_EQ(f.view.selected(), c.highlightedAfterPress) << c.name;
    f.view.mouseUp();
    EXPECT_FALSE(f.view.selected()) << c.name;
  }
}

TEST(TrayItem, WithoutATrayModeTwoCountsAsZero) {
  // Mode 2 needs a tray and falls back to 0 without one; modes 0 and 1 pass through unchanged.
  EXPECT_EQ(TrayItem::effectiveMode(2, false), 0);
  EXPECT_EQ(TrayItem::effectiveMode(2, true), 2);
  EXPECT_EQ(TrayItem::effectiveMode(1, false), 1);
  EXPECT_EQ(TrayItem::effectiveMode(0, false), 0);
}

}  // namespace
}  // namespace skylark
