// The filter banner's texts and layout, and the error banner's places and text.
#include <gtest/gtest.h>

#include "platform/ui/KAnimatorTestDriver.h"
#include "platform/ui/ManualTime.h"

#include <QApplication>

#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KFont.h"
#include "support/UiHarness.h"
#include "support/WaitFor.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/QuillProgressIndicator.h"
#include "ui/list/view/MessageBanners.h"
#include "ui/list/view/MessageEmptyLogView.h"
#include "ui/list/view/MessageUpdateView.h"
#include "ui/list/view/MessagesView.h"

namespace skylark {
namespace {

// Drives the small views around the message list directly and checks their texts, frames,
// animation state and rendered pixels. Data reaches a view through hook lambdas that capture the
// test's locals by reference, so a test changes a local and then calls the view's refresh method
// to see the new value. Where the error banner's frames matter it is taken from a MessagesView,
// since they follow from the pane's size. Slides are stepped with a manual clock, and the golden
// tests render views into an image that is compared with a stored one.
TEST(FilterBanner, TextsInRuleOrder) {
  FilterBannerInputs in;
  EXPECT_FALSE(FilterBannerText(in));  // nothing on: the text stays
  in.scopeMail = QStringLiteral("Ann@Example.org");
  EXPECT_EQ(FilterBannerText(in), QStringLiteral("Ann@Example.org"));
  // Earlier fields stay set from here on, so each new expectation proves that the field just added
  // outranks those before it: a flag filter beats the scope address, and the multiple selection at
  // the end beats them all.
  in.flagFilter = 3;
  EXPECT_EQ(FilterBannerText(in), QStringLiteral("Messages with a Flag"));
  in.attachFilter = 1;
  EXPECT_EQ(FilterBannerText(in), QStringLiteral("Messages with attachments"));
  in.threadfilter = 1;
  EXPECT_EQ(FilterBannerText(in), QStringLiteral("Conversations"));
  in.flaggedFilter = 1;
  EXPECT_EQ(FilterBannerText(in), QStringLiteral("Starred Messages"));
  in.unreadFilter = 1;
  EXPECT_EQ(FilterBannerText(in), QStringLiteral("Unread Messages"));
  in.multiple = true;
  EXPECT_EQ(FilterBannerText(in), QStringLiteral("Multiple Selection"));
}

TEST(FilterBanner, LayoutRenamingAndClearing) {
  MessageFilterLogView banner(QRectF(0, 0, 300, 30));
  EXPECT_EQ(banner.scopeLabelFrame(), QRectF(68, 7, 220, 24));
  // At width 300 the button ends at 270 + 12 = 282, leaving 18 to the right edge; the label ends
  // at 68 + 220 = 288, leaving 12.
  EXPECT_EQ(banner.clearButton()->frame(), QRectF(270, 10, 12, 12));
  FilterBannerInputs now;
  int cleared = 0;
  banner.hooks().filters = [&] { return now; };
  banner.hooks().clearFilters = [&] { ++cleared; };
  now.unreadFilter = 1;
  banner.renameFilter();
  EXPECT_EQ(banner.scopeText(), QStringLiteral("Unread Messages"));
  now = {};
  banner.renameFilter();  // no filter on: unchanged
  EXPECT_EQ(banner.scopeText(), QStringLiteral("Unread Messages"));
  banner.clearFilter();
  EXPECT_EQ(cleared, 1);
}

TEST(ErrorBanner, ShownAndHiddenFramesAndText) {
  MessagesView pane(QRectF(0, 0, 400, 600));
  MessageErrorView* banner = pane.mev();
  // The pane is 600 high: 573 + 30 = 603, so the shown banner reaches 3 past the bottom edge,
  // while the hidden one starts exactly at 600, wholly below it.
  EXPECT_EQ(banner->shownFrame(), QRectF(0, 573, 400, 30));
  EXPECT_EQ(banner->hiddenFrame(), QRectF(0, 600, 400, 30));
  banner->ShowErrorMessage(QStringLiteral("Connection not available"));
  EXPECT_TRUE(KAnimator::shared().isAnimating(banner));  // it slides, with the default duration
  banner->ShowErrorMessage(std::nullopt);  // no text: the previous one stays
  EXPECT_EQ(banner->errorText(), QStringLiteral("Connection not available"));
  banner->HideErrorMessage();
  // Hiding a banner that is already on its way out must leave the text empty and the slide
  // running.
  banner->HideErrorMessage();
  EXPECT_TRUE(banner->errorText().isEmpty());
  EXPECT_TRUE(KAnimator::shared().isAnimating(banner));

  NotificationCenter::defaultCenter().post(
      Notification(QStringLiteral("showErrorMessage"), std::make_shared<QString>(QStringLiteral("Offline"))));
  // The text is polled for while Qt events are pumped, so the check holds whether the observer
  // runs inside post or from a queued event.
  ASSERT_TRUE(testing::waitFor([&] {
    QApplication::processEvents();
    return banner->errorText() == QStringLiteral("Offline");
  }));
}

TEST(ErrorBanner, SlidesToItsShownFrameAndBackOnTheClock) {
  using namespace std::chrono_literals;
  // Declared first and so destroyed last: the pane and the driver, which animate on this clock, go
  // before it.
  testing::ManualTime time;
  KAnimatorTestDriver driver{KScheduler::shared()};
  MessagesView pane(QRectF(0, 0, 400, 600));
  MessageErrorView* banner = pane.mev();
  banner->ShowErrorMessage(QStringLiteral("Connection not available"));
  time.advance(125ms);
  // Halfway through, y must lie strictly between 573 and 600. The exact value is left open, so the
  // test does not depend on the easing curve.
  EXPECT_GT(banner->frame().y(), 573);
  EXPECT_LT(banner->frame().y(), 600);
  // 125 + 125 = 250 ms completes the slide, and the frame must then equal its target exactly.
  // Hiding below takes the same 250 ms.
  time.advance(125ms);
  EXPECT_EQ(banner->frame(), banner->shownFrame());
  banner->HideErrorMessage();
  time.advance(250ms);
  EXPECT_EQ(banner->frame(), banner->hiddenFrame());
}

TEST(ListBanners, TheBannersAndTheStripAsAGolden) {
  // The faces must be registered before any text is drawn, or the glyphs could differ from those
  // in the golden.
  KFont::registerFaces();
  MessageFilterLogView filter(QRectF(0, 0, 400, 30));
  FilterBannerInputs on;
  on.unreadFilter = 1;
  filter.hooks().filters = [&] { return on; };
  filter.renameFilter();
  MessageEmptyLogView empty(QRectF(0, 0, 400, 30));
  empty.selectedFolderChanged(7);
  MessageErrorView error(QRectF(0, 0, 400, 30));
  error.ShowErrorMessage(QStringLiteral("Connection not available"));
  MessageUpdateView strip(QRectF(0, 0, 400, 60));
  LightModelPtr sent = LightModel::initVoid();
  sent->_realExt()->_subject.set(QStringLiteral("Quarterly figures"));
  sent->_realExt()->sendProgress = 50;
  strip.StartSendingMessage(sent);
  strip.CurrentSendingMessage(sent);
  // A message half sent gives a bar 66 wide. Checking the number here tells a wrong percentage
  // apart from a mere drawing difference in the golden.
  EXPECT_EQ(SyncStripState::barWidth(strip.state().percent), 66);
  // A running indicator changes with time, so it is stopped to give the same pixels on each run.
  strip.progress()->stop(true);
  // The heights 30 + 30 + 30 + 60 make 150, with the views stacked at 0, 30, 60 and 90.
  QImage image(400, 150, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(236, 236, 236));
  filter.render(&image, QPoint(0, 0));
  empty.render(&image, QPoint(0, 30));
  error.render(&image, QPoint(0, 60));
  strip.render(&image, QPoint(0, 90));
  testing::expectGolden(image, QStringLiteral("tests/data/golden/ui/list_banners.png"));
}

TEST(ListBanners, TheStripOfALostServerAsAGolden) {
  // The selected folder's account loses its server mid-way through its first synchronisation:
  // the strip keeps the counts, says the account's error in words and stops its indicator.
  KFont::registerFaces();
  auto folder = FolderModel::init();
  folder->setName(QStringLiteral("INBOX"));
  folder->setRowid(1);
  folder->setStandardFolderid(1);
  folder->setSelectable(true);
  folder->setOnlineCount(50000);
  folder->setLocalCount(1200);
  QString error;
  MessageUpdateView strip(QRectF(0, 0, 560, 60));
  strip.hooks().selectedFolder = [&] { return folder; };
  // An empty string stands for a working server, so setting or clearing the local error switches
  // the account's state for the next followSelected.
  strip.hooks().accountError = [&](const FolderPtr& f) { return f == folder ? error : QString(); };
  strip.followSelected();
  EXPECT_TRUE(strip.progress()->isRunning());
  error = QStringLiteral("Cannot connect to the server: Could not connect to 127.0.0.1 port 993: Connection refused");
  strip.followSelected();
  EXPECT_TRUE(strip.Showing());
  EXPECT_FALSE(strip.progress()->isRunning());
  // The counts are grouped by thousands: 1200 local and 50000 online read as 1,200 of 50,000.
  EXPECT_EQ(strip.state().text(), error + QStringLiteral(" – INBOX: 1,200 of 50,000"));
  QImage image(560, 60, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(236, 236, 236));
  strip.render(&image, QPoint(0, 0));
  testing::expectGolden(image, QStringLiteral("tests/data/golden/ui/list_strip_lost_server.png"));
  // An account whose mail is all known, in a narrow list: the error alone, on two lines.
  folder->setFetched(1);
  MessageUpdateView narrow(QRectF(0, 0, 350, 60));
  // The copied hooks still refer to the same folder and error, so both strips report one account,
  // though each has its own indicator.
  narrow.hooks() = strip.hooks();
  narrow.followSelected();
  EXPECT_FALSE(narrow.progress()->isRunning());
  // With fetched set there is no progress to report: the folder's name and counts drop out of the
  // text.
  EXPECT_EQ(narrow.state().text(), error);
  QImage alone(350, 60, QImage::Format_ARGB32_Premultiplied);
  alone.fill(QColor(236, 236, 236));
  narrow.render(&alone, QPoint(0, 0));
  testing::expectGolden(alone, QStringLiteral("tests/data/golden/ui/list_strip_lost_server_narrow.png"));
  // Back to an unfinished folder, which the progress text expected at the end depends on.
  folder->setFetched(0);
  // The server back: the progress again, the indicator spinning.
  error.clear();
  strip.followSelected();
  EXPECT_TRUE(strip.progress()->isRunning());
  EXPECT_EQ(strip.state().text(), QStringLiteral("Sync - INBOX: 1,200 of 50,000 – more to come"));
}

TEST(FetchNotice, TextAndLayoutRequests) {
  MessageNotyView notice(QRectF(0, 0, 400, 30));
  std::pair<qint64, qint64> counts{1200, 5000};
  int layouts = 0;
  notice.hooks().filterAnimation = [&] { ++layouts; };
  notice.ShowNoty();  // out of view: only the layout is asked for
  EXPECT_EQ(layouts, 1);
  EXPECT_TRUE(notice.updateText().isEmpty());
  notice.RefreshNoty();  // no account: zeros
  EXPECT_EQ(notice.updateText(), QStringLiteral("Fetch 0/0"));
  notice.hooks().selectedAccountCounts = [&] { return counts; };
  notice.setVisible(true);
  notice.notyView(true);
  // Unlike the strip's counts, these carry no thousands separator.
  EXPECT_EQ(notice.updateText(), QStringLiteral("Fetch 1200/5000"));
  notice.notyView(false);
  // One request came from ShowNoty; the refresh and both notyView calls together add just one
  // more.
  EXPECT_EQ(layouts, 2);
}

}  // namespace
}  // namespace skylark
