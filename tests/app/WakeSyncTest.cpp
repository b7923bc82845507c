// After a wake, synchronisation restarts 3 s later on the scheduler's clock, and the selected
// folder is refreshed after that.
#include "app/life/WakeSync.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/ManualTime.h"

namespace skylark {
namespace {

TEST(WakeSync, RefreshThreeSecondsAfterTheStoresOpened) {
  testing::ManualTime time;
  std::atomic<int> refreshed{0};
  const auto block = WakeSyncBlock({}, [&] { ++refreshed; });
  block();
  time.advance(std::chrono::milliseconds(2900));
  MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(refreshed.load(), 0);
  time.advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return refreshed.load() == 1; }, std::chrono::seconds(5)));
  EXPECT_TRUE(time.faults().isEmpty());
}

}  // namespace
}  // namespace skylark
