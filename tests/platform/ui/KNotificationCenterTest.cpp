// Notifications for QObject observers: delivery on the observer's thread whatever thread posts,
// removal when the observer is destroyed (also for calls already queued to it), explicit removal,
// the main-thread post, and observable values.
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KObservable.h"

#include "platform/foundation/MainQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <thread>
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;

// Payload of the posts; the unread number tells which post a handler received.
struct Folder {
  int unread = 0;
};

TEST(KNotificationCenter, AViewIsCalledOnTheMainThreadWhateverThreadPosts) {
  NotificationCenter base;
  // Each test wraps a base center of its own, so no registrations carry over. base is declared
  // first and therefore outlives the wrapper.
  KNotificationCenter center(base);
  auto cell = std::make_unique<QWidget>();
  int calls = 0, offMain = 0, unread = 0;
  center.addObserver(cell.get(), QStringLiteral("reloadMessage"), [&](const Notification& n) {
    ++calls;
    offMain += !MainQueue::isMainThread();
    if (auto f = n.objectAs<Folder>()) unread = f->unread;
  });
  center.post(Notification(QStringLiteral("reloadMessage"), std::make_shared<Folder>(Folder{3})));
  EXPECT_EQ(calls, 1) << "a post on the observer's own thread is delivered at once";
  // The join shows that the post has returned while calls is still 1: posting from another thread
  // does not wait for the handler.
  std::thread([&] {
    center.post(Notification(QStringLiteral("reloadMessage"), std::make_shared<Folder>(Folder{9})));
  }).join();
  EXPECT_EQ(calls, 1) << "a background post is queued to the main thread";
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return calls == 2; }, 30s));
  // One more pass over the events would bring out a duplicate delivery, had one been queued.
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(offMain, 0);
  // The value 9 shows that the payload, created on a thread that has since ended, stayed alive
  // until delivery.
  EXPECT_EQ(unread, 9);
}

TEST(KNotificationCenter, ADestroyedViewIsRemovedAndMissesCallsAlreadyQueuedToIt) {
  NotificationCenter base;
  KNotificationCenter center(base);
  std::atomic<int> calls{0};
  auto cell = new QWidget;
  center.addObserver(cell, QStringLiteral("faviconArrived"), [&](const Notification&) {
    // A handler that uses its view: reaching it after the view went would be a use-after-free.
    cell->update();
    ++calls;
  });
  // An empty name registers for every notification, so the post below concerns two registrations
  // of the same view.
  center.addObserver(cell, QString(), [&](const Notification&) { ++calls; });
  EXPECT_EQ(center.observerCount(), 2u);
  std::thread([&] { center.post(QStringLiteral("faviconArrived")); }).join();  // queued, not yet run
  delete cell;
  EXPECT_EQ(center.observerCount(), 0u);
  // The condition is never true, so this pumps for the full 50 ms and gives any leftover queued
  // call the chance to run.
  MainQueue::shared()->pumpUntil([] { return false; }, 50ms);
  center.post(QStringLiteral("faviconArrived"));
  EXPECT_EQ(calls.load(), 0);
}

TEST(KNotificationCenter, RemovalByNameAndObjectKeepsTheOtherRegistrations) {
  NotificationCenter base;
  KNotificationCenter center(base);
  QObject observer;
  auto a = std::make_shared<Folder>(), b = std::make_shared<Folder>();
  QStringList seen;
  // Registered for one object, matched by its address: of the two "A" handlers, only the one for
  // the posted object is called.
  center.addObserver(&observer, "A", a.get(), [&](const Notification&) { seen << "A of a"; });
  center.addObserver(&observer, "A", b.get(), [&](const Notification&) { seen << "A of b"; });
  center.addObserver(&observer, "B", [&](const Notification&) { seen << "B"; });
  center.removeObserver(&observer, "A", a.get());
  center.post(Notification("A", a));
  center.post(Notification("A", b));
  center.post(Notification("B"));
  EXPECT_EQ(seen, (QStringList{"A of b", "B"}));
  // Without a name this removes whatever the observer still has, here "A" for b and "B"; the "B"
  // posted next adds nothing to seen.
  center.removeObserver(&observer);
  center.post(Notification("B"));
  EXPECT_EQ(seen.size(), 2);
}

TEST(KNotificationCenter, AnObserverOnAWorkerThreadIsCalledThere) {
  NotificationCenter base;
  KNotificationCenter center(base);
  QThread worker;
  worker.start();
  // Has no parent, because Qt refuses to move an object with a parent to another thread.
  auto* observer = new QObject;
  observer->moveToThread(&worker);
  std::atomic<QThread*> calledOn{nullptr};
  center.addObserver(observer, "sendStatus", [&](const Notification&) { calledOn = QThread::currentThread(); });
  center.post("sendStatus");  // from the main thread
  EXPECT_TRUE(skylark::testing::waitFor([&] { return calledOn.load() != nullptr; }));
  EXPECT_EQ(calledOn.load(), &worker);
  // The observer is deleted on the thread it lives in. The blocking call returns after the
  // deletion, so the count can be checked at once, and it needs the worker's event loop, so it
  // comes before quit().
  QMetaObject::invokeMethod(observer, [observer] { delete observer; }, Qt::BlockingQueuedConnection);
  EXPECT_EQ(center.observerCount(), 0u);
  worker.quit();
  // A QThread must not be destroyed while it still runs, so the test waits for its end.
  worker.wait();
}

TEST(KNotificationCenter, PostOnMainThreadQueuesInOrderAndReachesFoundationObserversToo) {
  NotificationCenter base;
  KNotificationCenter center(base);
  QObject view;
  QStringList seen;
  std::atomic<bool> plainOnMain{false};
  center.addObserver(&view, "", [&](const Notification& n) { seen << n.name; });
  // Registered with the base center, which has no QObject to take a thread from; the handler runs
  // on the main thread because the notification is posted there.
  auto token = base.addObserver("second", nullptr, [&](const Notification&) { plainOnMain = MainQueue::isMainThread(); });
  std::thread([&] {
    center.postOnMainThread(Notification("first"));
    center.postOnMainThread(Notification("second"));
  }).join();
  // Nothing has been pumped yet, so both posts are still waiting.
  EXPECT_TRUE(seen.isEmpty());
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return seen.size() == 2; }, 30s));
  EXPECT_EQ(seen, (QStringList{"first", "second"}));
  EXPECT_TRUE(plainOnMain);
}

TEST(KObservable, ObserversGetEveryNewValueOnTheirThreadUntilTheyGo) {
  KObservable<QString> selectedFolderx;
  auto view = std::make_unique<QWidget>();
  QStringList seen;
  int offMain = 0;
  selectedFolderx.observe(view.get(), [&](const QString& v) {
    seen << v;
    offMain += !MainQueue::isMainThread();
  });
  selectedFolderx.set("INBOX");
  EXPECT_EQ(seen, QStringList{"INBOX"});
  std::thread([&] {
    selectedFolderx.set("Sent");
    selectedFolderx.set("Drafts");
  }).join();
  // The value is current as soon as set() returns, while the view's calls for "Sent" and "Drafts"
  // are still queued. Both arrive later, in order; the newer value does not replace the older
  // call.
  EXPECT_EQ(selectedFolderx.value(), "Drafts");
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return seen.size() == 3; }, 30s));
  EXPECT_EQ(seen, (QStringList{"INBOX", "Sent", "Drafts"}));
  EXPECT_EQ(offMain, 0);
  view.reset();
  EXPECT_EQ(selectedFolderx.observerCount(), 0u);
  selectedFolderx.set("Trash");
  // With the view gone, set() still stores the value but calls nobody.
  EXPECT_EQ(seen.size(), 3);
}

}  // namespace
}  // namespace skylark
