// The spinning indicator: start and stop, the turn by time, and stops from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/ui/RecordingCanvas.h"
#include "ui/appearance/AppearanceTestSupport.h"
#include "ui/appearance/QuillProgressIndicator.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;

// Moves the spinner by a hand-driven clock, then by real threads. The first test reads the angle
// as a function of elapsed time. The second shows that calls from another thread take effect when
// the main thread processes events.
TEST(QuillProgressIndicator, TurnsByTheSameStepEveryRepetition) {
  EXPECT_NEAR(QuillProgressIndicator::degreesPerTurn(), -102.325, 0.001);
  testing::ManualTime time;
  QWidget parent;
  QuillProgressIndicator& spinner = *new QuillProgressIndicator(QRectF(0, 0, 16, 16), &parent);
  EXPECT_FALSE(spinner.img().isNull());  // the named image "refresh"
  EXPECT_FALSE(spinner.isHidden());
  EXPECT_FALSE(spinner.isRunning());
  // The second start must not stack another animation, or the view would turn by twice the step.
  spinner.start();
  spinner.start();
  EXPECT_TRUE(spinner.isRunning());
  EXPECT_EQ(spinner.animationCount(), 1);
  // One repetition lasts 600 ms, so 300 ms gives half of -102.325, and 1200 ms in total gives
  // twice it without a reset.
  time.advance(300ms);
  EXPECT_NEAR(spinner.rotation(), -51.1627, 0.001);
  time.advance(900ms);  // two repetitions: cumulative
  EXPECT_NEAR(spinner.rotation(), -204.651, 0.001);
  RecordingCanvas c;
  spinner.drawInto(c, spinner.bounds());
  EXPECT_TRUE(c.log().contains(QStringLiteral("name=refresh"))) << qPrintable(c.log());
  spinner.stop(false);
  EXPECT_FALSE(spinner.isRunning());
  EXPECT_FALSE(spinner.isHidden());
  EXPECT_EQ(spinner.animationCount(), 0);
  spinner.start();
  spinner.stop();
  EXPECT_TRUE(spinner.isHidden());
}

TEST(QuillProgressIndicator, StartFromAnotherThreadBeginsShortlyAfterAndStopWaits) {
  QWidget parent;
  QuillProgressIndicator& spinner = *new QuillProgressIndicator(QRectF(0, 0, 16, 16), &parent);
  std::thread starter([&] { spinner.start(); });
  starter.join();
  EXPECT_FALSE(spinner.isRunning());  // queued for the main thread
  QCoreApplication::processEvents();
  EXPECT_TRUE(spinner.isRunning());
  std::atomic<bool> stopped{false};
  // stop() waits for the main thread, so the main thread has to keep processing events until the
  // flag is set. Joining first would deadlock.
  std::thread stopper([&] {
    spinner.stop();
    stopped = true;
  });
  while (!stopped) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  stopper.join();
  EXPECT_FALSE(spinner.isRunning());
  EXPECT_TRUE(spinner.isHidden());
}

}  // namespace
}  // namespace skylark
