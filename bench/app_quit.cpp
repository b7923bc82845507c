// Quitting with nothing pending: from the quit request (as the menu's Quit gives it) until the
// event loop has returned and the delegate and its window are gone: the quit checks, the
// controller's termination, the split positions and the clean-exit marker. Anchor: the same
// event loop ended by a bare quit(). Wall time, best of N (the median too, as the machine is
// shared), each round on a fresh data folder.
#include "BenchStats.h"
#include "app/life/AppDelegate.h"
#include "core/Logic.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 15;

using skylark::bench::best;
using skylark::bench::median;

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  std::vector<double> quit, anchor;
  for (int i = 0; i < kRounds; ++i) {
    QTemporaryDir home;
    qputenv("SKYLARK_HOME", home.path().toUtf8());
    QElapsedTimer timer;
    {
      auto delegate = std::make_unique<skylark::AppDelegate>(QStringList{});
      if (!delegate->perform(skylark::LaunchStep::InitializeLogic).ok()) {
        std::fprintf(stderr, "the controller could not be made\n");
        return 1;
      }
      QTimer::singleShot(0, [&] {
        timer.start();
        delegate->requestQuit();
      });
      app.exec();
      delegate.reset();
    }
    quit.push_back(timer.nsecsElapsed() / 1e6);

    QTimer::singleShot(0, [&] {
      timer.start();
      QCoreApplication::quit();
    });
    app.exec();
    anchor.push_back(timer.nsecsElapsed() / 1e6);
  }
  std::printf("quit_idle_ms: %.2f\n", best(quit));
  std::printf("quit_idle_median_ms: %.2f\n", median(quit));
  std::printf("quit_anchor_loop_exit_ms: %.3f\n", best(anchor));
  return 0;
}
