// Rows drawn before their records are in memory: the drawing never waits for the store's queues,
// draws what it has, and is drawn again once the rest was read; the reads of one frame go to a
// worker together, and what waits for them is bounded.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RecordedFaults.h"
#include "ui/list/ListTestSupport.h"
#include "ui/list/view/RowDetailReads.h"
#include "ui/list/view/RowTestSupport.h"

namespace skylark::listtest {
namespace {

using namespace std::chrono_literals;

void onMainQueue(const std::function<void()>& block) { ASSERT_TRUE(testing::runOnMainQueue(block)); }

// A worker that counts what it is handed, then runs it on the shared queue.
class CountingQueue final : public DispatchQueue {
 public:
  CountingQueue() : DispatchQueue(QStringLiteral("counting"), QueuePriority::Default) {}
  std::atomic<int> blocks{0};
  void async(Block block) override {
    ++blocks;
    ConcurrentQueue::global()->async(std::move(block));
  }
  void sync(const Block& block) override { block(); }
};

using RowDetailReadsTest = ListTest;

// A conversation's row drawn during a first sync, its thread's list not read yet: the row draws
// its own message at once, without waiting for the index, and once the members are read it is
// drawn again with the thread's count and its unread member's mark.
TEST_F(RowDetailReadsTest, ARowDrawnBeforeItsThreadsMembersDrawsWhatItHasThenTheWholeThread) {
  add(one, QStringLiteral("unread"), QStringLiteral("2024-05-02T10:00:00Z"), {kFolderInbox}, 7, 0);
  const LightModelPtr read = add(one, QStringLiteral("read"), QStringLiteral("2024-05-03T10:00:00Z"), {kFolderInbox}, 7);
  ASSERT_TRUE(read);
  testing::ScopedModelServices model;  // the Inbox on screen: the marks are read there
  model.app->selected = one[kFolderInbox];

  MessageRowView row{QRectF(0, 0, 380, 86)};
  auto* cell = new MessageCellView(QRectF(0, 0, 380, 86));
  row.addSubview(cell);
  row.show();
  rowtest::RecordingHost host;
  testing::RecordedFaults faults;
  onMainQueue([&] {
    // The thread's list not read yet (the store's own work may have made it meanwhile).
    one.store->threadDict().removeObjectForKey(7);
    one.store->threadDict().forgetLoneMember(7);
    cell->Layoutx(read, &host);
    EXPECT_FALSE(cell->content().isUnreadX) << "drawn from what was in memory: the message alone";
    EXPECT_EQ(cell->content().threadCountx, 1);
  });
  EXPECT_TRUE(faults.lines().isEmpty()) << faults.lines().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return cell->content().threadCountx == 2; }, 10s))
      << "drawn again once the thread's members were read";
  EXPECT_TRUE(cell->content().isUnreadX);
  EXPECT_EQ(host.detailReads().batches(), 1);
  EXPECT_TRUE(faults.lines().isEmpty()) << faults.lines().join(QLatin1Char('\n')).toStdString();
}

// A frame of rows none of which is in memory, each drawn several times: one batch for the frame,
// one ask per message, and no more waiting than the bound however many rows asked.
TEST_F(RowDetailReadsTest, TheAsksOfAFrameGoToOneWorkerBlockAndTheirNumberIsBounded) {
  auto worker = std::make_shared<CountingQueue>();
  RowDetailReads reads(worker);
  MessageRowView row{QRectF(0, 0, 380, 86)};
  auto* cell = new MessageCellView(QRectF(0, 0, 380, 86));
  row.addSubview(cell);
  const struct {
    const char* name;
    int messages, drawsEach;
    qsizetype waitingAfter;
  } cases[] = {{"a screen drawn three times", 12, 3, 12},
               {"a fast scroll over a cold folder", 5000, 1, RowDetailReads::kMaxWaiting}};
  int batches = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QList<LightModelPtr> records;
    for (int i = 0; i < c.messages; ++i) {
      LightModelPtr r = LightModel::initWithAccount(one.account);
      r->setRowid(100000 + i);  // in no store: nothing to read
      records << r;
    }
    const int before = worker->blocks;
    onMainQueue([&] {
      for (int d = 0; d < c.drawsEach; ++d)
        for (const LightModelPtr& r : std::as_const(records)) reads.ask(cell, r);
      EXPECT_EQ(reads.waiting(), c.waitingAfter);
      EXPECT_EQ(worker->blocks, before) << "nothing handed on while the frame draws";
    });
    ++batches;
    EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return reads.batches() == batches && reads.waiting() == 0; }, 10s));
    EXPECT_EQ(worker->blocks, before + 1);
  }
}

}  // namespace
}  // namespace skylark::listtest
