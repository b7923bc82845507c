// The root view: where the account bar and the split go as the preference changes, the order of
// the panes, and the background painted for each list theme.
#include "ui/main/MainView.h"

#include <gtest/gtest.h>

#include "core/Logic.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/RecordingCanvas.h"
#include "support/UiHarness.h"
#include "ui/main/MainTestSupport.h"
#include "ui/list/view/MessagesView.h"
#include "ui/main/PlaceholderPanes.h"
#include "ui/main/TolmSplit.h"

using namespace skylark;

TEST(MainView, TheAccountBarMovesTheSplit) {
  skylark::testing::MainWindowFixture fx;
  auto window = fx.window(QSizeF(780, 560));
  MainView* root = fx.addMainView(*window);
  window->show();
  const double W = root->frame().width(), H = root->frame().height();

  EXPECT_EQ(root->accLeft()->frame(), QRectF(0, 0, 78, H));
  EXPECT_FALSE(root->accLeft()->isHidden());
  EXPECT_EQ(root->splitX()->frame(), QRectF(78, 0, W - 78, H));

  fx.prefs->setValue(PrefKey::showAccountBar, false);
  KNotificationCenter::defaultCenter().post(kHideShowAccountBarNotification);
  EXPECT_TRUE(root->accLeft()->isHidden());
  EXPECT_EQ(root->splitX()->frame(), QRectF(0, 0, root->frame().width(), root->frame().height()));

  fx.prefs->setValue(PrefKey::showAccountBar, true);
  KNotificationCenter::defaultCenter().post(kHideShowAccountBarNotification);
  EXPECT_FALSE(root->accLeft()->isHidden());
  EXPECT_EQ(root->splitX()->frame().x(), 78);
  EXPECT_EQ(root->splitX()->frame().width(), root->frame().width() - 78);

  // A window resize lays both out at once; the bar keeps its width and takes the full height.
  window->setFrame(QRectF(window->frame().topLeft(), QSizeF(window->frame().width(), 620)));
  EXPECT_EQ(root->accLeft()->frame(), QRectF(0, 0, 78, 620));
  EXPECT_EQ(root->splitX()->frame().height(), 620);
}

TEST(MainView, PanesReachTheSplitInOrderUnderTheirKeys) {
  skylark::testing::MainWindowFixture fx;
  auto window = fx.window();
  MainView* root = fx.addMainView(*window);
  const QList<KView*> panes = root->splitX()->arrangedSubviews();
  ASSERT_EQ(panes.size(), 3);
  EXPECT_EQ(panes[0], root->fv());
  EXPECT_EQ(panes[1], root->mv());
  EXPECT_EQ(panes[2], root->bv());
  EXPECT_EQ(root->splitX()->viewForKey(kFolderViewKey)->viewId(), kFolderViewKey);
  EXPECT_EQ(root->splitX()->viewForKey(kMessageViewKey)->viewId(), kMessageViewKey);
  EXPECT_EQ(root->splitX()->viewForKey(kBodyViewKey)->viewId(), kBodyViewKey);
  EXPECT_EQ(MainView::accountBarWidth(2), 66);
}

TEST(MainView, TheBackgroundFollowsTheTheme) {
  skylark::testing::MainWindowFixture fx;
  MainView root(QRectF(0, 0, 400, 300), fx.prefs, *fx.defaults);
  QString log;
  // 1 and 13 lie outside the list: they paint Echo's colour.
  for (qint64 theme : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}) {
    fx.prefs->setValue(PrefKey::themeTag, theme);
    RecordingCanvas canvas;
    root.drawInto(canvas, root.bounds());
    log += QStringLiteral("theme %1\n").arg(theme) + canvas.log();
  }
  // Vibrancy is not to be had here, so the preference does not leave the window unpainted.
  fx.prefs->setValue(PrefKey::useVibrancy, true);
  RecordingCanvas canvas;
  root.drawInto(canvas, root.bounds());
  log += QStringLiteral("vibrancy on\n") + canvas.log();
  skylark::testing::expectRecording(log, QStringLiteral("tests/data/ui/main_view_backgrounds.log"));
}
