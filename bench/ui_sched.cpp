// The widget kit's timing machinery: 10,000 delayed blocks scheduled and fired on the main thread
// against the same blocks posted straight to the main queue, and the animator's time per frame with
// 50 views animating at once against the same 50 frame changes made directly.
#include "platform/foundation/FakeClock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KScheduler.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace skylark;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr int kBlocks = 10000;

// Delays spread over the first millisecond, as a burst of hover, filter and press timers.
double scheduleAndFire() {
  int fired = 0;
  auto main = KScheduler::mainQueue();
  const auto start = Clock::now();
  for (int i = 0; i < kBlocks; ++i)
    KScheduler::shared().after(std::chrono::microseconds(i % 1000), main, [&fired] { ++fired; });
  MainQueue::shared()->pumpUntil([&] { return fired == kBlocks; }, 10s);
  return ms(Clock::now() - start);
}

double postDirectly() {
  int fired = 0;
  auto main = MainQueue::shared();
  const auto start = Clock::now();
  for (int i = 0; i < kBlocks; ++i) main->async([&fired] { ++fired; });
  main->pumpUntil([&] { return fired == kBlocks; }, 10s);
  return ms(Clock::now() - start);
}

constexpr int kViews = 50;

struct Frames {
  double animatorUs;
  double directUs;
};

Frames frameCost() {
  auto manual = KScheduler::shared().useManualClock();
  QWidget window;
  window.resize(1200, 800);
  std::vector<QWidget*> views;
  for (int i = 0; i < kViews; ++i) {
    auto* v = new QWidget(&window);
    v->setGeometry(0, i * 16, 300, 16);
    views.push_back(v);
  }
  window.show();
  QCoreApplication::processEvents();

  KAnimator animator;
  animator.runAnimationGroup([&](KAnimationContext& ctx) {
    ctx.setDuration(600);  // long enough never to end during the measurement
    ctx.setTiming(KTiming::cubic(0.17, 0.6, 0.18, 1.0));
    for (int i = 0; i < kViews; ++i) animator.animator(views[i]).setFrame(QRectF(600, i * 16, 300, 16));
  });
  std::vector<double> animated, direct;
  for (int frame = 0; frame < 400; ++frame) {
    manual->advance(16ms);
    const auto t0 = Clock::now();
    animator.tick();
    const auto t1 = Clock::now();
    for (int i = 0; i < kViews; ++i) views[i]->setGeometry(frame % 2 ? 10 : 11, i * 16, 300, 16);
    const auto t2 = Clock::now();
    animated.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    direct.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    if (frame % 20 == 0) QCoreApplication::processEvents();  // let the window paint now and then
  }
  KScheduler::shared().useSystemClock();
  return {median(animated), median(direct)};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  scheduleAndFire();  // warm-up
  postDirectly();
  std::vector<double> sched, posted;
  for (int pass = 0; pass < 9; ++pass) {
    sched.push_back(scheduleAndFire());
    posted.push_back(postDirectly());
  }
  const Frames frames = frameCost();
  std::printf("sched_10k_ms: %.3f\n", median(sched));
  std::printf("sched_10k_anchor_post_ms: %.3f\n", median(posted));
  std::printf("anim_frame_us: %.1f\n", frames.animatorUs);
  std::printf("anim_frame_anchor_direct_us: %.1f\n", frames.directUs);
  return 0;
}
