// The controller's announcements on the layout queue, the send path's sounds and the badges.
#include "app/logic/LogicCore.h"

#include <QThread>

#include <atomic>
#include <thread>

#include "LogicTestSupport.h"
#include "accounts/AccountsController.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

using logictest::Bench;

// Checks what the controller tells the rest of the program: notices, list reloads, sounds and
// badge texts. Notices are delivered one after another away from the main thread, and a block
// given with a notice runs after its observers. The tests use that order as a fence, posting a
// last notice with a block and pumping the main queue until it has run. Reloads also go straight
// to the message list, while sounds and badges are read from the shared log.
TEST(LogicNotifications, ArriveInPostingOrderFromTwoThreadsOffTheMainThread) {
  Bench bench;
  bench.start();
  std::mutex mutex;
  QList<QPair<QString, int>> seen;
  // Written by the delivering thread and read by the test, hence atomic.
  std::atomic<bool> onMain{false};
  auto token = NotificationCenter::defaultCenter().addObserver(QString(), nullptr, [&](const Notification& n) {
    // The observer is registered for an empty name and so hears every notice; the prefix keeps
    // unrelated ones out of the count.
    if (!n.name.startsWith(QStringLiteral("order."))) return;
    if (MainQueue::isMainThread()) onMain = true;
    EXPECT_TRUE(n.userInfo.isEmpty());
    std::lock_guard lock(mutex);
    seen.append({n.name, *n.objectAs<int>()});
  });
  constexpr int kEach = 200;
  auto poster = [&](const QString& name) {
    for (int i = 0; i < kEach; ++i) bench.logic->PostNotification(name, std::make_shared<int>(i));
  };
  std::thread one(poster, QStringLiteral("order.one"));
  std::thread two(poster, QStringLiteral("order.two"));
  one.join();
  two.join();
  // One after the other from one thread: the block runs after the observers of its notice.
  std::atomic<bool> blockRan{false};
  // Posted after both joins, so it queues behind all 400 earlier notices, and its block finds its
  // own notice as the last one seen.
  bench.logic->PostNotification(QStringLiteral("order.last"), std::make_shared<int>(0), [&] {
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.last().first, QStringLiteral("order.last"));
    blockRan = true;
  });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return blockRan.load(); }, std::chrono::seconds(20)));
  EXPECT_FALSE(onMain);
  std::lock_guard lock(mutex);
  // Two threads with 200 notices each, plus the closing one: 401.
  ASSERT_EQ(seen.size(), 2 * kEach + 1);
  int next[2] = {0, 0};
  for (const auto& [name, value] : seen) {
    if (name == QStringLiteral("order.last")) continue;
    // The comparison gives 0 for "order.one" and 1 for "order.two", which picks that thread's own
    // counter. The threads may interleave freely, but each must be seen counting 0, 1, 2 up to
    // 199.
    int& expected = next[name == QStringLiteral("order.two")];
    EXPECT_EQ(value, expected++) << qPrintable(name);
  }
}

TEST(LogicNotifications, EmptyReloadsPostNothing) {
  Bench bench;
  bench.start();
  std::atomic<int> reloads{0};
  std::atomic<bool> done{false};
  auto token = NotificationCenter::defaultCenter().addObserver(QString(), nullptr, [&](const Notification& n) {
    if (n.name == QStringLiteral("reloadMessage")) {
      EXPECT_EQ(n.objectAs<QList<LightModelPtr>>()->size(), 1);
      ++reloads;
    }
  });
  bench.logic->ReloadMessages({});
  bench.logic->ReloadMessages({std::make_shared<LightModel>()});
  // Notices arrive in posting order, so once this block has run any reload posted before it has
  // been counted. Without it a wrongly posted empty reload could arrive after the check.
  bench.logic->PostNotification(QStringLiteral("order.end"), {}, [&] { done = true; });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(20)));
  // Two calls but one notice: the empty list was dropped.
  EXPECT_EQ(reloads, 1);
}

// The list as the controller reaches it, recording the records it is told changed.
class RecordingList final : public MessageLayoutController {
 public:
  // Guards reloads, which the controller may fill from a thread other than the one that reads it.
  // A reader has to hold it too.
  std::mutex mutex;
  QList<QList<LightModelPtr>> reloads;
  // This and the other overrides give neutral answers, because the interface requires them; only
  // ReloadMessages records anything.
  qint64 DataCount() const override { return 0; }
  void RefreshMessageTableForSelectedFolder() override {}
  LightModelPtr SelectedMessage() const override { return nullptr; }
  QList<LightModelPtr> GetSelectedMessages() const override { return {}; }
  QList<LightModelPtr> GetArrayMessages() const override { return {}; }
  LightModelPtr scopeMessage() const override { return nullptr; }
  void setScopeMessage(LightModelPtr) override {}
  qint64 addrFromIdFilter() const override { return 0; }
  void selectRowsExtending(const QList<qint64>&) override {}
  void ReloadMessages(const QList<LightModelPtr>& records) override {
    std::lock_guard lock(mutex);
    reloads << records;
  }
};

TEST(LogicNotifications, ChangedRecordsBodiesAndAttachmentsReachTheListsRows) {
  // A read mark, a stored body (the preview) and an attachment list each change what a row
  // draws: besides the announcement, the list hears of them.
  Bench bench;
  bench.start();
  const auto list = std::make_shared<RecordingList>();
  bench.logic->setMessageLayoutController(list);
  const auto read = std::make_shared<LightModel>(), body = std::make_shared<LightModel>(),
             parts = std::make_shared<LightModel>();
  bench.logic->ReloadMessages({read});
  bench.logic->ReloadMessagesBody({body});
  bench.logic->ReloadMessagesAttachment({parts});
  // An empty list must not reach the rows either, so only three entries are expected below.
  bench.logic->ReloadMessages({});
  std::lock_guard lock(list->mutex);
  // Read without pumping or waiting: the list is told within the calls themselves, unlike the
  // observers of a notice. The comparison is by pointer, so the very same records must arrive.
  EXPECT_EQ(list->reloads, (QList<QList<LightModelPtr>>{{read}, {body}, {parts}}));
}

TEST(LogicNotifications, SendSounds) {
  struct Case {
    QString exitName;
    bool interaction;
    QStringList expected;
  };
  // An empty sound name silences only the sound of a successful send, while the error sound still
  // plays. Turning interaction sounds off silences both, even with a name set.
  const Case cases[] = {
      {QStringLiteral("sent.wav"), true, {"sound sent.wav 0.3", "sound error.wav"}},
      {QString(), true, {"sound error.wav"}},
      {QStringLiteral("sent.wav"), false, {}},
  };
  for (const Case& c : cases) {
    Bench bench;
    bench.start();
    bench.logic->prefs()->setValue(PrefKey::exitSoundName, ArchiveValue(c.exitName));
    bench.logic->prefs()->SaveUseInteractionSound(c.interaction);
    // Drops whatever the preference changes logged, so that only the two sound calls are compared.
    bench.log->clear();
    bench.logic->SoundExit();
    bench.logic->SoundExitError();
    EXPECT_EQ(bench.log->lines(), c.expected);
  }
}

TEST(LogicNotifications, BadgeTexts) {
  Bench bench;
  bench.start();
  auto shell = std::make_shared<logictest::RecordingShell>(bench.log);
  bench.logic->setAppShell(shell);
  const auto registry = bench.logic->accounts();
  const auto a = accountstest::newAccount(QStringLiteral("a@example.org"));
  ASSERT_TRUE(registry->AddModel(a));
  const FolderPtr inbox = logictest::addFolder(a, 11, 1, QStringLiteral("INBOX"));
  // Unread and total get the same text, so the expected badge does not depend on which of the two
  // is read.
  inbox->AssignUnreadName(QStringLiteral("4"));
  inbox->AssignCountName(QStringLiteral("4"));
  const auto all = registry->GetSpecialAllAccount();
  ASSERT_TRUE(all);
  // The unified account may already have its own INBOX; one is added only when it is missing, so
  // that there are not two.
  FolderPtr allInbox = all->GetStandardFolder(1);
  if (!allInbox) allInbox = logictest::addFolder(all, 12, 1, QStringLiteral("INBOX"));
  allInbox->AssignUnreadName(QStringLiteral("9"));
  allInbox->AssignCountName(QStringLiteral("9"));
  registry->setSelectedObjects({a});
  auto prefs = bench.logic->prefs();
  // Each call starts with an empty log and pumps the main queue before reading it, so a result
  // holds only the lines of that one update.
  auto dock = [&] {
    bench.log->clear();
    bench.logic->Dock();
    MainQueue::shared()->pump();
    return bench.log->lines();
  };

  prefs->setValue(PrefKey::showDockIconNumber, ArchiveValue(true));
  prefs->SavePrefUseTotalUnreadCount(false);
  EXPECT_EQ(dock(), QStringList({"dock '4'", "status '4'"})) << "the selected account's INBOX";
  // The last text is remembered, so a repeated update with "4" logs nothing for either badge.
  EXPECT_EQ(dock(), QStringList()) << "the same text is not set again";
  prefs->SavePrefUseTotalUnreadCount(true);
  EXPECT_EQ(dock(), QStringList({"dock '9'", "status '9'"})) << "the unified INBOX";
  prefs->setValue(PrefKey::showDockIconNumber, ArchiveValue(false));
  // Clearing is an update to the empty text, which is why it is logged once and then, like any
  // repeated text, not again.
  EXPECT_EQ(dock(), QStringList({"dock ''", "status ''"})) << "both badges are cleared";
  EXPECT_EQ(dock(), QStringList()) << "nothing left to clear";
  EXPECT_TRUE(bench.logic->docStr().isEmpty());
}

}  // namespace
}  // namespace skylark
