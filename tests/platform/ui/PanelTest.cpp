// Sheets and modal panels: their styles, a sheet begun on a window from the main queue and ended
// with code 1, a modal panel that returns when it is hidden.
#include "platform/ui/Panel.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/ui/KView.h"

using namespace skylark;

TEST(Panel, StylesAndRelease) {
  // The panel reports release on close, but it is never shown or closed here, so the unique_ptr
  // alone deletes it.
  std::unique_ptr<Panel> titled(Panel::initOneShot(QRectF(0, 0, 200, 100)));
  EXPECT_EQ(titled->styleMask(), unsigned(Panel::kTitled));
  EXPECT_FALSE(titled->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(titled->isReleasedWhenClosed());
  Panel borderless(QRectF(0, 0, 200, 100), Panel::kBorderless);
  EXPECT_TRUE(borderless.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(borderless.canBecomeKeyWindow()) << "a borderless panel still takes the keyboard";
}

TEST(Panel, ASheetIsBegunFromTheMainQueueAndHiddenWithCodeOne) {
  KWindow window(QRectF(0, 0, 600, 400));
  window.show();
  auto* view = new KView(QRectF(0, 0, 300, 120));
  // A QPointer turns null when the panel is deleted after hiding; a raw pointer would dangle in
  // the checks below.
  QPointer<Panel> panel = ShowPanel(view, &window);
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->contentView(), view);
  EXPECT_EQ(panel->frame().size(), QSizeF(300, 120));
  EXPECT_FALSE(panel->isSheet()) << "begun later, from the main queue";
  QCoreApplication::processEvents();
  ASSERT_TRUE(panel->isSheet());
  EXPECT_EQ(panel->sheetParent(), &window);
  EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(panel->isVisible());

  HideSheetPanel(panel);
  // Accepts a panel that is already gone as well as one that is merely hidden, since deletion may
  // be deferred.
  EXPECT_FALSE(panel && panel->isVisible());
  // Deferred deletes normally wait for control to return to an event loop, and none is running
  // here, so they are delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(panel) << "released once hidden";
  HideSheetPanel(nullptr);  // does nothing
}

TEST(Panel, AModalPanelReturnsWhenHidden) {
  auto* view = new KView(QRectF(0, 0, 300, 120));
  // Queued before the call because ShowModalPanel does not return until the panel is hidden; the
  // timer fires while it waits and hides the panel from inside.
  QTimer::singleShot(0, [view] {
    EXPECT_TRUE(view->window()->isVisible());
    EXPECT_EQ(view->window()->windowModality(), Qt::ApplicationModal);
    HideModalPanel(view->window());
  });
  QPointer<Panel> panel = ShowModalPanel(view, true, QStringLiteral("Rebuild"));
  ASSERT_TRUE(panel);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(panel->windowTitle(), QStringLiteral("Rebuild"));
  // Passing a title sets windowTitle but leaves the style borderless.
  EXPECT_EQ(panel->styleMask(), unsigned(Panel::kBorderless));
}
