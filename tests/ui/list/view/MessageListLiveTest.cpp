// The list as mail changes under it, on the manual clock: new mail merged into the shown rows
// slides in near the view and not far below it, removed rows leave as ghosts nothing can hit,
// nothing waits for an animation, a hidden window reads the rows again, and a row swiped with
// Option acts once on the message it held when the swipe began.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include "platform/ui/KAnimator.h"
#include "platform/ui/KAnimatorTestDriver.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableRowView.h"
#include "platform/ui/KTrackingArea.h"
#include "platform/ui/ManualTime.h"
#include "ui/list/ListTestSupport.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/KWheelEvent.h"
#include "ui/list/view/MessageListDataSource.h"
#include "ui/list/view/MessageRowView.h"
#include "ui/list/view/MessageScrollView.h"
#include "ui/list/view/MessagesTableView.h"

namespace skylark::listtest {
namespace {

using namespace std::chrono_literals;

class MessageListLiveTest : public ListTest {
 public:
  testing::ManualTime time;
  KAnimatorTestDriver driver{KScheduler::shared()};
  // The list's own scroll view (with its gestures) or a plain one.
  bool ownScrollView = false;
  std::unique_ptr<KScrollView> scroll;
  MessagesTableView* view = new MessagesTableView(QRectF(0, 0, 380, 600));
  std::shared_ptr<MessageListDataSource> source = std::make_shared<MessageListDataSource>(view);
  bool rightAllowed = true;
  bool labelMode = false;  // a right swipe takes the message out of a Gmail label
  QStringList events;      // the swipes' usage events

  void SetUp() override {
    ListTest::SetUp();
    setPref(PrefKey::usegGpu, true);
    KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });
    source->setController(list);
    source->setPreferences(env->preferences);
    view->setDataSource(source);
    view->setDelegate(source);
    view->setList(list);
    view->hooks().rightSwipeAllowed = [this] { return rightAllowed; };
    view->hooks().rightSwipeRemovesLabel = [this](qint64) { return labelMode; };
    view->hooks().usageEvent = [this](const QString& name) { events << name; };
    scroll.reset(ownScrollView ? new MessageScrollView(QRectF(0, 0, 380, 600)) : new KScrollView(QRectF(0, 0, 380, 600)));
    scroll->setDocumentView(view);
    scroll->show();
    list->setTable(source);
  }
  void TearDown() override {
    view->setDataSource({});
    view->setDelegate({});
    KTrackingArea::setPointerLocator({});
    ListTest::TearDown();
  }
  // Ten messages in the Inbox, "m0" the newest, shown.
  void showTen() {
    for (int i = 0; i < 10; ++i) add(one, QStringLiteral("m%1").arg(i), QStringLiteral("2024-05-%1T10:00:00Z").arg(20 - i, 2, 10, QLatin1Char('0')), {kFolderInbox});
    show(one[kFolderInbox]);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(view->numberOfRows(), 10);
  }
  void merged(const LightModelPtr& m) {
    list->AddLayoutMessages(one[kFolderInbox], {m});
    settle();
  }
  void removed(const QString& name) {
    list->RemoveLayoutMessages(one[kFolderInbox], {byName.value(name)});
    settle();
  }
  // An Option drag on a row: press, moves, release at `dx` from the press.
  void press(qint64 row, Qt::KeyboardModifiers mods = Qt::AltModifier) {
    const QPointF at(100, view->rectOfRow(row).center().y());
    QMouseEvent e(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, mods);
    view->mouseDown(&e);
  }
  void drag(double dx, qint64 row, Qt::KeyboardModifiers mods = Qt::AltModifier) {
    const QPointF at(100 + dx, view->rectOfRow(row).center().y());
    QMouseEvent e(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, mods);
    view->mouseDragged(&e);
  }
  void release(double dx, qint64 row) {
    const QPointF at(100 + dx, view->rectOfRow(row).center().y());
    QMouseEvent e(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::AltModifier);
    view->mouseUp(&e);
  }
  QString rowName(qint64 row) const { return nameOf(list->MessageForRow(row)); }
};

TEST_F(MessageListLiveTest, NewMailNearTheViewSlidesDownWhileTheRowsAreAlreadyInPlace) {
  showTen();
  const LightModelPtr fresh = add(one, "fresh", "2024-06-01T10:00:00Z", {kFolderInbox});
  merged(fresh);
  // The model and the table changed in the same step: the new row is row 0 at once.
  ASSERT_EQ(view->numberOfRows(), 11);
  EXPECT_EQ(rowName(0), "fresh");
  KTableRowView* row0 = view->rowViewAtRow(0, false);
  KTableRowView* row1 = view->rowViewAtRow(1, false);
  ASSERT_TRUE(row0 && row1);
  EXPECT_EQ(view->rowForView(row1), 1);
  // The recording of the slide's frames: the new row comes down from behind the one above, on
  // the 1.8-s curve, quickly first and slowly at the end.
  QList<double> frames;
  frames << row0->slideY();
  for (int i = 0; i < 9; ++i) {
    time.advance(200ms);
    frames << row0->slideY();
  }
  const KTiming curve = KTiming::cubic(0.17, 0.6, 0.18, 1.0);
  ASSERT_EQ(frames.size(), 10);
  for (qsizetype i = 0; i < frames.size(); ++i) {
    const double expected = -86 * (1 - curve.valueAt(std::min(1.0, 0.2 * double(i) / 1.8)));
    EXPECT_NEAR(frames[i], expected, 0.5) << "frame " << i;
  }
  EXPECT_EQ(frames.first(), -86);
  EXPECT_LT(frames[1], -40);  // quickly first
  EXPECT_EQ(frames.last(), 0);
  EXPECT_EQ(row1->slideY(), 0);
  EXPECT_EQ(row1->frame().y(), 86);
}

TEST_F(MessageListLiveTest, NewMailFarBelowTheViewAndAnimationsOffGoInWithoutMoving) {
  showTen();
  // Rows of 86 points in 600: rows 0 to 6 are on screen, and an old message lands at row 10,
  // beyond L + 1.
  const LightModelPtr old = add(one, "old", "2020-01-01T10:00:00Z", {kFolderInbox});
  merged(old);
  ASSERT_EQ(view->numberOfRows(), 11);
  EXPECT_EQ(rowName(10), "old");
  for (qint64 r = 0; r < 8; ++r) EXPECT_EQ(view->rowViewAtRow(r, false)->slideY(), 0) << r;

  setPref(PrefKey::usegGpu, false);
  merged(add(one, "top", "2024-06-01T10:00:00Z", {kFolderInbox}));
  ASSERT_EQ(rowName(0), "top");
  for (qint64 r = 0; r < 8; ++r) EXPECT_EQ(view->rowViewAtRow(r, false)->slideY(), 0) << r;
  EXPECT_EQ(view->rowViewAtRow(0, false)->slideY(), 0);
}

TEST_F(MessageListLiveTest, NothingWaitsForTheSlideALoadBehindItStartsAtOnce) {
  showTen();
  merged(add(one, "fresh", "2024-06-01T10:00:00Z", {kFolderInbox}));
  ASSERT_TRUE(KAnimator::shared().isAnimating(view->rowViewAtRow(0, false)));
  // The folder switch queued behind the animated merge is shown before the animation has moved
  // on by a single frame.
  show(one[kFolderArchive]);
  EXPECT_EQ(view->numberOfRows(), 0);
  show(one[kFolderInbox]);
  EXPECT_EQ(view->numberOfRows(), 11);
}

TEST_F(MessageListLiveTest, RemovedRowsLeaveAsGhostsAndClicksActOnTheRealRows) {
  showTen();
  view->selectRowIndexes(KIndexSet{5}, false);
  KTableRowView* leaving = view->rowViewAtRow(2, false);
  removed("m2");
  // Gone from the model and the table together; the ghost draws its way out.
  ASSERT_EQ(view->numberOfRows(), 9);
  EXPECT_EQ(rowName(2), "m3");
  ASSERT_EQ(view->ghostCount(), 1u);
  EXPECT_TRUE(leaving->isGhost());
  EXPECT_EQ(view->rowForView(leaving), -1);
  EXPECT_EQ(view->selectedRowIndexes().toVector(), std::vector<qint64>({4}));
  // The recording of the ghost's way out, to the left over half a second.
  QList<double> xs;
  for (int i = 0; i < 5; ++i) {
    xs << leaving->slideX();
    time.advance(100ms);
  }
  for (qsizetype i = 1; i < xs.size(); ++i) EXPECT_LT(xs[i], xs[i - 1]) << "frame " << i;
  EXPECT_GT(xs.last(), -380);
  // A click where the ghost still is selects the row the list has there now.
  const QPointF at(150, view->rectOfRow(2).center().y());
  QMouseEvent click(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  view->mouseDown(&click);
  QMouseEvent up(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  view->mouseUp(&up);
  ASSERT_EQ(list->GetSelectedMessages().size(), 1);
  EXPECT_EQ(nameOf(list->GetSelectedMessages().first()), "m3");
  time.advance(200ms);
  EXPECT_EQ(view->ghostCount(), 0u);
}

TEST_F(MessageListLiveTest, TheRowsBelowARemovedRowWaitATenthThenCloseUpInAFifth) {
  showTen();
  KTableRowView* below = view->rowViewAtRow(3, false);
  KTableRowView* far = view->rowViewAtRow(6, false);
  KTableRowView* above = view->rowViewAtRow(1, false);
  const double h = view->rectOfRow(3).height();
  removed("m2");
  // At their new indexes at once, still drawn where they were.
  EXPECT_EQ(view->rowForView(below), 2);
  EXPECT_EQ(below->slideY(), h);
  EXPECT_EQ(far->slideY(), h);
  EXPECT_EQ(above->slideY(), 0);
  time.advance(50ms);
  EXPECT_EQ(below->slideY(), h);  // the pause
  time.advance(50ms);
  // The recording of the close-up: falling every frame, done 0.3 s after the removal.
  QList<double> ys;
  for (int i = 0; i < 4; ++i) {
    time.advance(50ms);
    ys << below->slideY();
  }
  for (qsizetype i = 1; i < ys.size(); ++i) EXPECT_LT(ys[i], ys[i - 1]) << "frame " << i;
  EXPECT_GT(ys.first(), 0);
  EXPECT_LT(ys.first(), h);
  EXPECT_EQ(below->slideY(), 0);
  EXPECT_EQ(far->slideY(), 0);
  // The ghost is still on its way out for the rest of its half second.
  EXPECT_EQ(view->ghostCount(), 1u);
  time.advance(250ms);
  EXPECT_EQ(view->ghostCount(), 0u);
}

TEST_F(MessageListLiveTest, WithAnimationsOffRemovedRowsTakeTheTablesOwnQuickSlideInOneUpdate) {
  showTen();
  setPref(PrefKey::usegGpu, false);
  setPref(PrefKey::directionalSelection, false);
  view->selectRowIndexes(KIndexSet{2}, false);
  KTableRowView* leaving = view->rowViewAtRow(2, false);
  KTableRowView* below = view->rowViewAtRow(3, false);
  const double h = view->rectOfRow(3).height();
  removed("m2");
  // Gone from the table, the next row selected, in the same update.
  ASSERT_EQ(view->numberOfRows(), 9);
  ASSERT_EQ(list->GetSelectedMessages().size(), 1);
  EXPECT_EQ(nameOf(list->GetSelectedMessages().first()), "m3");
  EXPECT_TRUE(leaving->isGhost());
  EXPECT_EQ(below->slideY(), h);
  // No pause: the rows below close up with the slide, all within a quarter of a second.
  time.advance(100ms);
  EXPECT_GT(below->slideY(), 0);
  EXPECT_LT(below->slideY(), h);
  EXPECT_LT(leaving->slideX(), 0);
  time.advance(150ms);
  EXPECT_EQ(below->slideY(), 0);
  EXPECT_EQ(view->ghostCount(), 0u);
}

TEST_F(MessageListLiveTest, TheSelectedRowRemovedSelectsTheNextByDirection) {
  struct Case {
    bool directional;
    qint64 lastDirection;
    qint64 selected;
    const char* expected;
  };
  const Case cases[] = {
      {true, 1, 3, "m4"},   // moving down: the row that took its place
      {true, 0, 3, "m2"},   // moving up: the row above
      {true, 0, 0, "m1"},   // moving up from the top: the new first row
      {false, 0, 3, "m4"},  // no direction: the same place
      {false, 0, 9, "m8"},  // the last row: the new last row
  };
  showTen();
  for (const Case& c : cases) {
    setPref(PrefKey::directionalSelection, c.directional);
    const QString name = rowName(c.selected);
    view->selectRowIndexes(KIndexSet{c.selected}, false);
    list->lastDirection = c.lastDirection;
    removed(name);
    ASSERT_EQ(list->GetSelectedMessages().size(), 1) << c.expected;
    EXPECT_EQ(nameOf(list->GetSelectedMessages().first()), c.expected);
    merged(byName.value(name));  // back for the next case
    time.advance(2s);
  }
}

TEST_F(MessageListLiveTest, AHiddenWindowReadsTheRowsAgainWithoutAnimating) {
  showTen();
  scroll->hide();
  merged(add(one, "fresh", "2024-06-01T10:00:00Z", {kFolderInbox}));
  removed("m4");
  EXPECT_EQ(view->numberOfRows(), 10);
  EXPECT_EQ(rowName(0), "fresh");
  EXPECT_EQ(view->ghostCount(), 0u);
  for (qint64 r = 0; r < 8; ++r) EXPECT_EQ(view->rowViewAtRow(r, false)->slideY(), 0) << r;
}

TEST_F(MessageListLiveTest, SwipesPastTheThresholdArchiveOrTrashAndShortOnesSpringBack) {
  struct Case {
    double dx;
    bool rightAllowed;
    const char* action;  // "" for none
    double offset;       // where the row stands at the release
    bool label = false;  // in a Gmail label
    const char* event = "";
  };
  const Case cases[] = {
      {70, true, "", 70},            // exactly the threshold springs back
      {71, true, "archive m1", 71, false, "swipe_mouse_Archive"},  // past it: archived
      {-71, true, "trash m1", -71, false, "swipe_mouse_Trash"},
      {120, false, "", 0},           // no right pull in this folder: the row does not move
      // In a label the same command takes it out of the label, with an event of its own.
      {90, true, "archive m1", 90, true, "swipe_mouse_Remove"},
  };
  showTen();
  for (const Case& c : cases) {
    actions->log.clear();
    events.clear();
    rightAllowed = c.rightAllowed;
    labelMode = c.label;
    KTableRowView* row = view->rowViewAtRow(1, false);
    view->deselectAll();
    press(1);
    EXPECT_TRUE(view->isSwiping());
    EXPECT_TRUE(view->selectedRowIndexes().isEmpty());  // a swipe selects nothing
    drag(c.dx / 2, 1);
    drag(c.dx, 1);
    EXPECT_EQ(view->cellX(row), c.offset) << c.dx;
    // The row view paints the label removal's background for the swipe begun in a label.
    EXPECT_EQ(dynamic_cast<MessageRowView*>(row)->labelMode, c.label && c.offset > 0) << c.dx;
    release(c.dx, 1);
    EXPECT_FALSE(view->isSwiping());
    EXPECT_EQ(actions->log.join(QLatin1Char('|')), QString::fromLatin1(c.action)) << c.dx;
    EXPECT_EQ(events.join(QLatin1Char('|')), QString::fromLatin1(c.event)) << c.dx;
    if (*c.action) {
      // Flying out to 1.5 widths in 0.4 s at an even speed: halfway there at 0.2 s.
      time.advance(200ms);
      EXPECT_NEAR(view->cellX(row), (c.offset + (c.dx > 0 ? 1.5 : -1.5) * 380) / 2, 1) << c.dx;
      time.advance(200ms);
      EXPECT_EQ(view->cellX(row), (c.dx > 0 ? 1.5 : -1.5) * 380);
      // The fake commands remove nothing: a second later the row comes back.
      time.advance(1000ms);
      time.advance(200ms);
    } else {
      time.advance(200ms);  // the spring back takes 0.2 s
    }
    EXPECT_EQ(view->cellX(row), 0) << c.dx;
    time.advance(500ms);
  }
}

TEST_F(MessageListLiveTest, ASwipeActsOnceOnTheMessageItHeldWhenItBegan) {
  showTen();
  press(2);
  drag(40, 2);
  // New mail lands at the top during the drag: row 2 now holds another message.
  merged(add(one, "fresh", "2024-06-01T10:00:00Z", {kFolderInbox}));
  ASSERT_EQ(rowName(2), "m1");
  drag(90, 3);
  EXPECT_EQ(view->cellX(view->rowViewAtRow(3, false)), 90);  // the captured message's row moved
  EXPECT_EQ(view->cellX(view->rowViewAtRow(2, false)), 0);
  // The modifier let go mid-drag ends the swipe; the button's release after it ends nothing.
  drag(90, 3, Qt::NoModifier);
  release(90, 3);
  EXPECT_EQ(actions->log, QStringList({"archive m2"}));
  // The same row again at once does not move; 0.4 s later it does.
  actions->done = false;
  time.advance(100ms);
  press(3);
  EXPECT_FALSE(view->isSwiping());
  time.advance(400ms);
  press(3);
  EXPECT_TRUE(view->isSwiping());
  release(0, 3);
}

TEST_F(MessageListLiveTest, ASwipedRowThatIsRemovedDoesNotSlideOutAgain) {
  showTen();
  press(1);
  drag(-100, 1);
  release(-100, 1);
  ASSERT_EQ(actions->log, QStringList({"trash m1"}));
  time.advance(400ms);
  removed("m1");
  EXPECT_EQ(view->numberOfRows(), 9);
  EXPECT_EQ(view->ghostCount(), 0u);
  // Another message removed afterwards slides out as usual.
  removed("m5");
  EXPECT_EQ(view->ghostCount(), 1u);
}

TEST_F(MessageListLiveTest, ASwipeWhoseMessageLeftTheListDoesNothing) {
  showTen();
  press(4);
  drag(-100, 4);
  removed("m4");
  release(-100, 4);
  EXPECT_TRUE(actions->log.isEmpty());
  EXPECT_FALSE(view->isSwiping());
}

// The trackpad's gestures through the list's scroll view.
class MessageListGestureTest : public MessageListLiveTest {
 public:
  MessageScrollView* gestures = nullptr;
  bool trash = false;
  int refreshes = 0;
  MessageListGestureTest() { ownScrollView = true; }
  void SetUp() override {
    MessageListLiveTest::SetUp();
    setPref(PrefKey::useGesture, true);
    gestures = static_cast<MessageScrollView*>(scroll.get());
    gestures->setTable(view);
    gestures->setGesturesOn([this] { return env->preferences->PrefUseGesture(); });
    gestures->setRefresh([this] { ++refreshes; });
    view->hooks().swipesAllowed = [this] { return !trash; };
  }
  void wheel(KWheelEvent::Phase phase, QPointF delta, qint64 row, bool precise = true) {
    KWheelEvent e;
    e.phase = phase;
    e.delta = delta;
    e.precise = precise;
    if (!precise) e.lines = delta / 20;
    e.location = QPointF(100, view->rectOfRow(row).center().y() - gestures->contentView()->boundsOrigin().y());
    gestures->scrollWheel(e);
  }
  // A horizontal swipe on a row moving the row by `dx` in four events, then the fingers lift.
  void swipe(qint64 row, double dx, bool lift = true) {
    wheel(KWheelEvent::Phase::Began, QPointF(-1, 0), row);
    for (int i = 0; i < 4; ++i) wheel(KWheelEvent::Phase::Changed, QPointF(-dx, 0), row);  // a quarter each
    if (lift) wheel(KWheelEvent::Phase::Ended, QPointF(), row);
  }
};

TEST_F(MessageListGestureTest, TrackpadSwipesPastTheirThresholdActAndTheListStandsStill) {
  struct Case {
    double dx;
    bool gestures, trash;
    const char* action;
    const char* event = "";
  };
  const Case cases[] = {
      {140, true, false, ""},              // exactly the threshold springs back
      {144, true, false, "archive m1", "Pleat_Archive"},
      {-144, true, false, "trash m1", "Pleat_Trash"},
      {-200, true, true, ""},               // in the Trash nothing moves
      {-200, false, false, ""},             // the gesture preference off: the list scrolls instead
  };
  showTen();
  for (const Case& c : cases) {
    actions->log.clear();
    setPref(PrefKey::useGesture, c.gestures);
    trash = c.trash;
    const double y = gestures->contentView()->boundsOrigin().y();
    swipe(1, c.dx, false);
    const double moved = view->cellX(view->rowViewAtRow(1, false));
    EXPECT_EQ(moved, c.trash || !c.gestures ? 0 : c.dx) << c.dx;
    wheel(KWheelEvent::Phase::Ended, QPointF(), 1);
    EXPECT_EQ(gestures->contentView()->boundsOrigin().y(), y) << c.dx;  // never scrolled vertically
    EXPECT_EQ(actions->log.join(QLatin1Char('|')), QString::fromLatin1(c.action)) << c.dx;
    EXPECT_EQ(events.join(QLatin1Char('|')), QString::fromLatin1(c.event)) << c.dx;
    events.clear();
    // Flown out, nothing removed it: a second later it comes back.
    for (int i = 0; i < 4; ++i) time.advance(500ms);
    EXPECT_EQ(view->cellX(view->rowViewAtRow(1, false)), 0) << c.dx;
  }
}

TEST_F(MessageListGestureTest, ARowLeftForAnotherSpringsBackInAThirdOfASecondAndAShortReleaseInTheFlyOutsTime) {
  showTen();
  swipe(1, -60, false);
  KTableRowView* row = view->rowViewAtRow(1, false);
  ASSERT_EQ(view->cellX(row), -60);
  wheel(KWheelEvent::Phase::Changed, QPointF(), 3);  // the fingers are over another row now
  time.advance(150ms);
  EXPECT_LT(view->cellX(row), -5);  // easing out: most of the way back, not all of it
  EXPECT_GT(view->cellX(row), -30);
  time.advance(150ms);
  EXPECT_EQ(view->cellX(row), 0);
  // Released short of the threshold, a trackpad swipe springs back in 0.4 s, easing in.
  time.advance(1000ms);
  swipe(4, 100, true);
  KTableRowView* short_ = view->rowViewAtRow(4, false);
  time.advance(200ms);
  EXPECT_GT(view->cellX(short_), 50);
  time.advance(200ms);
  EXPECT_EQ(view->cellX(short_), 0);
  EXPECT_TRUE(actions->log.isEmpty());
}

TEST_F(MessageListGestureTest, ASwipeBeyondNinetyPercentCompletesBeforeTheFingersLift) {
  showTen();
  swipe(2, -0.95 * 380, false);
  EXPECT_EQ(actions->log, QStringList({"trash m2"}));
  // Momentum after the horizontal swipe neither scrolls nor acts again.
  const double y = gestures->contentView()->boundsOrigin().y();
  wheel(KWheelEvent::Phase::Ended, QPointF(), 2);
  wheel(KWheelEvent::Phase::Momentum, QPointF(0, -40), 2);
  EXPECT_EQ(gestures->contentView()->boundsOrigin().y(), y);
  EXPECT_EQ(actions->log, QStringList({"trash m2"}));
}

TEST_F(MessageListGestureTest, PinchOpensTheRowAndAClassicNotchScrollsTwice) {
  showTen();
  const QPointF onRow(100, view->rectOfRow(3).center().y());
  gestures->magnifyWithEvent(KMagnifyEvent{0.1, onRow});  // 0.1 is not above the single-precision 0.1
  gestures->magnifyWithEvent(KMagnifyEvent{0.11, QPointF(100, 5000)});  // over no row
  EXPECT_TRUE(actions->log.isEmpty());
  gestures->magnifyWithEvent(KMagnifyEvent{0.11, onRow});
  EXPECT_EQ(actions->log, QStringList({"open m3"}));

  const double y = gestures->contentView()->boundsOrigin().y();
  wheel(KWheelEvent::Phase::None, QPointF(0, -20), 0, false);  // one notch down
  EXPECT_EQ(gestures->contentView()->boundsOrigin().y(), y + 40);
}

TEST_F(MessageListGestureTest, PullingPastSixtyAndLettingGoRefreshes) {
  showTen();
  gestures->setFolderName([] { return QStringLiteral("Inbox"); });
  for (const double pull : {60.0, 61.0}) {
    gestures->contentView()->setBoundsOrigin(QPointF(0, -pull));
    wheel(KWheelEvent::Phase::Began, QPointF(), 0);
    ASSERT_TRUE(gestures->refreshView());
    // Half above the first row: in the clip view, 25 points above where the list's top now is.
    EXPECT_EQ(gestures->refreshView()->frame(), QRectF(0, pull - 25, gestures->contentView()->width(), 50));
    EXPECT_EQ(gestures->refreshText(), QStringLiteral("Pull to refresh Inbox"));
    wheel(KWheelEvent::Phase::Changed, QPointF(), 0);
    EXPECT_EQ(gestures->goingToRefresh(), pull > 60) << pull;
    EXPECT_EQ(gestures->refreshText(), pull > 60 ? QStringLiteral("Release to refresh Inbox") : QStringLiteral("Pull to refresh Inbox"));
    wheel(KWheelEvent::Phase::Ended, QPointF(), 0);
    EXPECT_EQ(refreshes, pull > 60 ? 1 : 0) << pull;
    time.advance(1s);
  }
  // Back under the distance before letting go: no refresh.
  gestures->contentView()->setBoundsOrigin(QPointF(0, -80));
  wheel(KWheelEvent::Phase::Changed, QPointF(), 0);
  gestures->contentView()->setBoundsOrigin(QPointF(0, -30));
  wheel(KWheelEvent::Phase::Changed, QPointF(), 0);
  wheel(KWheelEvent::Phase::Ended, QPointF(), 0);
  EXPECT_EQ(refreshes, 1);
}

}  // namespace
}  // namespace skylark::listtest
