// The POP rebuild sheet: the label and percentage of each notice, the bar's three shapes, the
// notices it ignores, a zero total, the draws coalesced under a fast rebuild, and the sheet
// driven end to end by a fake rebuild posting from its own thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "SheetTestSupport.h"
#include "support/UiHarness.h"
#include "accounts/AccountModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/Panel.h"
#include "platform/ui/RecordingCanvas.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/MoreTab.h"
#include "settings/accounts/RebuildView.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using sheettest::accountWith;

// Runs the main queue until the condition holds, for 20 seconds at most. Label and progress change
// there, not inside the post, so the tests wait with this before they read them.
bool pump(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(20)); }

// Posts any object under the rebuild's notice name. It is a template so that a test can send the
// wrong type as well as the list of count and total that the sheet expects.
template <class T>
void post(std::shared_ptr<T> object) {
  NotificationCenter::defaultCenter().post(Notification(kRebuildPop3, std::move(object)));
}

// Draws the sheet into a recording canvas and keeps the gradient fills. The bar is made of three
// of them, in drawing order: track, inner track, fill. An empty list therefore means no bar.
QStringList fills(RebuildView& view) {
  RecordingCanvas canvas;
  view.drawRect(canvas, view.bounds());
  QStringList out;
  for (const QString& line : canvas.lines())
    if (line.contains(QStringLiteral("grad="))) out << line;
  return out;
}

// Fractions are dropped at both steps: 3 of 120 is 2.5 %, shown as 2, and 2 % of the 380-point
// track is 7.6, giving 7. At 150 of 120 the percentage runs on to 125, but the fill stops at 380.
TEST(RebuildView, EachNoticeGivesItsTextAndPercentage) {
  struct Case {
    qint64 count, total;
    const char* text;
    qint64 percent;
    qint64 fill;  // P for the 420-point sheet
  } cases[] = {
      {3, 120, "Detecting Messages 3/120", 2, 7},
      {120, 120, "Detecting Messages 120/120", 100, 380},
      {1, 100, "Detecting Messages 1/100", 1, 3},
      {0, 0, "Detecting Messages 0/0", 0, 0},      // a zero total stops nothing and shows 0 %
      {150, 120, "Detecting Messages 150/120", 125, 380},  // past the total: the fill stays in its track
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The sheet is made before the post, since a notice reaches only those listening at that
    // moment.
    RebuildView view;
    post(std::make_shared<QVariantList>(QVariantList{c.count, c.total}));
    ASSERT_TRUE(pump([&] { return view.draws() == 1; }));
    EXPECT_EQ(view.linkDesk()->stringValue(), QString::fromLatin1(c.text));
    EXPECT_EQ(view.rebuildingProgress(), c.percent);
    EXPECT_EQ(RebuildView::fillWidth(view.rebuildingProgress(), view.bounds().width()), c.fill);
  }
}

// The track is the sheet's width less 20 points on each side, 420 - 40 = 380. The fill lies one
// point inside it, so it is drawn P - 2 wide: 378 at 100 %. At 1 % P is 3, the width is 1, and the
// corner radius shrinks from 6 to half that width.
TEST(RebuildView, TheBarIsATrackAnInnerTrackAndAFillOrNothing) {
  RebuildView view;
  EXPECT_TRUE(view.linkDesk()->stringValue().isEmpty()) << "a new sheet shows an empty label";
  EXPECT_TRUE(fills(view).isEmpty()) << "and no bar";
  view.setRebuildingProgress(100);
  const QStringList full = fills(view);
  ASSERT_EQ(full.size(), 3);
  EXPECT_TRUE(full[0].contains(QStringLiteral("rrect(20,64,380,16,6,6)"))) << full[0].toStdString();
  EXPECT_TRUE(full[1].contains(QStringLiteral("rrect(21,65,378,14,6,6)"))) << full[1].toStdString();
  EXPECT_TRUE(full[2].contains(QStringLiteral("rrect(21,65,378,14,6,6)"))) << "a full bar covers the inner track: " << full[2].toStdString();
  EXPECT_TRUE(full[0].contains(QStringLiteral("angle=90")));
  view.setRebuildingProgress(1);
  const QStringList one = fills(view);
  ASSERT_EQ(one.size(), 3);
  EXPECT_TRUE(one[2].contains(QStringLiteral("rrect(21,65,1,14,0.5,0.5)"))) << one[2].toStdString();
  for (const qint64 p : {0, -5}) {  // P of 2 or less draws nothing, not even the track
    view.setRebuildingProgress(p);
    EXPECT_TRUE(fills(view).isEmpty()) << p;
  }
  view.setRebuildingProgress(400);
  const QStringList over = fills(view);
  ASSERT_EQ(over.size(), 3);
  EXPECT_TRUE(over[2].contains(QStringLiteral("rrect(21,65,378,14,6,6)"))) << over[2].toStdString();
}

// A valid notice comes first, so there is a known text and draw count that a bad one could spoil.
// The bad ones are lists of one and three entries, text where the count belongs, an object of
// another type, and no object at all.
TEST(RebuildView, NoticesOfAnotherShapeChangeNothing) {
  RebuildView view;
  post(std::make_shared<QVariantList>(QVariantList{3, 120}));
  ASSERT_TRUE(pump([&] { return view.draws() == 1; }));
  for (const QVariantList& l : {QVariantList{5}, QVariantList{5, 10, 20}, QVariantList{QStringLiteral("five"), 10}})
    post(std::make_shared<QVariantList>(l));
  post(std::make_shared<QString>(QStringLiteral("5/10")));
  NotificationCenter::defaultCenter().post(Notification(kRebuildPop3));
  // A marker after them proves they were handled: only it is drawn.
  post(std::make_shared<QVariantList>(QVariantList{6, 120}));
  ASSERT_TRUE(pump([&] { return view.draws() == 2; }));
  EXPECT_EQ(view.linkDesk()->stringValue(), QStringLiteral("Detecting Messages 6/120"));
  // 6 of 120 is 5 %, so these numbers come from the marker.
  EXPECT_EQ(view.rebuildingProgress(), 5);
}

TEST(RebuildView, AFastRebuildIsDrawnAFewTimesAndEndsOnItsLastNumbers) {
  RebuildView view;
  constexpr int kTotal = 20000;
  std::thread rebuild([] {
    for (int i = 1; i <= kTotal; ++i) NotificationCenter::defaultCenter().post(RebuildPop3Notice(i, kTotal));
  });
  // The main thread is blocked here until all 20000 notices are posted, so none can be drawn in
  // between. The one waiting draw must then show the newest numbers, not those that scheduled it.
  rebuild.join();
  ASSERT_TRUE(pump([&] { return view.linkDesk()->stringValue() == QStringLiteral("Detecting Messages 20000/20000"); }));
  EXPECT_EQ(view.rebuildingProgress(), 100);
  EXPECT_LE(view.draws(), 10) << "one draw waits at a time, whatever the number of notices";
}

// A rebuild of its own thread: it posts its numbers and ends when the test lets it.
struct FakeRebuild {
  // Guards step and finish, which the test changes while the rebuild's thread waits on them.
  std::mutex lock;
  std::condition_variable go;
  int step = 0;  // how many messages it may re-add now
  bool finish = false;
  std::thread thread;
  std::shared_ptr<AccountModel> started;
  std::atomic<int> posted{0};

  // The starter keeps a pointer to this object, so the FakeRebuild must outlive the thread it
  // starts. The account is noted on the caller's thread, before the new one begins, so a test can
  // read it right after the start.
  RebuildStarter starter() {
    return [this](const std::shared_ptr<AccountModel>& account, std::function<void()> ended) {
      started = account;
      thread = std::thread([this, ended] {
        for (int i = 1; i <= 120; ++i) {
          std::unique_lock l(lock);
          go.wait(l, [&] { return step >= i || finish; });
          // Messages already allowed are still posted after finish: with step at 54 the loop
          // leaves at 55.
          if (finish && step < i) break;
          // Posting happens without the lock, so listeners never run while allow or end is kept
          // waiting for it.
          l.unlock();
          NotificationCenter::defaultCenter().post(RebuildPop3Notice(i, 120));
          posted.store(i);
        }
        std::unique_lock l(lock);
        // Even after message 120 the thread waits for finish. This lets a test look at the sheet
        // at 100 % before ended closes it.
        go.wait(l, [&] { return finish; });
        // Runs on the rebuild's thread while end may be joining it from the main thread, so ended
        // must not wait for the main thread.
        ended();
      });
    };
  }
  // The number is a total, not an addition: allow(3) and then allow(54) lets the thread reach
  // message 54.
  void allow(int n) {
    std::lock_guard l(lock);
    step = n;
    go.notify_all();
  }
  void end() {
    {
      // The inner block gives the lock back before the join, because the thread needs it to wake
      // up and finish. A second call finds nothing to join and returns.
      std::lock_guard l(lock);
      finish = true;
      go.notify_all();
    }
    if (thread.joinable()) thread.join();
  }
  // A test that stops early still ends the thread here; destroying a std::thread that can be
  // joined would terminate the program.
  ~FakeRebuild() { end(); }
};

RebuildView* sheetOf(Panel* panel) { return panel ? panel->findChild<RebuildView*>() : nullptr; }

TEST(RebuildView, AFakeRebuildDrivesTheSheetFromItsThreadAndClosesItAtItsEnd) {
  AccountEnv env;
  FakeRebuild fake;
  const auto account = accountWith(QStringLiteral("pop@example.org"), kProviderPop, {{"INBOX", kFolderInbox}});
  // A QPointer turns null if the panel is deleted on closing, so the last wait can ask about it
  // either way.
  QPointer<Panel> panel = RebuildView::Show(nullptr, account, fake.starter());
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->windowTitle(), QStringLiteral("Rebuild Pop"));
  EXPECT_EQ(fake.started, account);
  RebuildView* view = sheetOf(panel);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->bounds().size(), QSizeF(420, 130));
  fake.allow(3);
  ASSERT_TRUE(pump([&] { return view->linkDesk()->stringValue() == QStringLiteral("Detecting Messages 3/120"); }));
  EXPECT_EQ(view->rebuildingProgress(), 2);
  // 54 of 120 is exactly 45 %, a whole number for the wait below.
  fake.allow(54);
  ASSERT_TRUE(pump([&] { return view->rebuildingProgress() == 45; }));
  // The sheet mid-run, for a person to look at.
  QDir().mkpath(testing::testOutputFolder());
  (void)panel->grab().save(testing::testOutputFolder() + QStringLiteral("/rebuild-sheet-mid-run.png"));
  fake.allow(120);
  ASSERT_TRUE(pump([&] { return view->rebuildingProgress() == 100; }));
  EXPECT_EQ(fills(*view).size(), 3);
  // Reaching 100 % does not close the sheet; only the call to ended does.
  EXPECT_TRUE(panel->isVisible());
  fake.end();
  ASSERT_TRUE(pump([&] { return !panel || !panel->isVisible(); })) << "the rebuild's end closes the sheet";
}

TEST(RebuildView, RebuildPop3OpensTheSheetForAPopAccountOnlyWhenARebuildIsHandedIn) {
  AccountEnv env;
  FakeRebuild fake;
  auto config = std::make_shared<ConfigController>();
  AccountSheetPorts ports;
  // With this port the button is enabled and has no tool tip, the opposite of a tab without it.
  ports.rebuildPop = fake.starter();
  auto tab = std::make_unique<MoreTab>(QRectF(0, 0, 520, 430), config, ports);
  config->selectedConfigAcc().set(accountWith(QStringLiteral("pop@example.org"), kProviderPop, {{"INBOX", kFolderInbox}}));
  tab->Refresh();
  EXPECT_TRUE(tab->btn2->isEnabled());
  EXPECT_TRUE(tab->btn2->toolTip().isEmpty());
  tab->btn2->performClick();
  EXPECT_EQ(fake.started, config->selectedConfigAcc().value());
  Panel* shown = nullptr;
  // The click hands back no panel, so it is looked for among the top-level windows by object name.
  // Only a visible one counts, which leaves out a closed panel that has not been deleted yet.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<Panel*>(w); p && p->objectName() == QLatin1String("RebuildPopPanel") && p->isVisible()) shown = p;
  ASSERT_TRUE(shown);
  fake.allow(120);
  ASSERT_TRUE(pump([&] { return sheetOf(shown) && sheetOf(shown)->rebuildingProgress() == 100; }));
  // Taken before the rebuild ends, because the plain pointer may be left dangling once the panel
  // closes.
  QPointer<Panel> guard(shown);
  fake.end();
  ASSERT_TRUE(pump([&] { return !guard || !guard->isVisible(); }));
}

}  // namespace
}  // namespace skylark
