// Start-up to the first frame and the cost of one divider-drag step.
//
// first_frame_ms: from main() to the first completed paint of the root view with its empty panes,
// the window bar above them and the menu bar inside the window, offscreen, with an empty data
// folder (no accounts). Anchor: main() to the first paint of a bare widget of the same size, in a
// process of this program started after it (anchor_bare_window_ms).
// split_drag_us: one drag step of the list divider re-laying out the split and the window,
// thread CPU time, median of 15 rounds of 200 steps. Anchor: the same three panes moved by
// setGeometry directly (anchor_set_geometry_us). split_drag_step_and_event_loop_us adds the turn of
// the event loop after each step (the web view's resize and the repaint), for information.
// pref_toggle_main_us: one view toggle on the main thread (a preference setter, its save
// included), wall time, median of 201 on the program's own preferences. Anchor: the same toggle
// with the save waited for, as before saves left the main thread (anchor_pref_toggle_waiting_save_us).
// demo_first_rows_ms: from main() to the first paint of a message row, the program launched as
// main launches it (the delegate's launch, offscreen) on a demo data folder an earlier run filled,
// SKYLARK_BENCH_DEMO_HOME, with the demo servers running (SKYLARK_DEMO_SERVERS, as scripts/run
// --demo gives it); warm: one launch first, then the median of three, each a process of its own.
// demo_quit_to_exit_ms: from the quit request after the rows (as the menu's Quit gives it) to the
// end of that process, the slowest of the three; demo_exit_status: the worst of their statuses.
// Without SKYLARK_BENCH_DEMO_HOME these three are not measured.
// startup_with_50_disabled_ms: main() to the first frame, as first_frame_ms, with 50 plug-ins in
// the data folder's Plugins folder, none enabled; each start a process of its own, median of
// eleven after a warm-up, alternating with the same start without plug-ins
// (startup_without_plugins_ms, its anchor). Measured where the build has the tests' sample.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "app/AppComposition.h"
#include "app/life/AppDelegate.h"
#include "app/window/AppLogic.h"
#include "core/PreferenceModel.h"
#include "app/window/AppMenus.h"
#include "app/window/MainWindow.h"
#include "platform/web/MailWebProfile.h"
#include "ui/list/view/MessageCellView.h"
#include "ui/main/MainView.h"
#include "ui/main/TolmSplit.h"

using namespace skylark;

namespace {

using Wall = std::chrono::steady_clock;

double threadCpuUs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class PaintProbe : public QWidget {
 public:
  bool painted = false;

 protected:
  void paintEvent(QPaintEvent*) override { painted = true; }
};

template <class Done>
void pumpUntil(Done done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Notes the first paint of a message cell anywhere in the program.
class RowPaintProbe : public QObject {
 public:
  bool painted = false;
  Wall::time_point at;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (!painted && event->type() == QEvent::Paint && dynamic_cast<MessageCellView*>(object)) {
      painted = true;
      at = Wall::now();
    }
    return false;
  }
};

std::int64_t steadyNs(Wall::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

constexpr int kRounds = 15;
constexpr int kSteps = 200;

}  // namespace

// The anchor: main() to the first paint of a bare window of the same size.
int bareWindow(int argc, char** argv, Wall::time_point start) {
  QApplication app(argc, argv);
  PaintProbe bare;
  bare.resize(1100, 700);
  bare.show();
  pumpUntil([&] { return bare.painted; });
  printf("%.1f\n", std::chrono::duration<double, std::milli>(Wall::now() - start).count());
  return bare.painted ? 0 : 1;
}

// One launch on the demo data folder: prints the milliseconds to the first row, then the moment
// the quit is asked for; exits with the program's own status.
int demoRows(int argc, char** argv, Wall::time_point start) {
  QCoreApplication::setOrganizationName(QStringLiteral("Skylark"));
  QCoreApplication::setApplicationName(QStringLiteral("Skylark"));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  MailWebProfile::prepareProcess();
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  RowPaintProbe probe;
  app.installEventFilter(&probe);
  AppDelegate delegate(QStringList{});
  int code = 0;
  if (!delegate.launch(&code)) return code ? code : 1;
  pumpUntil([&] { return probe.painted; });
  if (!probe.painted) {
    fprintf(stderr, "no message row was painted\n");
    return 1;
  }
  printf("rows %.1f\n", std::chrono::duration<double, std::milli>(probe.at - start).count());
  QTimer::singleShot(0, &delegate, [&delegate] {
    printf("quit %lld\n", static_cast<long long>(steadyNs(Wall::now())));
    fflush(stdout);
    delegate.requestQuit();
  });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
  code = app.exec();
  delegate.applicationWillTerminate();
  return code;
}

// The program as the launch builds it, up to the first frame of its window, offscreen.
struct Started {
  std::unique_ptr<AppComposition> composition = std::make_unique<AppComposition>();
  std::shared_ptr<AppLogic> logic;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<AppMenus> menus;
  double firstFrameMs = -1;  // from `start`; -1 when the root view never painted
};

std::unique_ptr<Started> startToFirstFrame(Wall::time_point start) {
  auto s = std::make_unique<Started>();
  s->logic = s->composition->buildController();
  if (!s->logic) return s;
  bool first = false;
  Wall::time_point firstAt;
  s->window = std::make_unique<MainWindow>(s->logic);
  // The menu bar inside the window, as the launch's main-menu step installs it.
  s->menus = std::make_unique<AppMenus>(s->logic, s->window.get(), AppMenus::Hooks{[] {}, [] {}});
  s->menus->installBar(s->window.get());
  // Timed when the frame is done, before the reading pane's web view is made after it.
  QObject::connect(s->window.get(), &MainWindow::firstFrame, [&] {
    first = true;
    firstAt = Wall::now();
  });
  s->window->show();
  pumpUntil([&] { return first; });
  if (first) s->firstFrameMs = std::chrono::duration<double, std::milli>(firstAt - start).count();
  return s;
}

// One start to the first frame over the data folder SKYLARK_HOME names; prints "frame MS".
int firstFrameOnly(int argc, char** argv, Wall::time_point start) {
  QCoreApplication::setOrganizationName(QStringLiteral("Skylark"));
  QCoreApplication::setApplicationName(QStringLiteral("Skylark"));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  auto started = startToFirstFrame(start);
  if (started->firstFrameMs < 0) return 1;
  printf("frame %.3f\n", started->firstFrameMs);
  fflush(stdout);
  started->window.reset();
  return 0;
}

// The start with 50 disabled plug-ins against the same start without any, alternating.
void pluginFigures() {
#ifdef SKYLARK_TEST_PLUGIN_SAMPLE
  QTemporaryDir bare, with;
  const QString plugins = QDir(with.path()).filePath(QStringLiteral("Plugins"));
  QDir().mkpath(plugins);
  QFile::setPermissions(plugins, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  for (int i = 0; i < 50; ++i) {
    const QString to = QDir(plugins).filePath(QStringLiteral("p%1/p%1.so").arg(i, 2, 10, QLatin1Char('0')));
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::setPermissions(QFileInfo(to).absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::copy(QStringLiteral(SKYLARK_TEST_PLUGIN_SAMPLE), to);
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  auto once = [](const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SKYLARK_HOME"), home);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-frame")});
    if (!child.waitForFinished(120000)) {
      child.kill();
      child.waitForFinished();
      return -1.0;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
      if (line.startsWith("frame ")) return line.mid(6).toDouble();
    return -1.0;
  };
  std::vector<double> without, withPlugins;
  (void)once(bare.path());
  (void)once(with.path());
  for (int run = 0; run < 11; ++run) {
    if (const double ms = once(bare.path()); ms >= 0) without.push_back(ms);
    if (const double ms = once(with.path()); ms >= 0) withPlugins.push_back(ms);
  }
  const double a = without.empty() ? -1.0 : median(without);
  const double b = withPlugins.empty() ? -1.0 : median(withPlugins);
  printf("startup_without_plugins_ms: %.1f\n", a);
  printf("startup_with_50_disabled_ms: %.1f\n", b);
  printf("startup_plugins_ratio: %.3f\n", a > 0 && b > 0 ? b / a : -1.0);
#else
  fprintf(stderr, "startup_with_50_disabled_ms: not measured (the build has no test plug-ins)\n");
#endif
}

// The demo figures, from launches of this program in --demo-rows.
void demoFigures() {
  const QString home = qEnvironmentVariable("SKYLARK_BENCH_DEMO_HOME");
  if (home.isEmpty()) {
    fprintf(stderr, "demo_first_rows_ms: not measured (SKYLARK_BENCH_DEMO_HOME names no demo data folder)\n");
    return;
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SKYLARK_HOME"), home);
  std::vector<double> rows, quits;
  int worst = 0;
  for (int run = 0; run < 4; ++run) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--demo-rows")});
    if (!child.waitForFinished(120000)) {
      child.kill();
      child.waitForFinished();
      worst = std::max(worst, 124);
      continue;
    }
    const auto ended = Wall::now();
    const int status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 128;
    double rowsMs = -1;
    std::int64_t quitNs = 0;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
      if (line.startsWith("rows ")) rowsMs = line.mid(5).toDouble();
      if (line.startsWith("quit ")) quitNs = line.mid(5).toLongLong();
    }
    if (run == 0) continue;  // the warm-up launch
    worst = std::max(worst, status);
    if (rowsMs >= 0) rows.push_back(rowsMs);
    if (quitNs) quits.push_back(double(steadyNs(ended) - quitNs) / 1e6);
  }
  printf("demo_first_rows_ms: %.1f\n", rows.empty() ? -1.0 : median(rows));
  printf("demo_quit_to_exit_ms: %.1f\n", quits.empty() ? -1.0 : *std::max_element(quits.begin(), quits.end()));
  printf("demo_exit_status: %d\n", worst);
}

int main(int argc, char** argv) {
  const auto start = Wall::now();
  if (argc > 1 && std::strcmp(argv[1], "--demo-rows") == 0) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return demoRows(argc, argv, start);
  }
  if (argc > 1 && std::strcmp(argv[1], "--first-frame") == 0) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return firstFrameOnly(argc, argv, start);
  }
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return bareWindow(argc, argv, start);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The reading pane's web engine cannot start its sandbox as root.
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QTemporaryDir home;
  qputenv("SKYLARK_HOME", home.path().toUtf8());

  QCoreApplication::setOrganizationName(QStringLiteral("Skylark"));
  QCoreApplication::setApplicationName(QStringLiteral("Skylark"));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  auto started = startToFirstFrame(start);
  if (!started->logic) return 1;
  const double firstFrameMs = started->firstFrameMs;
  if (firstFrameMs < 0) {
    fprintf(stderr, "the root view never painted\n");
    return 1;
  }
  auto& window = started->window;
  const auto& logic = started->logic;

  // The anchor runs as a process of its own, so it pays the same start-up of the toolkit.
  QProcess anchor;
  anchor.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")});
  anchor.waitForFinished(60000);
  const double anchorMs = QString::fromLatin1(anchor.readAllStandardOutput()).trimmed().toDouble();

  TolmSplit& split = *window->mainView()->splitX();
  const double listX = split.viewForKey(kMessageViewKey)->frame().x();
  std::vector<double> drag, direct;
  for (int round = 0; round < kRounds; ++round) {
    const double t0 = threadCpuUs();
    for (int i = 0; i < kSteps; ++i) split.moveDivider(1, listX + 300 + (i % 20));
    drag.push_back((threadCpuUs() - t0) / kSteps);
  }
  // The same steps each followed by a turn of the event loop, where the reading pane's web view
  // takes its new size (a new frame buffer each time) and the window repaints.
  std::vector<double> frames;
  for (int round = 0; round < 5; ++round) {
    const double t0 = threadCpuUs();
    for (int i = 0; i < 40; ++i) {
      split.moveDivider(1, listX + 300 + (i % 20));
      QCoreApplication::processEvents();
    }
    frames.push_back((threadCpuUs() - t0) / 40);
  }
  QWidget plain;
  plain.resize(window->size());
  auto* a = new QWidget(&plain);
  auto* b = new QWidget(&plain);
  auto* c = new QWidget(&plain);
  plain.show();
  for (int round = 0; round < kRounds; ++round) {
    const double t0 = threadCpuUs();
    for (int i = 0; i < kSteps; ++i) {
      const int w = 300 + (i % 20);
      a->setGeometry(0, 0, 210, 500);
      b->setGeometry(211, 0, w, 500);
      c->setGeometry(212 + w, 0, 700 - w, 500);
    }
    direct.push_back((threadCpuUs() - t0) / kSteps);
  }

  // A view toggle as the View menu makes it, on the main thread, its save included: the program's
  // own preferences (their queue writes the archive).
  std::vector<double> toggles, waited;
  if (const auto prefs = logic->prefs()) {
    for (int i = 0; i < 201; ++i) {
      const Wall::time_point t0 = Wall::now();
      prefs->SavePrefUseExtendedRecipients(i % 2 == 0);
      toggles.push_back(std::chrono::duration<double, std::micro>(Wall::now() - t0).count());
    }
    (void)prefs->flushSaves();  // the archive written before the program goes; a failure is logged
    // Anchor: the same toggle saved by waiting for the write, as every setter did before.
    for (int i = 0; i < 51; ++i) {
      const Wall::time_point t0 = Wall::now();
      prefs->setValue(PrefKey::extendedRecipients, i % 2 == 0);
      (void)prefs->SavePrefs();  // a failure is logged by the save
      waited.push_back(std::chrono::duration<double, std::micro>(Wall::now() - t0).count());
    }
  }

  printf("first_frame_ms: %.1f\n", firstFrameMs);
  printf("pref_toggle_main_us: %.1f\n", toggles.empty() ? -1.0 : median(toggles));
  printf("anchor_pref_toggle_waiting_save_us: %.1f\n", waited.empty() ? -1.0 : median(waited));
  printf("anchor_bare_window_ms: %.1f\n", anchorMs);
  printf("split_drag_us: %.1f\n", median(drag));
  printf("anchor_set_geometry_us: %.1f\n", median(direct));
  printf("split_drag_step_and_event_loop_us: %.1f\n", median(frames));
  fflush(stdout);
  window.reset();
  pluginFigures();
  demoFigures();
  return 0;
}
