// A second launch handing its arguments to the running instance: from starting the second process
// until the first has the arguments, against the anchor of starting the same program and seeing
// it exit at once (what any launch costs before it can forward anything). Wall time, best of N,
// since the time spans two processes; the median is printed too, as the machine is shared.
#include "BenchStats.h"
#include "app/life/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using skylark::SingleInstance;

namespace {

constexpr int kRounds = 15;

using skylark::bench::best;
using skylark::bench::median;

// Runs this program with `arguments` and spins the event loop until `done` or 10 s; the time taken.
template <typename Done>
double launch(const QStringList& arguments, Done done) {
  QProcess child;
  QElapsedTimer timer;
  timer.start();
  child.start(QCoreApplication::applicationFilePath(), arguments);
  while (!done(child) && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  const double ms = timer.nsecsElapsed() / 1e6;
  child.waitForFinished(10000);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() >= 2 && args[1] == QStringLiteral("--noop")) return 0;
  if (args.size() >= 4 && args[1] == QStringLiteral("--second")) {
    SingleInstance second(args[2], args[3]);
    return second.start({QStringLiteral("--compose"), QStringLiteral("mailto:a@example.org")}) ==
                   SingleInstance::Outcome::Forwarded
               ? 0
               : 1;
  }

  QTemporaryDir dir;
  const QString lock = dir.filePath(QStringLiteral(".instance.lock"));
  const QString server = QStringLiteral("skylark-bench-%1").arg(QCoreApplication::applicationPid());
  SingleInstance first(lock, server);
  int received = 0;
  first.setArgumentsHandler([&](const QStringList&) { ++received; });
  if (first.start({}) != SingleInstance::Outcome::Primary) {
    std::fprintf(stderr, "cannot become the first instance: %s\n", qPrintable(first.lastError().description));
    return 1;
  }
  std::vector<double> forward, anchor;
  for (int i = 0; i < kRounds; ++i) {
    const int before = received;
    forward.push_back(launch({QStringLiteral("--second"), lock, server}, [&](QProcess&) { return received > before; }));
    anchor.push_back(launch({QStringLiteral("--noop")}, [](QProcess& p) { return p.state() == QProcess::NotRunning; }));
  }
  if (received != kRounds) {
    std::fprintf(stderr, "only %d of %d launches arrived\n", received, kRounds);
    return 1;
  }
  std::printf("forward_roundtrip_ms: %.2f\n", best(forward));
  std::printf("forward_roundtrip_median_ms: %.2f\n", median(forward));
  std::printf("forward_anchor_launch_exit_ms: %.2f\n", best(anchor));
  return 0;
}
