// Crash safety of a move to another account, run by hand (minutes, not for the test run): a child
// process moves 2,000 messages from one Dovecot user's INBOX to another user's folder and is
// killed with SIGKILL at a random moment; a new child on the same store and history redoes what
// was left (the same record again, and the moves to Trash it recorded) to the end. The kill
// comes while the move runs (a kill during the first sync is the sync's own crash driver's). Then
// every message must be in the target exactly once, and every message gone from the source's
// INBOX must be in the target and in the source's Trash once.
// Ten runs by default (`bench_ops_crash [runs]`); prints `crash_runs:` and `crash_failures:`.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <signal.h>

#include <map>
#include <random>
#include <thread>

#include "BenchImapAccount.h"
#include "BenchTransfer.h"

using namespace skylark;
using namespace skylark::bench;
namespace fs = std::filesystem;

namespace {

const int kPortBase = benchPortBase(default_ports::kOpsCrash);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);
const char* kSource = "user63";
const char* kTarget = "user64";
constexpr int kCount = 2000;
constexpr int kSize = 4 * 1024;

bool settled(const OpModelPtr& op) {
  const qint64 s = op->status();
  return s == kOpStatusCompleted || s == kOpStatusFailed || s == kOpStatusCancelled || s == kOpStatusReverted;
}

// ---- The child: the move to the end, or what a killed one left ----

// The file a child makes the moment it starts the move (the driver's kills come after it).
QString marker(const QString& root) { return root + QStringLiteral("/moving"); }

int moveToEnd(const QString& root) {
  TransferProgram p;
  const auto recorded = [](Operations& history) {
    for (const OpModelPtr& op : history.data())
      if (op->opType() == kOpTypeTransfer) return true;
    return false;
  };
  bool redo = false;
  if (!p.start(root, kPortBase, kSource, kTarget, kDir + "/certs", [&](Operations& h) { return !(redo = recorded(h)); }))
    return 3;
  const FolderPtr inbox = p.source->isFolderPresentName(QStringLiteral("INBOX"));
  const FolderPtr kept = p.target->isFolderPresentName(QStringLiteral("Kept"));
  if (!inbox || !kept) return 4;
  if (redo) {
    p.history->RedoOperations(p.source);  // the transfer and any move to Trash left behind
  } else {
    QFile(marker(root)).open(QIODevice::WriteOnly);
    p.history->transfers()->TransferMessages(inbox->Messages(), kept, true);
  }
  const auto allSettled = [&] {
    if (!p.history->transfers()->idle()) return false;
    for (const OpModelPtr& op : p.history->data())
      if (!settled(op)) return false;
    return true;
  };
  for (int i = 0; i < 2400 && !allSettled(); ++i) QThread::msleep(50);
  int status = 0;
  for (const OpModelPtr& op : p.history->data()) {
    if (op->status() == kOpStatusCompleted) continue;
    std::fprintf(stderr, "left: %s\n", qPrintable(op->description()));
    status = 5;
  }
  return status;
}

// Until the child started its move (or ended without).
void waitForMarker(const QString& root, pid_t child) {
  while (!QFile::exists(marker(root)) && ::kill(child, 0) == 0) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

pid_t spawnChild(const QString& root) { return spawnSelf("--move", root.toStdString()); }

// ---- The server's side ----

bool fill() {
  RawImap raw;
  if (!resetMailbox(kPortBase, kSource, {"Trash"}) || !resetMailbox(kPortBase, kTarget, {"Kept"})) return false;
  if (!rawLogin(raw, kPortBase, kSource)) return false;
  for (int i = 1; i <= kCount; ++i)
    if (!rawAppend(raw, "INBOX", sizedMessage(i, "crash", kSize))) return false;
  return true;
}

// Message-ID -> how many times the folder holds it.
bool idsIn(const char* user, const QString& folder, std::map<QString, int>* out) {
  auto s = benchSession(kPortBase, user, benchPassword(user).c_str());
  uint32_t n = 0;
  if (s->messageCount(folder, &n)) return false;
  if (n == 0) return true;
  MCOIMAPMessageList list;
  if (s->fetchMessagesByUID(folder, MCOIMAPMessagesRequestKindHeaders, MCOIndexSet::indexSetWithRange(RangeMake(1, UINT64_MAX - 1)), &list))
    return false;
  for (const auto& m : list)
    if (m && m->header()) ++(*out)[m->header()->messageID()];
  return true;
}

// Empty when the servers hold what a finished move leaves; else what is wrong.
QString verify() {
  std::map<QString, int> target, inbox, trash;
  if (!idsIn(kTarget, QStringLiteral("Kept"), &target) || !idsIn(kSource, QStringLiteral("INBOX"), &inbox) ||
      !idsIn(kSource, QStringLiteral("Trash"), &trash))
    return QStringLiteral("the servers do not answer");
  for (int i = 1; i <= kCount; ++i) {
    const QString id = QStringLiteral("crash-%1@example.org").arg(i);
    const int inTarget = target.count(id) ? target[id] : 0, inInbox = inbox.count(id) ? inbox[id] : 0,
              inTrash = trash.count(id) ? trash[id] : 0;
    if (inTarget != 1) return QStringLiteral("%1 is %2 times in the target").arg(id).arg(inTarget);
    if (inInbox + inTrash != 1) return QStringLiteral("%1: %2 in the INBOX, %3 in Trash").arg(id).arg(inInbox).arg(inTrash);
  }
  if (!inbox.empty()) return QStringLiteral("%1 left in the INBOX after the redo").arg(inbox.size());
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--move") {
    QCoreApplication app(argc, argv);
    return moveToEnd(QString::fromLocal8Bit(argv[2]));
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  if (runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "could not start the driver's Dovecot\n");
    return 1;
  }
  int failures = 0, status = 1;
  do {
    QTemporaryDir dir;
    // One uninterrupted move bounds the moments the runs are killed at.
    if (!fill()) {
      std::fprintf(stderr, "could not write the mailboxes\n");
      break;
    }
    const QString first = dir.filePath(QStringLiteral("whole"));
    const pid_t calibrating = spawnChild(first);
    waitForMarker(first, calibrating);
    const auto calibrate = bench::Clock::now();
    const int whole = waitExit(calibrating);
    const double length = since(calibrate);
    const QString clean = whole == 0 ? verify() : QStringLiteral("the uninterrupted move ended with %1").arg(whole);
    std::fprintf(stderr, "uninterrupted: %.2f s %s\n", length, clean.isEmpty() ? "ok" : qPrintable(clean));
    if (!clean.isEmpty()) {
      ++failures;
      if (whole != 0) break;
    }
    std::mt19937 random(std::random_device{}());
    std::uniform_real_distribution<double> moment(0.05, 0.98);
    for (int run = 1; run <= runs; ++run) {
      if (!fill()) {
        std::fprintf(stderr, "could not write the mailboxes\n");
        ++failures;
        break;
      }
      const QString root = dir.filePath(QStringLiteral("run%1").arg(run));
      const double at = moment(random) * length;
      const pid_t child = spawnChild(root);
      waitForMarker(root, child);
      std::this_thread::sleep_for(std::chrono::duration<double>(at));
      const bool killed = ::kill(child, SIGKILL) == 0;
      const int ended = waitExit(child);
      const auto restart = bench::Clock::now();
      const int second = waitExit(spawnChild(root));
      const double rest = since(restart);
      const QString why = second != 0 ? QStringLiteral("the redo ended with %1").arg(second) : verify();
      if (!why.isEmpty()) ++failures;
      std::fprintf(stderr, "run %d: killed at %.2f s (%s), the redo took %.2f s: %s\n", run, at,
                   killed && ended == 128 + SIGKILL ? "mid-move" : "after its end", rest, why.isEmpty() ? "ok" : qPrintable(why));
      QDir(root).removeRecursively();
    }
    std::printf("crash_runs: %d\n", runs);
    std::printf("crash_failures: %d\n", failures);
    status = failures == 0 ? 0 : 2;
  } while (false);
  runScript("stop", kDir, kPortBase);
  return status;
}
