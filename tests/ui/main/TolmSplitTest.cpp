// The split in a window: drags, a window that refuses to change its size, the reading pane's
// notifications, and the pane positions saved in the user defaults.
#include "ui/main/TolmSplit.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/Logic.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KRectText.h"
#include "platform/ui/ManualTime.h"
#include "ui/main/MainTestSupport.h"
#include "ui/main/PlaceholderPanes.h"

using namespace skylark;
using namespace std::chrono_literals;

namespace {

double right(const QRectF& r) { return r.x() + r.width(); }

// Every pane lies inside the split, none overlaps the next.
void expectPanesInside(TolmSplit& split, const char* when) {
  const QRectF f = split.viewForKey(kFolderViewKey)->frame();
  const QRectF m = split.viewForKey(kMessageViewKey)->frame();
  const QRectF b = split.viewForKey(kBodyViewKey)->frame();
  // Pane frames are in the split's own coordinates, so they are held against its width and not the
  // window's, which also has the account bar.
  const double w = split.frame().width();
  for (const QRectF& r : {f, m, b}) {
    EXPECT_GE(r.x(), 0) << when;
    EXPECT_GE(r.width(), 0) << when;
    EXPECT_LE(right(r), w) << when;
  }
  // At most, not equal: the divider lies between the two, and a pane of width 0 passes as well.
  EXPECT_LE(right(f), m.x()) << when;
  EXPECT_LE(right(m), b.x()) << when;
}

}  // namespace

TEST(TolmSplit, DraggingTheFolderDividerShutAndOpenTogglesThePreference) {
  skylark::testing::MainWindowFixture fx;
  auto window = fx.window();
  MainView* root = fx.addMainView(*window);
  window->show();
  TolmSplit& split = *root->splitX();
  KView* folder = split.viewForKey(kFolderViewKey);

  // A position of 20 is far under the column's minimum of 160, and the drag shuts the column
  // instead of stopping at 160. The preference must follow without anyone else setting it.
  split.moveDivider(0, 20);
  EXPECT_TRUE(split.isSubviewCollapsed(folder));
  EXPECT_FALSE(fx.prefs->PrefUseFolderView());
  EXPECT_EQ(folder->frame().width(), 0);
  EXPECT_EQ(split.viewForKey(kMessageViewKey)->frame().x(), 1);

  // Only the range is checked afterwards, not 250 itself, because the layout pass brings a column
  // of width 0 back at its minimum.
  split.moveDivider(0, 250);
  EXPECT_FALSE(split.isSubviewCollapsed(folder));
  EXPECT_TRUE(fx.prefs->PrefUseFolderView());
  EXPECT_GE(folder->frame().width(), 160);
  EXPECT_LE(folder->frame().width(), 400);
}

TEST(TolmSplit, DividerOneStopsAtOneThousandAndTheListAtThreeHundred) {
  skylark::testing::MainWindowFixture fx;
  // Outside a window, so no screen holds the split narrower than the limits.
  MainView root(QRectF(0, 0, 1578, 560), fx.prefs, *fx.defaults);
  TolmSplit& split = *root.splitX();
  KView* list = split.viewForKey(kMessageViewKey);

  // The limit applies to where the list ends, measured from the split's left edge, so the list
  // itself is narrower than 1000 by the folder column and a divider.
  split.moveDivider(1, 1400);
  EXPECT_EQ(right(list->frame()), 1000);
  // Dragged to the far left, the divider stops 300 past the list's left edge; here it is the width
  // that is held.
  split.moveDivider(1, 0);
  EXPECT_EQ(list->frame().width(), 300);
  expectPanesInside(split, "after the drags");
}

TEST(TolmSplit, AWindowThatRefusesToResizeKeepsEveryPaneInside) {
  skylark::testing::MainWindowFixture fx;
  auto window = fx.window(QSizeF(700, 500));
  // Fixed before the main view is added, so the first layout already meets a window that will not
  // grow. The shown minimums need 78 + 210 + 1 + 300 + 1 + 400 = 990, so at 700 some pane has to
  // go below its minimum.
  window->setFixedSize(700, 500);  // as a window manager that refuses every request
  MainView* root = fx.addMainView(*window);
  window->show();
  TolmSplit& split = *root->splitX();
  EXPECT_EQ(window->frame().width(), 700);
  expectPanesInside(split, "at start");

  split.moveDivider(1, 900);  // the list asks for a wider window
  EXPECT_EQ(window->frame().width(), 700);
  expectPanesInside(split, "after widening the list");

  // The preference is set before the call because the split compares it with whether the pane was
  // there. Showing the pane again asks for a wider window, which is refused once more.
  fx.prefs->setValue(PrefKey::useBodyView, false);
  split.hideShowBodyview();
  fx.prefs->setValue(PrefKey::useBodyView, true);
  split.hideShowBodyview();
  expectPanesInside(split, "after hiding and showing the reading pane");
  // The full-width minimum of 760 is more than the whole window, so the reading pane cannot have
  // it.
  fx.prefs->setValue(PrefKey::useFullWidth, true);
  split.ResizeX();
  expectPanesInside(split, "with the full-width reading pane");
}

TEST(TolmSplit, TheSameReadingPaneNotificationTwiceChangesTheWindowOnce) {
  skylark::testing::MainWindowFixture fx;
  auto window = fx.window(QSizeF(760, 560));
  MainView* root = fx.addMainView(*window);
  window->show();
  int resizes = 0;
  // Connected after the window is shown, so resizes during start-up are not counted.
  QObject::connect(window.get(), &KWindow::didResize, [&] { ++resizes; });
  const double before = window->frame().width();

  fx.prefs->setValue(PrefKey::useBodyView, false);
  // The width is read straight after the post, with no event loop run in between, so the split has
  // to act before post returns.
  KNotificationCenter::defaultCenter().post(kHideShowBodyViewNotification);
  const double hidden = window->frame().width();
  const int afterFirst = resizes;
  KNotificationCenter::defaultCenter().post(kHideShowBodyViewNotification);
  EXPECT_LT(hidden, before);
  EXPECT_EQ(afterFirst, 1);
  // The count shows what the width alone would miss: a window that shrank and grew back would end
  // at the same width.
  EXPECT_EQ(resizes, afterFirst) << "a repeated notification leaves the window alone";
  EXPECT_EQ(window->frame().width(), hidden);
  EXPECT_FALSE(root->splitX()->bodyPastPresent());
}

TEST(TolmSplit, SavingWithTheFolderColumnHiddenStoresItOnePointWide) {
  skylark::testing::MainWindowFixture fx;
  auto window = fx.window();
  MainView* root = fx.addMainView(*window);
  window->show();
  // Setting the preference alone is not relied on to move the column; the call after it applies
  // the change. SaveSplit then writes at once, without the delay that follows a drag.
  fx.prefs->setValue(PrefKey::useFolderView, false);
  root->splitX()->hideShowFolderView();
  root->SaveSplit();

  // One map holds the rectangles as text, with the folder column under split_1 and the list under
  // split_2.
  const QVariantMap saved = fx.defaults->mapValue(kSplitSaveKey);
  const QRectF folder = RectFromString(saved.value(QStringLiteral("split_1")).toString());
  // The frame on screen may be 0 wide, but a missing entry also reads back as 0, so the stored 1
  // keeps the two apart.
  EXPECT_EQ(folder.width(), 1);
  EXPECT_EQ(saved.value(QStringLiteral("split_2")).toString(),
            StringFromRect(root->splitX()->viewForKey(kMessageViewKey)->frame()));
  // The same save also writes the folder column and the reading pane under keys of their own.
  EXPECT_TRUE(fx.defaults->contains(kFolderViewKey));
  EXPECT_TRUE(fx.defaults->contains(kBodyViewKey));
  EXPECT_EQ(TolmSplit::LoadSplit(*fx.defaults)[0], 1);
}

TEST(TolmSplit, PaneWidthsAreSavedOneSecondAfterTheLastChange) {
  // Declared before the fixture, so the manual clock is in place when the window and its timers
  // are made and goes away after them.
  skylark::testing::ManualTime time;
  skylark::testing::MainWindowFixture fx;
  auto window = fx.window(QSizeF(1500, 560));
  MainView* root = fx.addMainView(*window);
  window->show();
  TolmSplit& split = *root->splitX();
  time.advance(2s);  // the start-up's own save
  // With the start-up's save removed, the key can only come back through a save caused by the
  // drags below.
  EXPECT_TRUE(fx.defaults->remove(kSplitSaveKey).ok());

  split.moveDivider(1, 700);
  time.advance(600ms);
  split.moveDivider(1, 750);
  // Now 1500 ms have passed since the first drag but only 900 since the second. A timer that was
  // not restarted would have saved at 1000.
  time.advance(900ms);
  EXPECT_FALSE(fx.defaults->contains(kSplitSaveKey)) << "the second drag starts the second over";
  // This makes 1050 ms since the second drag, just past the second.
  time.advance(150ms);
  ASSERT_TRUE(fx.defaults->contains(kSplitSaveKey));
  const QRectF list = RectFromString(fx.defaults->mapValue(kSplitSaveKey).value(QStringLiteral("split_2")).toString());
  // Held against the pane's real edge and not 750, because the limits and the window may have
  // moved the divider.
  EXPECT_EQ(right(list), right(split.viewForKey(kMessageViewKey)->frame()));
  EXPECT_FALSE(split.saveScheduled());
}

TEST(TolmSplit, StoredWidthsAreReadBackAndFirstLaunchUsesTheDefaults) {
  skylark::testing::MainWindowFixture fx;
  // Only two of the three panes are stored. The third then reads as 0 and not as its default of
  // 700, since the defaults are for a value that is absent or no map at all.
  QVariantMap map;
  map.insert(QStringLiteral("split_1"), QStringLiteral("{{0, 0}, {250, 700}}"));
  map.insert(QStringLiteral("split_2"), QStringLiteral("{{251, 0}, {420, 700}}"));
  EXPECT_TRUE((fx.defaults->setValue(kSplitSaveKey, map)).ok());
  // A missing entry reads as the zero rectangle.
  EXPECT_EQ(TolmSplit::LoadSplit(*fx.defaults), (QList<float>{250, 420, 0}));
  EXPECT_TRUE((fx.defaults->setValue(kSplitSaveKey, QStringLiteral("not a dictionary"))).ok());
  EXPECT_EQ(TolmSplit::LoadSplit(*fx.defaults), (QList<float>{210, 360, 700}));
}
