// Crash safety of an Exchange account's recorded operations, run by hand (minutes, not for the test
// run): per run a child process moves 2,000 messages, copies 2,000 and marks those 2,000 read
// through the operation history on the loopback EWS stand-in, is killed with SIGKILL at random once
// the three are recorded, and a new child on the same store and history redoes what was left
// (tests/support/ExchangeOpsCrashRun.h). Each moved message must be once in the target and gone
// from the source only if it is there, one copy per copied message, every mark on the server.
// `bench_exchange_ops_crash [runs] [messages]` (ten runs of 2,000 by default); prints crash_runs,
// crash_failures (limit 0) and the uninterrupted run's length.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "BenchCrash.h"
#include "BenchEwsServer.h"
#include "BenchImapServer.h"
#include "support/ExchangeOpsCrashRun.h"

using namespace skylark;
using namespace skylark::bench;
namespace opscrash = skylark::testing::exchangeopscrash;

namespace {

QString runDir(const QString& root, int run) { return root + QStringLiteral("/run%1").arg(run); }

// Until the child wrote its marker (true) or ended without (false, its exit code in `code`).
bool waitForMarker(const QString& dir, pid_t child, int* code) {
  while (!QFile::exists(opscrash::marker(dir))) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc >= 4 && strcmp(argv[1], "--child") == 0)
    return opscrash::child(QString::fromLocal8Bit(argv[2]), EwsServer::childPort(), atoi(argv[3]));
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  const int count = argc > 2 ? std::max(1, atoi(argv[2])) : 2000;
  EwsServer server;
  if (!server.startForChildren()) return 2;
  QTemporaryDir root;
  const auto figures = opscrash::runAll(
      runs, count, server.controller(),
      [&](int run, double* ms) {
        const QString dir = runDir(root.path(), run);
        QDir().mkpath(dir);
        const pid_t child = spawnSelf("--child", dir, run);
        if (child <= 0) return -1;
        int code = 0;
        if (!waitForMarker(dir, child, &code)) return code ? code : -2;
        const auto start = std::chrono::steady_clock::now();
        code = waitExit(child);
        *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return code;
      },
      [&](int run, int ms) {
        const QString dir = runDir(root.path(), run);
        QDir().mkpath(dir);
        const pid_t child = spawnSelf("--child", dir, run);
        int code = 0;
        if (child <= 0 || !waitForMarker(dir, child, &code)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        kill(child, SIGKILL);
        return waitExit(child) == 128 + SIGKILL;
      });
  for (const QString& fault : figures.faults) std::fprintf(stderr, "%s\n", qPrintable(fault));
  std::printf("crash_runs: %d\ncrash_failures: %d (limit 0)\nkilled_midway: %d\nuninterrupted_ms: %.0f\nmessages: %d\n", figures.runs,
              figures.failures, figures.killedMidway, figures.wholeMs, count);
  return figures.failures ? 1 : 0;
}
