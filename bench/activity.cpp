// The activity window: one account's snapshot of 10 connections applied on the main thread, and
// its redraw beside it; the posts to the main thread while 50 accounts tick with the window
// closed (30 ticks, the 60 s of a closed window); and the main thread's share of 2 s while 50
// accounts tick with the window open, against the same rounds with it closed. Main thread CPU
// time; best of 20.
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "logs/ActivityController.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KTrackingArea.h"
#include "ui/logs/ActivityWindow.h"

using namespace skylark;

namespace {

std::vector<ActivityRow> snapshot(int account, int tick, int connections) {
  std::vector<ActivityRow> rows;
  for (int i = 0; i < connections; ++i) {
    ActivityRow r;
    r.account = QStringLiteral("user%1@example.com").arg(account);
    r.address = r.account;
    r.idx = i < connections - 2 ? i : (i == connections - 2 ? 100 : 200);
    r.timeout = r.idx == 100 ? 120 : 60;
    r.working = (i + tick) % 3 == 0;
    r.sleep = r.working ? 0 : 2 * (tick % 5);
    r.folder = i % 2 ? QStringLiteral("INBOX") : QStringLiteral("Archive");
    r.operation = r.working ? QStringLiteral("FETCH_FOLDER") : QString();
    rows.push_back(std::move(r));
  }
  return rows;
}

// A pool's tick as SLQueue makes it: no snapshot while no one listens.
void tickAll(ActivityController& c, int accounts, int tick) {
  for (int a = 0; a < accounts; ++a) {
    const QString key = QStringLiteral("user%1@example.com").arg(a);
    if (c.listening()) c.update(key, snapshot(a, tick, 5));
  }
}

double drain() {
  const double start = bench::threadCpuSeconds();
  MainQueue::shared()->pump();
  QApplication::processEvents();
  return (bench::threadCpuSeconds() - start) * 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  KFont::registerFaces();
  KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });

  {
    const auto controller = ActivityController::create();
    ActivityWindow window(controller);
    window.resize(760, 900);
    window.show();
    QApplication::processEvents();
    // The apply (the posted block: the rows taken and the table told) and the redraw that
    // follows it in the event loop, each its own turn of the main thread.
    double best = 1e30, bestDraw = 1e30, bestBoth = 1e30;
    for (int tick = 0; tick < 20; ++tick) {
      controller->update(QStringLiteral("user0@example.com"), snapshot(0, tick, 10));
      const double start = bench::threadCpuSeconds();
      MainQueue::shared()->pump();
      const double applied = bench::threadCpuSeconds();
      QApplication::processEvents();
      const double drawn = bench::threadCpuSeconds();
      best = std::min(best, (applied - start) * 1e6);
      bestDraw = std::min(bestDraw, (drawn - applied) * 1e6);
      bestBoth = std::min(bestBoth, (drawn - start) * 1e6);
    }
    std::printf("apply_main_us: %.1f\n", best);
    std::printf("apply_redraw_us: %.1f\n", bestDraw);
    std::printf("apply_and_redraw_us: %.1f\n", bestBoth);
  }
  {
    const auto controller = ActivityController::create();
    {
      ActivityWindow window(controller);
      window.show();
      QApplication::processEvents();
      tickAll(*controller, 50, 0);
      drain();
    }
    const qint64 before = controller->posts();
    for (int tick = 1; tick <= 30; ++tick) {
      tickAll(*controller, 50, tick);
      // What a pool that ignored listening() would send is kept, not posted.
      controller->update(QStringLiteral("user1@example.com"), snapshot(1, tick, 5));
      drain();
    }
    std::printf("hidden_posts: %lld\n", (long long)(controller->posts() - before));
  }
  {
    const auto controller = ActivityController::create();
    double open = 0, closed = 0;
    {
      ActivityWindow window(controller);
      window.resize(760, 900);
      window.show();
      QApplication::processEvents();
      for (int tick = 0; tick < 30; ++tick) {
        tickAll(*controller, 50, tick);
        open += drain();
      }
    }
    for (int tick = 0; tick < 30; ++tick) {
      tickAll(*controller, 50, tick);
      closed += drain();
    }
    // Each round stands for one 2-s tick of every pool.
    std::printf("main_busy_pct: %.3f\n", open / 30 / 2e9 * 100);
    std::printf("anchor_idle_pct: %.3f\n", closed / 30 / 2e9 * 100);
  }
  return 0;
}
