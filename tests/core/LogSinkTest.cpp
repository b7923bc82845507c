// The choice of sink as the process ends: the shared pool's workers are never stopped, so a line
// written by one while the static destructors run must still find a sink.
#include "core/LogSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace skylark {
namespace {

std::atomic<bool> writing{false}, sinkGone{false};

// Says so, with its own exit status, when it is written to after it went.
class WatchfulSink final : public LogSink {
 public:
  ~WatchfulSink() override { sinkGone = true; }
  void write(LogPriority, const QString&) override {
    if (sinkGone) std::_Exit(3);
  }
};

TEST(LogSinkDeathTest, AWorkerWritingWhileTheProcessExitsLeavesItCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        (void)setLogSink(std::make_shared<WatchfulSink>());  // the sink it replaces is nobody's now
        for (int i = 0; i < 4; ++i)
          std::thread([] {
            for (;;) {
              SystemLog(QStringLiteral("DEBUG"), QStringLiteral("still working"));
              writing = true;
            }
          }).detach();
        while (!writing) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace skylark
