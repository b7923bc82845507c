// The preferences window's costs on the main thread, each against its anchor in the same run:
// a checkbox action through its binding against the QSaveFile commit of the same archive (what
// a setter that waited for the disk would cost), the first opening (window and four panes, first
// paint) against a bare window with one label, a pane switch, and xdg-mime runs on the main
// thread (a fake desktop helper that takes 5 s, so a run there would show).
#include <QApplication>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "BenchStats.h"
#include "core/DefaultClientHelper.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KToolbar.h"
#include "platform/ui/KWindow.h"
#include "settings/accounts/ConfigController.h"
#include "settings/prefs/LayoutView.h"
#include "settings/prefs/PreferencesWindow.h"

using namespace skylark;

namespace {

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The first paint: the window shown and its pixels made.
void paint(QWidget& w) {
  w.show();
  (void)w.grab();
  QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("SKYLARK_HOME", home.path().toUtf8());
  QApplication app(argc, argv);

  auto prefs = PreferenceModel::LoadPrefs(nullptr);
  // A desktop whose xdg-mime takes five seconds: a run on the main thread would cost that.
  prefs->setDefaultClientHelper(std::make_shared<DefaultClientHelper>([](const QString&, const QStringList&) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return CommandResult{true, 0, QByteArray("other.desktop\n")};
  }));
  const int mainRunsBefore = DefaultClientHelper::mainThreadRuns();
  PrefsPorts ports;
  ports.prefs = prefs;
  ports.usage = [](const QString&) {};

  // Anchor: the QSaveFile commit of the store's archive, as a waiting setter would do it.
  std::vector<double> commits;
  const QByteArray bytes = KeyedArchive::archive(ArchiveValue(prefs->copy()));
  for (int i = 0; i < 50; ++i) {
    QElapsedTimer t;
    t.start();
    QSaveFile f(home.filePath(QStringLiteral("anchor")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || f.write(bytes) != bytes.size() || !f.commit()) return 1;
    commits.push_back(msSince(t));
  }
  std::printf("qsavefile_commit_ms: %.3f\n", bench::median(commits));

  // Anchor: a bare window with one label, first paint.
  {
    QElapsedTimer t;
    t.start();
    KWindow bare;
    auto* label = new KLabel(QRectF(20, 20, 200, 20));
    label->setStringValue(QStringLiteral("Preferences"));
    bare.setContentView(label);
    bare.resize(600, 480);
    paint(bare);
    std::printf("bare_window_ms: %.2f\n", msSince(t));
  }
  // The window with its toolbar and four panes, built and painted.
  auto model = std::make_shared<PreferencesWindowModel>();
  QElapsedTimer open;
  open.start();
  PreferencesWindow window(model, std::make_shared<ConfigController>(), ports);
  paint(window);
  std::printf("first_open_ms: %.2f\n", msSince(open));

  // Pane switches, the animation off: the main thread's own work.
  window.setAnimated(false);
  std::vector<double> switches;
  const QStringList order{"General", "Layout", "Notification", "Interaction", "Accounts", "Layout", "General"};
  for (int round = 0; round < 10; ++round) {
    for (const QString& id : order) {
      QElapsedTimer t;
      t.start();
      window.toolbar()->clickItem(id);
      QCoreApplication::processEvents();
      switches.push_back(msSince(t));
    }
  }
  std::printf("pane_switch_main_ms: %.3f\n", *std::max_element(switches.begin(), switches.end()));

  // A thousand checkbox actions through their bindings: setter, change notice, usage event.
  window.toolbar()->clickItem(QStringLiteral("Layout"));
  auto* layout = dynamic_cast<LayoutView*>(window.currentPane());
  KCheckBox* box = layout ? layout->checkBoxTitled(QStringLiteral("Show Messages Count")) : nullptr;
  if (!box) return 1;
  std::vector<double> actions;
  for (int i = 0; i < 1000; ++i) {
    QElapsedTimer t;
    t.start();
    box->performClick();
    actions.push_back(double(t.nsecsElapsed()) / 1e3);
  }
  std::printf("setter_main_us: %.2f\n", bench::median(actions));
  std::printf("setter_main_max_us: %.2f\n", *std::max_element(actions.begin(), actions.end()));
  (void)prefs->flushSaves();
  std::printf("xdg_mime_runs_on_main_thread: %d\n", DefaultClientHelper::mainThreadRuns() - mainRunsBefore);
  // The fake's answer is not waited for: the program would not wait either.
  std::fflush(stdout);
  std::_Exit(0);
}
