// The main thread's share of two entry points: a forwarded launch's "mailto:" link, from the
// arguments reaching the running program through the routing of a launch (argument sorting, the
// link commands, the composer request) until the composer document is asked of the window
// service (there is no composer window to show yet), and the wake from sleep until the main
// thread is free again (the stores open and synchronisation restarts on queues). Best and median
// of N rounds, in milliseconds; the anchor of the first is an empty main-queue round trip. The
// forwarding itself, between the two processes, is bench_app_forward's.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <vector>

#include "BenchStats.h"
#include "accounts/InternetCheck.h"
#include "accounts/SleepWatcher.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/EntryPoints.h"
#include "platform/foundation/MainQueue.h"

using namespace skylark;

namespace {

constexpr int kRounds = 200;

using skylark::bench::best;
using skylark::bench::median;

class CountingWindows : public WindowService {
 public:
  std::atomic<int> opened{0};
  void InitializeViews() override {}
  void showMainWindow() override {}
  void hideMainWindow() override {}
  void raiseMainWindow() override {}
  bool applicationHidden() const override { return false; }
  Error openDocument(const QString&, const DocumentPayload&, quint64*) override {
    ++opened;
    return {};
  }
  QList<DocumentInfo> documents() const override { return {}; }
  void raiseDocument(quint64) override {}
  void closeDocument(quint64) override {}
  void searchDocument(quint64) override {}
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  auto windows = std::make_shared<CountingWindows>();
  ComposerCommands::Hooks hooks;
  hooks.windows = windows;
  ComposerCommands composer(hooks);
  EntryPoints::Hooks entryHooks;
  entryHooks.links.mailto = [&](const QString& url) { composer.NewWindowMessageForMailto(url); };
  EntryPoints entry(entryHooks);
  entry.accountsLoaded();

  const QString url = QStringLiteral(
      "mailto:ann@example.org,bob@example.org?cc=carl@example.org&subject=Meeting%20notes&body=Hello%2C%0A"
      "the%20notes%20are%20at%20https%3A%2F%2Fexample.org%2Fnotes%20%3Cb%3E%0Abye");
  std::vector<double> mailto, anchor, wake;
  for (int i = 0; i < kRounds; ++i) {
    const int before = windows->opened.load();
    QElapsedTimer t;
    t.start();
    // The URL arrives the way a forwarded launch delivers it: its arguments, in a main-queue block.
    MainQueue::shared()->async([&] { entry.openArguments({url}, QStringLiteral("/")); });
    MainQueue::shared()->pumpUntil([&] { return windows->opened.load() > before; }, std::chrono::seconds(5));
    mailto.push_back(t.nsecsElapsed() / 1e6);

    std::atomic<bool> ran{false};
    t.restart();
    MainQueue::shared()->async([&] { ran = true; });
    MainQueue::shared()->pumpUntil([&] { return ran.load(); }, std::chrono::seconds(5));
    anchor.push_back(t.nsecsElapsed() / 1e6);
  }

  // No logind here: the lock request fails at once, as a missing service would.
  SleepWatcher watcher({}, QStringLiteral("unix:path=/nonexistent-skylark-bench"));
  for (int i = 0; i < 50; ++i) {
    watcher.willSleep();
    watcher.flush();
    QElapsedTimer t;
    t.start();
    watcher.didWake();
    wake.push_back(t.nsecsElapsed() / 1e6);
    watcher.flush();
    QCoreApplication::processEvents();
  }
  InternetCheck::sharedInternet().setSleeping(false);

  std::printf("mailto_to_composer_request_ms: %.3f\n", best(mailto));
  std::printf("mailto_to_composer_request_median_ms: %.3f\n", median(mailto));
  std::printf("mailto_anchor_main_queue_roundtrip_ms: %.3f\n", best(anchor));
  std::printf("wake_main_thread_ms: %.3f\n", best(wake));
  std::printf("wake_main_thread_median_ms: %.3f\n", median(wake));
  return 0;
}
