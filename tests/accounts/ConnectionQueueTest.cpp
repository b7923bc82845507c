// The background prefetch: the order of interest, what is passed over, suspension while another
// program is in front, and the back-off of bodies that keep failing.
#include <gtest/gtest.h>

#include <QThread>

#include <mutex>

#include "AccountTestSupport.h"
#include "accounts/ConnectionQueue.h"
#include "accounts/InternetCheck.h"
#include "platform/foundation/FakeClock.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using namespace std::chrono_literals;

class IdAccount : public AccountModel {
 public:
  IdAccount() : AccountModel(AccountKind::Imap) {}
  std::optional<PartialDetail> ExtendPartialMessageForRowid(const LightModel& m) override {
    PartialDetail d;
    if (m.rowid() > 0) d.messageid = QStringLiteral("m%1@example.org").arg(m.rowid());
    return d;
  }
};

struct FakeSource : PrefetchSource {
  bool startedLogic() const override { return started; }
  bool mainWindowVisible() const override { return true; }
  bool listReady() const override { return true; }
  bool selectedFolderIsLocal() const override { return localFolder; }
  bool showImages() const override { return images; }
  QList<LightModelPtr> keyWindowConversation() const override { return window; }
  QList<LightModelPtr> selectedMessages() const override { return selected; }
  QList<LightModelPtr> readingPaneConversation() const override { return pane; }
  QList<LightModelPtr> visibleRowMessages() const override { return visible; }
  bool accountStarted(const LightModel&) const override { return true; }
  Backend backendOf(const LightModel& m) const override { return pop.contains(m.rowid()) ? Backend::Other : Backend::Imap; }
  Error fetchBody(const LightModelPtr& m, bool asked) override {
    std::lock_guard l(mutex);
    fetched.append(m->rowid());
    (asked ? askedFor : prefetched).append(m->rowid());
    if (failing) return Error(kSkylarkErrorDomain, 1, QStringLiteral("no body"));
    m->setExcerptLoaded(1);
    return {};
  }
  bool searchIcon(const LightModelPtr& m) override {
    std::lock_guard l(mutex);
    icons.append(m->rowid());
    return true;
  }
  QList<qint64> takeFetched() {
    std::lock_guard l(mutex);
    return std::exchange(fetched, {});
  }
  std::atomic<bool> started{true};
  bool localFolder = false, images = true, failing = false;
  QList<LightModelPtr> window, selected, pane, visible;
  QSet<qint64> pop;
  std::mutex mutex;
  QList<qint64> fetched, icons;
  QList<qint64> askedFor, prefetched;  // by whether the user has the message open
};

struct Fixture {
  AccountEnv env;
  std::shared_ptr<IdAccount> account = std::make_shared<IdAccount>();
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  LightModelPtr message(qint64 rowid, bool loaded = false, qint64 thread = 0) {
    auto m = LightModel::initWithAccount(account);
    m->setRowid(rowid);
    m->setExcerptLoaded(loaded ? 1 : 0);
    m->setThreadid(thread);
    return m;
  }
};

TEST(ConnectionQueue, BodyPassOrderOfInterest) {
  Fixture f;
  f.source->started = false;  // the timers stay out of the way; passes are run by hand
  ConnectionQueue queue(f.source, f.clock);
  f.source->selected = {f.message(1, true, 7)};
  f.source->pane = {f.message(1, true, 7), f.message(2, false, 7), f.message(3, false, 7)};
  f.source->visible = {f.message(9)};
  queue.BodyLoop();
  EXPECT_EQ(f.source->takeFetched(), QList<qint64>{2});
  queue.BodyLoop();
  EXPECT_EQ(f.source->takeFetched(), QList<qint64>{3});
  queue.BodyLoop();
  EXPECT_EQ(f.source->takeFetched(), QList<qint64>{9});
  // An open message window comes first.
  f.source->window = {f.message(20)};
  queue.BodyLoop();
  EXPECT_EQ(f.source->takeFetched(), QList<qint64>{20});
  // What the user has open is asked for, ahead of the sync; a row merely on screen is prefetched.
  EXPECT_EQ(f.source->askedFor, (QList<qint64>{2, 3, 20}));
  EXPECT_EQ(f.source->prefetched, QList<qint64>{9});
}

TEST(ConnectionQueue, PassedOver) {
  Fixture f;
  f.source->started = false;
  ConnectionQueue queue(f.source, f.clock);
  auto downloading = f.message(1);
  queue.AddBodingforMessage(downloading);
  f.source->selected = {downloading, f.message(2)};
  f.source->pop = {2};
  f.source->visible = {f.message(3)};
  queue.BodyLoop();  // 1 is being downloaded, 2 is a POP message: the visible row goes
  EXPECT_EQ(f.source->takeFetched(), QList<qint64>{3});
  f.source->localFolder = true;
  f.source->window = {f.message(4)};
  queue.BodyLoop();
  EXPECT_TRUE(f.source->takeFetched().isEmpty());
  // A message without a Message-ID is never marked.
  auto noId = f.message(0);
  queue.AddBodingforMessage(noId);
  EXPECT_FALSE(queue.HasBodingforMessage(noId));
  EXPECT_TRUE(queue.HasBodingforMessage(downloading));
  queue.CleanBodingforMessage(downloading);
  EXPECT_FALSE(queue.HasBodingforMessage(downloading));
}

TEST(ConnectionQueue, FailingBodiesBackOff) {
  Fixture f;
  f.source->started = false;
  ConnectionQueue queue(f.source, f.clock);
  f.source->failing = true;
  f.source->visible = {f.message(5), f.message(6)};
  queue.BodyLoop();
  EXPECT_EQ(f.source->takeFetched(), QList<qint64>{5});
  queue.BodyLoop();  // 5 waits its 5 s: the next one is tried meanwhile
  EXPECT_EQ(f.source->takeFetched(), QList<qint64>{6});
  queue.BodyLoop();
  EXPECT_TRUE(f.source->takeFetched().isEmpty());
  f.clock->advance(5s);
  queue.BodyLoop();
  EXPECT_EQ(f.source->takeFetched(), QList<qint64>{5});
  EXPECT_EQ(ConnectionQueue::backoffAfter(1), 5s);
  EXPECT_EQ(ConnectionQueue::backoffAfter(2), 10s);
  EXPECT_EQ(ConnectionQueue::backoffAfter(20), 600s);
}

TEST(ConnectionQueue, TimersStopWhileAnotherProgramIsInFront) {
  Fixture f;
  InternetCheck::sharedInternet().setSleeping(false);
  InternetCheck::sharedInternet().setInternetyx(true);
  // Set before the queue starts: its first tick comes at once, on another thread.
  f.source->visible = {f.message(1), f.message(2), f.message(3)};
  ConnectionQueue queue(f.source, f.clock);
  // Ticks go to the shared background queue, which other work may hold up for a while.
  auto waitFetched = [&](int n) {
    return testing::waitFor([&] {
      std::lock_guard l(f.source->mutex);
      return f.source->fetched.size() >= n;
    });
  };
  ASSERT_TRUE(waitFetched(1));  // the first tick comes at once, and fetches one body
  queue.ForemostAppActivated(false);
  queue.ForemostAppActivated(false);  // twice: suspended once
  EXPECT_EQ(f.source->takeFetched(), QList<qint64>{1});
  // Five ticks fall due while suspended; each is only marked as missed, on this thread.
  f.clock->advance(5s);
  EXPECT_TRUE(f.source->takeFetched().isEmpty());
  queue.ForemostAppActivated(true);
  // The missed ticks come as one firing at resume, which fetches the next body and no more:
  // ticks that were not held back would have fetched the last one too.
  EXPECT_TRUE(waitFetched(1));
  EXPECT_EQ(f.source->takeFetched(), QList<qint64>{2});
  EXPECT_FALSE(queue.suspended());
}

TEST(ConnectionQueue, IconPassNeedsPictures) {
  Fixture f;
  f.source->started = false;
  ConnectionQueue queue(f.source, f.clock);
  f.source->selected = {f.message(1)};
  f.source->images = false;
  queue.IconLoop();
  EXPECT_TRUE(f.source->icons.isEmpty());
  f.source->images = true;
  queue.IconLoop();
  EXPECT_EQ(f.source->icons, QList<qint64>{1});
}

// A firing already on a worker when the queue goes is waited for: no pass reads the object after
// its destructor has returned.
TEST(ConnectionQueue, DestructionWaitsForAFiringUnderWay) {
  struct SlowSource : FakeSource {
    bool startedLogic() const override {
      entered.fetch_add(1);
      QThread::msleep(50);
      left.fetch_add(1);
      return false;
    }
    mutable std::atomic<int> entered{0}, left{0};
  };
  Fixture f;
  auto source = std::make_shared<SlowSource>();
  auto queue = std::make_unique<ConnectionQueue>(source, f.clock);
  ASSERT_TRUE(testing::waitFor([&] { return source->entered.load() > 0; }));  // the first firing comes at once
  queue.reset();
  EXPECT_EQ(source->left.load(), source->entered.load());
}

}  // namespace
}  // namespace skylark
