// Get New Mail: one account's folder, every account's standard folder under the aggregate, and
// the one aggregate refresh at a time; the find command.
#include "app/logic/LogicCore.h"

#include <condition_variable>

#include "LogicTestSupport.h"
#include "accounts/AccountsController.h"
#include "accounts/InternetCheck.h"
#include "app/logic/DocumentTypes.h"
#include "model/LightModel.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

using logictest::addFolder;
using logictest::Bench;

// The names and folders of the checking notices, in the order they arrive.
struct Notices {
  // The recording block and get() both take the mutex, so a test can poll the list while notices
  // are still arriving.
  std::mutex mutex;
  QStringList seen;
  // Declared after the mutex and the list, so the tokens are destroyed before what the recording
  // block writes to. The block holds this, so the object has to stay where it was built.
  NotificationCenter::Token start, stop;
  Notices() {
    auto record = [this](const Notification& n) {
      const auto folder = n.objectAs<FolderModel>();
      std::lock_guard lock(mutex);
      // Five letters of the notice's name are kept: startcheckingfolder gives "start" and
      // stopcheckingfolder gives "stopc", hence entries such as "stopc A Work". A notice without a
      // folder ends in "?".
      seen.append(n.name.left(5) + QLatin1Char(' ') + (folder ? folder->name() : QStringLiteral("?")));
    };
    start = NotificationCenter::defaultCenter().addObserver(QStringLiteral("startcheckingfolder"), nullptr, record);
    stop = NotificationCenter::defaultCenter().addObserver(QStringLiteral("stopcheckingfolder"), nullptr, record);
  }
  QStringList get() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

// Posts a marker and waits until everything posted before it has been delivered.
void drain(LogicCore& logic) {
  std::atomic<bool> done{false};
  // A check that something did not arrive means little until the queue has been emptied up to this
  // marker. A timeout ends only this function, and the calling test goes on with the failure
  // recorded.
  logic.PostNotification(QStringLiteral("refresh.drain"), {}, [&] { done = true; });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(20)));
}

class LogicRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    bench_.start();
    AccountsTerminating(false);
    InternetCheck::sharedInternet().setInternetyx(true);
    const auto registry = bench_.logic->accounts();
    a_ = accountstest::newAccount(QStringLiteral("a@example.org"));
    b_ = accountstest::newAccount(QStringLiteral("b@example.org"));
    ASSERT_TRUE(registry->AddModel(a_));
    ASSERT_TRUE(registry->AddModel(b_));
    all_ = registry->GetSpecialAllAccount();
    allInbox_ = all_->GetStandardFolder(1);
    // The aggregate may already have a standard folder with code 1; one is added only when it
    // lacks it.
    if (!allInbox_) allInbox_ = addFolder(all_, 1, 1, QStringLiteral("INBOX"));
    // The aggregate's folder gets a name of its own, so its notices can be told from those of the
    // accounts' inboxes.
    allInbox_->setName(QStringLiteral("All INBOX"));
    allOther_ = addFolder(all_, 2, 0, QStringLiteral("All Other"));
    aInbox_ = addFolder(a_, 21, 1, QStringLiteral("A INBOX"));
    bInbox_ = addFolder(b_, 31, 1, QStringLiteral("B INBOX"));
    aWork_ = addFolder(a_, 22, 0, QStringLiteral("A Work"));
    aToday_ = addFolder(a_, 23, 60, QStringLiteral("A Today"));
    a_->LoadConnectionInternal();
    b_->LoadConnectionInternal();
    ASSERT_TRUE(a_->started() && b_->started());
    // Stands in for the real fetch. It records the call and wakes the test before it waits, so a
    // test can see a refresh under way and keep it there through hold_. The wait gives up the
    // mutex, which lets refreshed() and release() in meanwhile.
    bench_.logic->setFolderRefresher([this](const AccountModelPtr& account, const FolderPtr& folder) {
      std::unique_lock lock(mutex_);
      refreshed_.append(account->mail() + QLatin1Char(' ') + folder->name());
      changed_.notify_all();
      changed_.wait(lock, [this] { return !hold_; });
    });
  }
  void TearDown() override {
    // Must come first: a refresher still held would not return, and the bench's destructor waits
    // for background tasks to let go of the logic.
    release();
    a_->StopConnections();
    b_->StopConnections();
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    // The refresher and a waiting test share this condition, so all waiters are woken and each
    // checks its own predicate again.
    changed_.notify_all();
  }
  QStringList refreshed() {
    std::lock_guard lock(mutex_);
    return refreshed_;
  }

  Bench bench_;
  AccountModelPtr all_, a_, b_;
  FolderPtr allInbox_, allOther_, aInbox_, bInbox_, aWork_, aToday_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  QStringList refreshed_;
};

TEST_F(LogicRefresh, OneAccountsFolderBetweenItsNotices) {
  Notices notices;
  bench_.logic->RefreshMails(aWork_);
  // RefreshMails is ignored until startedLogic is set. Draining first makes the empty list below
  // proof of that, not of a notice still queued.
  drain(*bench_.logic);
  EXPECT_TRUE(notices.get().isEmpty()) << "not started yet";

  bench_.logic->startedLogic = true;
  // The folder with code 60 is not refreshed: neither its notices nor a fetch show up in the lists
  // compared below.
  bench_.logic->RefreshMails(aToday_);
  bench_.logic->RefreshMails(aWork_);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return notices.get().size() == 2; }, std::chrono::seconds(20)));
  // Two notices have come; draining once more brings out a surplus one before the exact
  // comparison.
  drain(*bench_.logic);
  EXPECT_EQ(notices.get(), QStringList({"start A Work", "stopc A Work"}));
  EXPECT_EQ(refreshed(), QStringList({"a@example.org A Work"}));
  EXPECT_FALSE(bench_.logic->refreshing) << "a single account's refresh does not hold the flag";
}

TEST_F(LogicRefresh, OneAggregateRefreshAtATimeAndOnlyItClearsTheFlag) {
  Notices notices;
  bench_.logic->startedLogic = true;
  {
    std::lock_guard lock(mutex_);
    // Set before the refresh is asked for, so the first fetch blocks and the flag can be examined
    // while the refresh is running.
    hold_ = true;
  }
  bench_.logic->RefreshMailsCurrentFolder();  // nothing selected
  bench_.logic->RefreshMails(allInbox_);
  {
    std::unique_lock lock(mutex_);
    // The first recorded fetch proves that the refresh has reached the refresher and is held
    // there.
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !refreshed_.isEmpty(); }));
  }
  EXPECT_TRUE(bench_.logic->refreshing);
  bench_.logic->RefreshMails(allInbox_);  // refused while the first runs
  bench_.logic->RefreshMails(allOther_);  // neither kind: must leave the flag alone
  EXPECT_TRUE(bench_.logic->refreshing);
  release();
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !bench_.logic->refreshing; }, std::chrono::seconds(20)));
  drain(*bench_.logic);
  // One pair of notices covers the whole aggregate refresh, although it fetched a folder in each
  // of two accounts. The refused second call adds neither a pair nor a fetch.
  EXPECT_EQ(notices.get(), QStringList({"start All INBOX", "stopc All INBOX"}));
  EXPECT_EQ(refreshed(), QStringList({"a@example.org A INBOX", "b@example.org B INBOX"}));

  // Once it ended a new one runs.
  bench_.logic->accounts()->setSelectedObjects({all_});
  bench_.logic->RefreshMailsInbox();
  // Two fetches from the first refresh and two from this one make four; waiting for the flag as
  // well lets the refresh finish.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return refreshed().size() == 4 && !bench_.logic->refreshing; },
                                             std::chrono::seconds(20)));
}

TEST_F(LogicRefresh, TheFindCommandGoesToTheFocusedWindow) {
  std::mutex mutex;
  QList<qint64> kinds;
  auto token = NotificationCenter::defaultCenter().addObserver(QStringLiteral("webSearchShow"), nullptr, [&](const Notification& n) {
    std::lock_guard lock(mutex);
    kinds.append(*n.objectAs<qint64>());
  });
  bench_.logic->ActiveSearch();  // nothing selected
  bench_.focus->listSelection = bench_.focus->listSelectionThreaded = {LightModel::initWithAccount(a_)};
  bench_.logic->prefs()->SaveUseBodyView(false);
  bench_.logic->ActiveSearch();
  EXPECT_TRUE(bench_.logic->prefs()->PrefUseBodyView()) << "the reading pane is shown first";
  // With a source document in front, the command goes to that window: the log gets "search 7", the
  // document's id, and the notice carries 4 instead of the list's 1.
  bench_.focus->document = DocumentInfo{7, kDocumentTypeSource, nullptr, false};
  bench_.logic->ActiveSearch();
  bench_.focus->document = DocumentInfo{8, kDocumentTypeComposer, nullptr, false};
  bench_.logic->ActiveSearch();
  // A composer in front searches its own text, whatever the list has selected.
  bench_.focus->listSelection = bench_.focus->listSelectionThreaded = {};
  bench_.logic->ActiveSearch();
  drain(*bench_.logic);
  std::lock_guard lock(mutex);
  // Five calls give four notices: none without a selection, then 1 for the list, 4 for the source
  // document and 3 twice for the composer.
  EXPECT_EQ(kinds, QList<qint64>({1, 4, 3, 3}));
  EXPECT_EQ(bench_.log->lines(), QStringList({"search 7"}));
}

}  // namespace
}  // namespace skylark
