// Crash safety of an Exchange account's sync, run by hand (a few minutes, not for the test run):
// ten runs (`bench_exchange_crash [runs] [mailbox]`) on one store, each a child process syncing
// alice's mailbox on the loopback EWS stand-in killed with SIGKILL at random, then a second child
// that syncs to the end and writes what its store holds (tests/support/ExchangeCrashRun.h). Between
// runs the stand-in delivers, deletes, changes flags, moves and every third run refuses the
// Inbox's state. Prints crash_runs and crash_failures (limit 0), with each fault found.
#include <QCoreApplication>
#include <QTemporaryDir>

#include "BenchCrash.h"
#include "BenchEwsServer.h"
#include "BenchImapServer.h"
#include "support/ExchangeCrashRun.h"

using namespace skylark;
using namespace skylark::bench;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc >= 4 && (strcmp(argv[1], "--child") == 0 || strcmp(argv[1], "--verify") == 0))
    return skylark::testing::exchangecrash::child(QString::fromLocal8Bit(argv[2]), qEnvironmentVariableIntValue("SKYLARK_BENCH_EWS_PORT"),
                                         strcmp(argv[1], "--verify") == 0);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  const int mailbox = argc > 2 ? std::max(1, atoi(argv[2])) : 5000;
  EwsServer server;
  if (!server.start()) {
    std::fprintf(stderr, "the EWS stand-in did not start\n");
    return 2;
  }
  // The children find the stand-in's port in the environment.
  qputenv("SKYLARK_BENCH_EWS_PORT", QByteArray::number(server.port));
  QTemporaryDir root;
  const skylark::testing::exchangecrash::Control control = [&server](const QString& command, const QJsonObject& args) {
    return server.control(command, args);
  };
  int run = 0;
  const auto figures = skylark::testing::exchangecrash::runAll(
      runs, mailbox, mailbox / 10, 300, 6000, root.path(), control,
      [&](int ms) { return childKilledAfter(root.path(), run++, ms); },
      [&] { return waitExit(spawnSelf("--verify", root.path(), run)); });
  for (const QString& fault : figures.faults) std::fprintf(stderr, "%s\n", qPrintable(fault));
  std::printf("crash_runs: %d\ncrash_failures: %d (limit 0)\nmailbox: %d\n", figures.runs, figures.failures, mailbox);
  return figures.failures ? 1 : 0;
}
