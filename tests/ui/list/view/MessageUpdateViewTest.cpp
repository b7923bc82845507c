// The sync and sending strip as a view: where it lies by state, the notifications it follows,
// and its picture during the first synchronisation of a large folder.
#include <gtest/gtest.h>

#include <QApplication>

#include "model/FolderModel.h"
#include "model/ModelFakes.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KScrollView.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/QuillProgressIndicator.h"
#include "ui/list/view/MessageUpdateView.h"
#include "ui/list/view/MessagesView.h"
#include "support/UiHarness.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

// The folder has only a standard id and a name. The default id 1 is the inbox here, and a test
// passes 55 for the search folder. Tests that need an account or counts set them themselves.
FolderPtr serverFolder(qint64 code = 1) {
  FolderPtr f = FolderModel::init();
  f->setStandardFolderid(code);
  f->setName(QStringLiteral("INBOX"));
  return f;
}

// The pane is 700 points high and the strip 60, so a running strip lies at 700 - 60 = 640 and an
// idle one at 700, just below the bottom edge.
TEST(MessageUpdateView, SlidesOverTheListWhileRunningAndBelowThePaneWhenIdle) {
  MessagesView pane(QRectF(0, 0, 400, 700));
  MessageUpdateView* strip = pane.muv();
  const FolderPtr inbox = serverFolder();
  // The strip learns the selected folder through this hook, so it is set before the check starts.
  strip->hooks().selectedFolder = [inbox] { return inbox; };
  strip->StartCheckingFolder(inbox);
  EXPECT_EQ(strip->frame(), QRectF(0, 640, 400, 60));
  EXPECT_TRUE(strip->progress()->isRunning());
  EXPECT_TRUE(strip->cancelButton()->isHidden());
  strip->StopCheckingfolder();
  EXPECT_EQ(strip->frame(), QRectF(0, 700, 400, 60));
  EXPECT_FALSE(strip->progress()->isRunning());

  // The check runs for the inbox while folder 55 is selected, and the strip must not come up over
  // the search results.
  const FolderPtr search = serverFolder(55);
  strip->hooks().selectedFolder = [search] { return search; };
  strip->StartCheckingFolder(inbox);
  EXPECT_FALSE(strip->Showing());
}

TEST(MessageUpdateView, FollowsTheRefreshNotifications) {
  MessagesView pane(QRectF(0, 0, 400, 700));
  MessageUpdateView* strip = pane.muv();
  const FolderPtr inbox = serverFolder();
  strip->hooks().selectedFolder = [inbox] { return inbox; };
  NotificationCenter::defaultCenter().post(Notification(QStringLiteral("startcheckingfolder"), inbox));
  // Each try processes the Qt events first, so the test holds whether the strip reacts at once or
  // on a later turn of the event loop. The assertion stops the test here, because the stop below
  // proves nothing if the strip was never shown.
  ASSERT_TRUE(testing::waitFor([&] { QApplication::processEvents(); return strip->Showing(); }));
  NotificationCenter::defaultCenter().post(Notification(QStringLiteral("stopcheckingfolder"), inbox));
  ASSERT_TRUE(testing::waitFor([&] { QApplication::processEvents(); return !strip->Showing(); }));
}

TEST(MessageUpdateView, FirstSynchronisationGolden) {
  KFont::registerFaces();
  MessagesView pane(QRectF(0, 0, 400, 700));
  MessageUpdateView* strip = pane.muv();
  const FolderPtr inbox = serverFolder();
  const auto account = std::make_shared<testing::FakeAccount>(1, QStringLiteral("ann@example.org"));
  inbox->setAcc(account);
  inbox->setFetched(0);
  inbox->setOnlineCount(12000);
  inbox->setLocalCount(4800);
  strip->hooks().selectedFolder = [inbox] { return inbox; };
  strip->StartCheckingFolder(inbox);
  // 4,800 local messages of 12,000 online make 0.4, hence 40 percent.
  EXPECT_EQ(strip->state().barPercent(), 40);
  strip->progress()->stop(false);  // a still indicator for the picture
  QImage image(400, 60, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(236, 236, 236));
  strip->render(&image);
  testing::expectGolden(image, QStringLiteral("tests/data/golden/ui/list_sync_strip_first_sync.png"));
}

TEST(MessageUpdateView, ANewAccountsFirstSynchronisationShowsWithoutARefresh) {
  MessagesView pane(QRectF(0, 0, 400, 700));
  MessageUpdateView* strip = pane.muv();
  const FolderPtr inbox = serverFolder();
  inbox->setAcc(std::make_shared<testing::FakeAccount>(1, QStringLiteral("ann@example.org")));
  inbox->setFetched(0);
  inbox->setOnlineCount(5000);
  inbox->setLocalCount(1200);
  strip->hooks().selectedFolder = [inbox] { return inbox; };
  // StartCheckingFolder is not called here and no notification is posted. The folder's own state,
  // not fetched and 1,200 of 5,000 stored, has to bring the strip up.
  strip->followSelected();
  EXPECT_TRUE(strip->Showing());
  EXPECT_EQ(strip->state().text(), QStringLiteral("Sync - INBOX: 1,200 of 5,000 – more to come"));
  // The folder's recount comes once a bunch of older mail; the strip follows every stored piece.
  const auto account = std::make_shared<testing::FakeAccount>(1, QStringLiteral("ann@example.org"));
  FolderModel::UidRecords held;
  // Row ids and map keys both run from 1 to 1,500, so no message replaces another and the folder
  // receives exactly 1,500.
  for (qint64 i = 1; i <= 1500; ++i) {
    const LightModelPtr m = LightModel::initWithAccount(account);
    m->setRowid(i);
    held.insert(i, m);
  }
  inbox->AddMessagesWithUids(held);
  strip->followSelected();
  // The test last set the local count to 1,200 and does not set it again before this line, so the
  // 1,500 must come from the messages just added.
  EXPECT_EQ(strip->state().text(), QStringLiteral("Sync - INBOX: 1,500 of 5,000 – more to come"));
  // The counts become equal and the folder is marked fetched in one step, so this end state does
  // not tell which of the two hides the strip.
  inbox->setLocalCount(5000);
  inbox->setFetched(1);
  strip->followSelected();
  EXPECT_FALSE(strip->Showing());
}

}  // namespace
}  // namespace skylark
