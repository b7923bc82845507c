// The message-list pane: its subviews in order at their first frames, the list under the window
// bar's inset, and the global-search bar by folder and reading pane.
#include <gtest/gtest.h>

#include "core/Logic.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KAnimatorTestDriver.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/ManualTime.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KTrackingArea.h"
#include "support/UiHarness.h"
#include "ui/list/view/MessageBanners.h"
#include "ui/list/view/MessageEmptyLogView.h"
#include "ui/list/view/MessageUpdateView.h"
#include "ui/list/view/MessagesTableView.h"
#include "ui/list/view/MessagesView.h"

namespace skylark {
namespace {

TEST(MessagesView, SubviewsAndTheirFirstFrames) {
  MessagesView pane(QRectF(0, 0, 400, 700));
  const QList<KView*> views = pane.subviews();
  // The loop below reads up to views[7], so a wrong count must end the test here.
  ASSERT_EQ(views.size(), 8);
  EXPECT_EQ(views[0], pane.scrollLeft2());
  EXPECT_EQ(pane.scrollLeft2()->frame(), QRectF(0, 0, 400, 700));
  // The list fills the whole pane and runs under the 38-point bar. Only the inset makes the first
  // row start below it.
  EXPECT_EQ(pane.scrollLeft2()->contentInsets().top, 38);
  EXPECT_EQ(pane.scrollLeft2()->documentView(), pane.table());
  // Each of these views starts outside the pane: the top ones end at or above 0 (-90 + 90, -60 +
  // 50) and the others start at 700, the pane's height.
  const std::pair<KView*, QRectF> first[] = {{pane.msv(), {0, -90, 400, 90}},  {pane.gsv(), {0, -60, 400, 50}},
                                             {pane.melv(), {0, 700, 400, 30}}, {pane.mflv(), {0, 700, 400, 30}},
                                             {pane.muv(), {0, 700, 400, 60}},  {pane.mev(), {0, 700, 400, 30}},
                                             {pane.mnv(), {0, 700, 400, 30}}};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(views[i + 1], first[i].first) << i;
    EXPECT_EQ(first[i].first->frame(), first[i].second) << i;
  }
  // The temporary pane lives until the end of the full expression, so reading its scroll view
  // inside the macro's argument is valid.
  EXPECT_EQ(MessagesView(QRectF(0, 0, 400, 700), 2).scrollLeft2()->contentInsets().top, 0);
  // Below a bar that is not drawn over it, the first row starts at the pane's top.
  pane.setTopInset(0);
  EXPECT_EQ(pane.scrollLeft2()->contentInsets().top, 0);
  pane.searchFolderSelected(55, false);
  // The search bar takes its place from the same inset, so it shows at 0 here and at 38 in a pane
  // that keeps its first inset.
  EXPECT_EQ(pane.gsv()->frame().y(), 0);
}

TEST(MessagesView, TheGlobalSearchBarShowsInTheSearchFolderWithoutTheReadingPane) {
  MessagesView pane(QRectF(0, 0, 400, 700));
  pane.searchFolderSelected(1, false);  // another folder while hidden: no frame changes
  EXPECT_EQ(pane.scrollLeft2()->frame(), QRectF(0, 0, 400, 700));
  pane.searchFolderSelected(55, false);
  // Frames must be worked out afresh on each call. If the 50 points were added to the present
  // frame, the second call would put the list at 100.
  pane.searchFolderSelected(55, false);  // twice: the same frames
  EXPECT_TRUE(pane.globalSearchVisible());
  EXPECT_EQ(pane.gsv()->frame(), QRectF(0, 38, 400, 50));
  // The list moves down by the bar's 50 points and gives up the same height, 700 - 50 = 650, so
  // its bottom edge stays at 700.
  EXPECT_EQ(pane.scrollLeft2()->frame(), QRectF(0, 50, 400, 650));
  pane.searchFolderSelected(55, true);  // the reading pane turned on hides it
  EXPECT_FALSE(pane.globalSearchVisible());
  // Once hidden again the bar rests at -50, exactly its own height above the pane, and not at the
  // -60 it started from.
  EXPECT_EQ(pane.gsv()->frame(), QRectF(0, -50, 400, 50));
  EXPECT_EQ(pane.scrollLeft2()->frame(), QRectF(0, 0, 400, 700));
}

TEST(MessagesView, TheBannersSlideIntoViewUnderTheListAndOut) {
  using namespace std::chrono_literals;
  // The clock moves only when the test advances it, so the halfway frames do not depend on the
  // machine's speed.
  testing::ManualTime time;
  KAnimatorTestDriver driver{KScheduler::shared()};
  struct Case {
    bool filtering, emptiable;
    double scrollHeight, emptyY, filterY;
  };
  // Each banner shown takes 30 points from the bottom. With both, the list is 700 - 60 = 640 high,
  // the empty-trash banner starts at 640 and the filter banner at 670. The cases share one pane,
  // so each starts from the frames the last one left and their order matters.
  const Case cases[] = {
      {true, false, 670, 700, 670},  // the filter banner at the bottom
      {true, true, 640, 640, 670},   // the empty-trash banner above it
      {false, true, 670, 670, 700},
      {false, false, 700, 700, 700},  // both wait just below the pane
  };
  MessagesView pane(QRectF(0, 0, 400, 700));
  for (const Case& c : cases) {
    // Read before the call, because it is the start of the slide that the halfway check needs.
    const double filterFrom = pane.mflv()->frame().y();
    pane.FilterAnimation(c.filtering, c.emptiable);
    // The list takes its new height at once; the banners slide there.
    EXPECT_EQ(pane.scrollLeft2()->frame(), QRectF(0, 0, 400, c.scrollHeight)) << c.scrollHeight;
    // The hidden flag follows the filter at once, even when the banner still has to slide out, as
    // from the second case to the third.
    EXPECT_EQ(pane.mflv()->isHidden(), !c.filtering);
    time.advance(100ms);
    const double filterMid = pane.mflv()->frame().y();
    // In the second and fourth cases the filter banner is already in place (670 to 670, 700 to
    // 700), so no position lies strictly between start and end.
    if (filterFrom != c.filterY) {
      EXPECT_GT(filterMid, std::min(filterFrom, c.filterY)) << c.scrollHeight;
      EXPECT_LT(filterMid, std::max(filterFrom, c.filterY)) << c.scrollHeight;
    }
    // With the 100 ms above this makes 300 ms, after which both banners must be exactly at their
    // ends.
    time.advance(200ms);
    EXPECT_EQ(pane.melv()->frame(), QRectF(0, c.emptyY, 400, 30)) << c.scrollHeight;
    EXPECT_EQ(pane.mflv()->frame(), QRectF(0, c.filterY, 400, 30)) << c.scrollHeight;
    EXPECT_EQ(pane.mnv()->frame(), QRectF(0, 700, 400, 30));
    EXPECT_EQ(pane.scrollLeft2()->frame(), QRectF(0, 0, 400, c.scrollHeight));
  }
  // Under the search header the list starts below it.
  pane.searchFolderSelected(55, false);
  pane.FilterAnimation(true, false);
  // The search header takes 50 points at the top and the filter banner 30 at the bottom: 700 - 50
  // - 30 = 620. No time is advanced, since the list does not wait for the slide.
  EXPECT_EQ(pane.scrollLeft2()->frame(), QRectF(0, 50, 400, 620));
}

TEST(MessagesView, TheBannersInPlaceGolden) {
  using namespace std::chrono_literals;
  KFont::registerFaces();
  testing::ManualTime time;
  KAnimatorTestDriver driver{KScheduler::shared()};
  MessagesView pane(QRectF(0, 0, 400, 240));
  FilterBannerInputs unread;
  unread.unreadFilter = 1;
  pane.mflv()->hooks().filters = [&] { return unread; };
  // The hook is in place before the banner is told to renew its text, so the text can reflect the
  // unread filter.
  pane.mflv()->renameFilter();
  pane.melv()->selectedFolderChanged(7);
  pane.FilterAnimation(true, true);
  // In a pane 240 points high the two banners end at 180 and 210. The picture is taken only after
  // the whole slide, so it shows no halfway position.
  time.advance(300ms);
  testing::expectGolden(pane.grab().toImage(), QStringLiteral("tests/data/golden/ui/list_pane_banners_in_place.png"));
}

TEST(MessagesView, TheReadingPaneNotificationMovesTheBar) {
  MessagesView pane(QRectF(0, 0, 400, 700));
  bool bodyView = false;
  // The pane is given functions rather than values, so it can ask again on each notification. The
  // second one captures bodyView by reference and sees the change made below.
  pane.followSelection([] { return qint64(55); }, [&] { return bodyView; }, {});
  NotificationCenter::defaultCenter().post(Notification(kHideShowBodyViewNotification));
  // The pane may react on a later turn of the main queue, so the test runs the queue until the bar
  // shows. The second half needs a visible bar to hide, hence the assertion.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return pane.globalSearchVisible(); }, std::chrono::seconds(5)));
  bodyView = true;
  NotificationCenter::defaultCenter().post(Notification(kHideShowBodyViewNotification));
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return !pane.globalSearchVisible(); }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace skylark
