// The plug-ins' costs against their anchors in the same run: discovery of 50 plug-ins (metadata
// only, none loaded) against reading the same 50 files whole; a host's start to its first answer
// against starting /bin/true; and the plug-ins window over the 50 to its first frame. Wall-clock
// times (the host is another process); best of 7.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QPluginLoader>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "plugins/PluginDiscovery.h"
#include "plugins/PluginMetadata.h"
#include "BenchPump.h"
#include "plugins/SLPluginManager.h"
#include "ui/plugins/PluginsWindow.h"

using namespace skylark;
using skylark::bench::pumpUntil;

namespace {

double bestMs(int runs, const std::function<void()>& fn) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    fn();
    best = std::min(best, double(t.nsecsElapsed()) / 1e6);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef SKYLARK_TEST_PLUGIN_SAMPLE
  std::fprintf(stderr, "bench_plugins needs the tests' sample plug-in (configure with tests)\n");
  return 1;
#else
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("Plugins"));
  QDir().mkpath(folder);
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // 50 copies of the sample: one listed, 49 duplicates of its id, each file still read whole.
  QStringList files;
  for (int i = 0; i < 50; ++i) {
    const QString to = QDir(folder).filePath(QStringLiteral("p%1/p%1.so").arg(i, 2, 10, QLatin1Char('0')));
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::copy(QStringLiteral(SKYLARK_TEST_PLUGIN_SAMPLE), to);
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    files << to;
  }
  qint64 sink = 0;
  const double anchorRead = bestMs(7, [&] {
    for (const QString& f : files) {
      QFile file(f);
      if (file.open(QIODevice::ReadOnly)) sink += file.readAll().size();
    }
  });
  // What Qt's metadata read alone costs over the same files: the floor discovery stands on.
  const double metadataOnly = bestMs(7, [&] {
    for (const QString& f : files) sink += QPluginLoader(f).metaData().size();
  });
  // The same metadata read from each file's note, as discovery reads it.
  const double noteOnly = bestMs(7, [&] {
    for (const QString& f : files) sink += PluginMetadata::read(f).data.size();
  });
  qsizetype found = 0;
  const double discover = bestMs(7, [&] { found = PluginDiscovery::discover(folder).size(); });

  const double anchorSpawn = bestMs(7, [] {
    QProcess p;
    p.start(QStringLiteral("/bin/true"), {});
    p.waitForFinished();
  });
  const QString approvals = dir.filePath(QStringLiteral("General/Plugins.json"));
  // The first answer of an enabled plug-in as the program meets it: the manager made at start
  // with the plug-in enabled has a host waiting by the time a message is read; beside it the
  // same call with every host started at its first call.
  auto firstAnswerMs = [&](bool ahead) {
    double best = 1e30;
    for (int run = 0; run < 7; ++run) {
      SLPluginManager manager({folder, approvals, dir.filePath(QStringLiteral("PluginsData")),
                               QStringLiteral(SKYLARK_TEST_PLUGIN_HOST), true, ahead});
      bool refreshed = false;
      manager.refresh([&] { refreshed = true; });
      pumpUntil([&] { return refreshed; });
      if (run == 0 && ahead) {
        bool enabled = false;
        manager.setEnabled(QStringLiteral("org.example.skylark.sample"), true, [&](Error) { enabled = true; });
        pumpUntil([&] { return enabled; });
      }
      if (ahead && !pumpUntil([&] { return manager.standbyWarm(); })) return -1.0;
      QElapsedTimer t;
      t.start();
      bool answered = false;
      manager.call(QStringLiteral("org.example.skylark.sample"), QStringLiteral("slpStackMessageRenderFromHtml:message:"),
                   {}, "<p>x</p>", [&](PluginAnswer) { answered = true; });
      pumpUntil([&] { return answered; });
      best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
  };
  const double firstAnswer = firstAnswerMs(true);
  const double coldFirstAnswer = firstAnswerMs(false);

  SLPluginManager manager({folder, approvals, dir.filePath(QStringLiteral("PluginsData")), QStringLiteral(SKYLARK_TEST_PLUGIN_HOST), true});
  const double windowOpen = bestMs(7, [&] {
    bool refreshed = false;
    manager.refresh([&] { refreshed = true; });
    PluginsWindow window({&manager, nullptr, {}, {}, {}});
    window.show();
    pumpUntil([&] { return refreshed; });
    (void)window.grab();
  });

  std::printf("plugins_found: %lld\n", qlonglong(found));
  std::printf("anchor_read_50_files_ms: %.3f\n", anchorRead);
  std::printf("metadata_only_50_ms: %.3f\n", metadataOnly);
  std::printf("metadata_note_50_ms: %.3f\n", noteOnly);
  std::printf("discover_50_ms: %.3f\n", discover);
  std::printf("discover_ratio: %.2f\n", discover / anchorRead);
  std::printf("anchor_spawn_true_ms: %.3f\n", anchorSpawn);
  std::printf("host_first_answer_ms: %.3f\n", firstAnswer);
  std::printf("host_ratio: %.2f\n", firstAnswer / anchorSpawn);
  std::printf("host_started_at_call_first_answer_ms: %.3f\n", coldFirstAnswer);
  std::printf("window_open_50_ms: %.3f\n", windowOpen);
  std::printf("window_limit_ms: %.3f\n", 2 * discover + 30);
  return sink > 0 ? 0 : 1;
#endif
}
