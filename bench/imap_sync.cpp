// How long an empty store takes to hold a whole account: the back end's sync (first rows of the
// INBOX, the folder list, every folder's check, then older mail pass after pass) against its own
// Dovecot with an INBOX of 50,000 and 10 folders of 1,000, on one connection, from the same
// session calls a pooled connection makes. The anchor is a plain socket that fetches the same
// messages with the same FETCH items in the same run. Wall clock, best of the rounds where given;
// the as-shipped sync also against the bodies' anchor's own CPU time (first_sync_cpu_to_floor_cpu);
// the IDLE figure is process CPU. SKYLARK_BENCH_ONLY=sync stops after the sync's own lines;
// SKYLARK_BENCH_ONLY=shipped after the as-shipped sync alone (beside its two anchors);
// SKYLARK_BENCH_ONLY=shown the as-shipped sync with the INBOX shown alone;
// SKYLARK_BENCH_ONLY=fill fills the mailboxes and leaves their servers running;
// SKYLARK_BENCH_ONLY=folders gives the folder-listing figures alone: a LIST of 5,000 folders with
// the roles and the rename/delete pass (one folder renamed and one deleted on the server before
// each round), against the same calls and LIST with only the names compared;
// SKYLARK_BENCH_ONLY=headers the headers-only sync beside its wire alone;
// SKYLARK_BENCH_ONLY=big big_bodies_peak_rss_mb alone (an INBOX of 30 x 40 MB, the first sync with
// bodies over the same account's headers-only first sync);
// SKYLARK_BENCH_TRACE=1 prints the sync's commands with their times. first_sync_main_busy_max_ms is
// the most CPU time the main thread spent between two ticks of its 1-ms timer.
// command_gap_ms is the median over the sync's tagged answers of the time to the connection's next
// command, 0 where that command went out before the answer (a pipelined fetch); command_idle_gap_ms
// is the median over only the answers that left the connection with nothing outstanding.
#include "backends/imap/ImapAccountSync.h"
#include "platform/foundation/ErrorReport.h"
#include "backends/imap/ImapIdle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

#include <atomic>
#include <functional>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/KFont.h"
#include "ui/list/MessageListController.h"

#include "BenchImapAccount.h"
#include "BenchShownList.h"
#include "BenchImapServer.h"

using namespace skylark;
using namespace skylark::bench;
namespace fs = std::filesystem;

namespace {

using Clock = skylark::bench::Clock;  // not the widget kit's clock
// SKYLARK_BENCH_INBOX and SKYLARK_BENCH_PER_FOLDER give a smaller account on a busy machine.
int benchCount(const char* name, int fallback) {
  bool ok = false;
  const int n = qEnvironmentVariableIntValue(name, &ok);
  return ok && n > 0 ? n : fallback;
}
const int kInbox = benchCount("SKYLARK_BENCH_INBOX", kBenchInbox), kFolders = kBenchFolders,
          kPerFolder = benchCount("SKYLARK_BENCH_PER_FOLDER", kBenchPerFolder);
// SKYLARK_BENCH_PORT_BASE moves the benchmark's Dovecot (and its folder) off the default ports.
const int kPortBase = benchPortBase(default_ports::kImapSync);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);
const char* kUser = "user59";
const char* kPassword = "secret-user59";
// The instances' ports as tests/servers/start lays them out from the base.
const int kImapMain = kPortBase, kImapTrim = kPortBase + 10;

std::unique_ptr<MCOIMAPSession> session(int port) { return benchSession(port, kUser, kPassword); }
using Account = BenchAccount;

// Counts the INBOX rows the list would be handed, and when the 50th arrived; hands them on to a
// message list when one is shown.
class ListPort : public ImapSyncNeighbours {
 public:
  // Stored bodies and changed flags reach the rows as the composition root routes them.
  void ReloadMessages(const QList<LightModelPtr>& records) override {
    if (shown) shown->ReloadMessages(records);
  }
  void ReloadMessagesBody(const QList<LightModelPtr>& records) override { ReloadMessages(records); }
  Clock::time_point start;
  std::atomic<int> inboxRows{0};
  std::atomic<double> firstRowsSeconds{-1};
  std::shared_ptr<MessageListController> shown;
  std::atomic<int> handedOn{0};
  std::atomic<double> inboxKnownSeconds{-1};
  void AddLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) override {
    if (shown) {
      shown->AddLayoutMessages(folder, records);
      if (qEnvironmentVariableIsSet("SKYLARK_BENCH_TRACE"))
        std::fprintf(stderr, "list: %lld records of %s (%p)\n", (long long)records.size(), qPrintable(folder->name()), (void*)folder.get());
    }
    if (folder->standardFolderid() != kFolderInbox) return;
    const int rows = inboxRows += int(records.size());
    if (rows >= 50 && firstRowsSeconds.load() < 0) firstRowsSeconds = since(start);
    if (rows >= kInbox && inboxKnownSeconds.load() < 0) inboxKnownSeconds = since(start);
  }
};

bool fill() {
  if (!fillMainMailbox(kDir, kImapMain, kUser, kPassword, kInbox, kFolders, kPerFolder)) return false;
  if (Error e = session(kImapTrim)->loginIfNeeded()) {
    std::fprintf(stderr, "login trim: %s\n", qPrintable(e.description));
    return false;
  }
  const fs::path trim = fs::path(kDir) / "mail/trim" / kUser;
  return writeMaildir(trim / "Maildir", kPerFolder, "trim") && giveToDovecot(fs::path(kDir) / "mail/main" / kUser) &&
         giveToDovecot(trim);
}

struct SyncRun {
  double seconds = -1, storeSeconds = 0, storeWaitSeconds = 0, firstRows = -1, inboxKnown = -1, cpu = 0;
  qint64 messages = 0, peakRssKb = 0;
  // Per tagged answer, the time until the connection's next command: 0 where that command had
  // gone out before the answer came (the server had its next work waiting).
  std::vector<double> gapsMs;
  std::vector<double> idleGapsMs;  // only the answers that left the connection with nothing outstanding
};

// The process's peak resident set since the last reset, and the reset.
qint64 peakRssKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}
void resetPeakRss() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// `ready`, when given, runs once the account is open (its INBOX made) and answers the list that
// shows it, if any.
SyncRun syncAll(const QString& path,
                const std::function<std::shared_ptr<MessageListController>(Account&)>& ready = {}, bool asShipped = false,
                const char* user = kUser) {
  SyncRun run;
  Account account;
  if (!account.open(path, false, asShipped)) return run;
  resetPeakRss();
  const double cpu = processCpuSeconds();
  ListPort list;
  account.inbox();
  if (ready) list.shown = ready(account);
  ImapAccountSync sync(account, list);
  auto s = user == kUser ? session(kImapMain) : benchSession(kImapMain, user, (std::string("secret-") + user).c_str());
  list.start = Clock::now();
  const auto start = Clock::now();
  // SKYLARK_BENCH_TRACE=1 prints each command sent, with its time since the start.
  // The gap between a command's tagged answer, with no other command outstanding, and the next
  // command on this connection: the time the server waits for the client.
  const bool trace = qEnvironmentVariableIsSet("SKYLARK_BENCH_TRACE");
  struct Gaps {
    int outstanding = 0;
    Clock::time_point idleSince;
    QByteArray tail;  // the end of the last data received, for a completion split over two reads
  };
  auto gaps = std::make_shared<Gaps>();
  static const QRegularExpression completion(QStringLiteral("(^|\r\n)[0-9]+ (OK|NO|BAD)[ \r]"));
  s->setConnectionLogger([start, trace, gaps, &run](void*, int type, const QByteArray& data) {
    if (type == ConnectionLogTypeSent || type == ConnectionLogTypeSentPrivate) {
      double gap = -1;
      if (gaps->outstanding == 0 && gaps->idleSince != Clock::time_point()) {
        gap = std::chrono::duration<double, std::milli>(Clock::now() - gaps->idleSince).count();
        run.gapsMs.push_back(gap);
        run.idleGapsMs.push_back(gap);
      }
      gaps->idleSince = Clock::time_point();
      // A command line ends its write; literals of APPEND never come in a sync.
      if (data.endsWith("\r\n")) ++gaps->outstanding;
      if (trace && type == ConnectionLogTypeSent) {
        const QByteArray line = data.left(data.indexOf('\r')).left(100);
        std::fprintf(stderr, "%8.3f gap %7.3f %s\n", since(start), gap, line.constData());
      }
    } else if (type == ConnectionLogTypeReceived) {
      const QString text = QString::fromLatin1(gaps->tail + data.right(4096));
      gaps->tail = data.right(64);
      auto it = completion.globalMatch(text);
      while (it.hasNext()) {
        it.next();
        if (gaps->outstanding == 0) continue;
        if (--gaps->outstanding == 0)
          gaps->idleSince = Clock::now();
        else
          run.gapsMs.push_back(0);  // the next command is already on its way
      }
    }
  });
  // The INBOX first, then the folder list, the other folders' first rows, and older mail.
  const FolderPtr inbox = account.inbox();
  if (sync.check().CheckFolderNgx(*s, inbox, kCheckNormal).hasError()) return run;
  if (std::optional<Error> e = sync.FetchPass(*s)) return run;
  if (!UpdateAccFolders(*s, QString(), false, account.folderRows(), account).error.ok()) return run;
  if (sync.CheckAll(*s, kCheckNormal)) return run;
  for (int pass = 0; !sync.AllFetched() && pass < 200; ++pass) {
    if (sync.FetchPass(*s)) return run;
  }
  run.seconds = since(start);
  run.cpu = processCpuSeconds() - cpu;
  run.peakRssKb = peakRssKb();
  run.firstRows = list.firstRowsSeconds.load();
  run.inboxKnown = list.inboxKnownSeconds.load();
  run.storeSeconds = sync.check().intake().storeSeconds() + sync.older().intake().storeSeconds();
  run.storeWaitSeconds = sync.older().storeWaitSeconds();
  run.messages = qint64(account.model->store()->index().CountLightMessages());
  reportError(account.model->store()->CloseDb(), QStringLiteral("closing the bench account's store"));
  return run;
}

// The first sync on a worker thread while the main thread runs its event loop with a 1-ms timer,
// with or without the INBOX shown in the list: the wall time and the longest main-thread stall.
// Beside the stall (wall time between two ticks, whatever held the thread), the main thread's own
// CPU time between two ticks: what the program did there, apart from waits for a CPU on a busy
// machine.
struct ShownRun {
  SyncRun run;
  double stallMaxMs = -1;
  double busyMaxMs = -1;
  double settleSeconds = -1;  // from the sync's end until the list shows all it was handed
  qint64 rowsShown = 0, rowsOnReload = 0;
  quint64 edits = 0;  // edits of the rows the main thread took
};
ShownRun syncBeside(const QString& path, bool showList, bool asShipped = false) {
  ShownRun out;
  std::unique_ptr<ShownList> shown;
  std::atomic<bool> done{false};
  Clock::time_point syncEnd;
  QElapsedTimer clock;
  double last = 0, worst = 0, lastCpu = threadCpuSeconds() * 1000, busiest = 0;
  QTimer tick;
  tick.setInterval(1);
  tick.setTimerType(Qt::PreciseTimer);
  QEventLoop loop;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const double now = double(clock.nsecsElapsed()) / 1e6;
    worst = std::max(worst, now - last - 1);
    last = now;
    const double cpu = threadCpuSeconds() * 1000;
    busiest = std::max(busiest, cpu - lastCpu);
    lastCpu = cpu;
    if (done.load()) loop.quit();
  });
  clock.start();
  tick.start();
  std::thread worker([&] {
    out.run = syncAll(path, [&](Account& account) -> std::shared_ptr<MessageListController> {
      if (!showList) return nullptr;
      // The window is made on the main thread; the sync goes on once it shows the (empty) INBOX.
      // Headers only, conversations off: every message is a row of its own, the most rows the
      // list can be asked. As shipped, conversations on: the INBOX is one conversation whose
      // row changes with every batch.
      MainQueue::shared()->sync([&] { shown = std::make_unique<ShownList>(account.model, account.inbox(), asShipped); });
      return shown->list;
    }, asShipped);
    syncEnd = Clock::now();
    done = true;
  });
  loop.exec();
  worker.join();
  out.stallMaxMs = worst;
  out.busyMaxMs = busiest;
  if (shown) {
    waitSettled(*shown->list);
    out.settleSeconds = std::chrono::duration<double>(Clock::now() - syncEnd).count();
    out.edits = shown->list->editsApplied();
    out.rowsShown = shown->list->DataCount();
    // What a fresh read of the folder shows, against which the merged rows are checked.
    shown->list->RefreshMessageTableForSelectedFolder(false);
    waitSettled(*shown->list);
    out.rowsOnReload = shown->list->DataCount();
  }
  return out;
}

// The same messages by number with the same items, in the bunches the sync takes: the wire alone.
double rawWire(const std::string& items) {
  RawImap raw;
  if (!raw.connect(kImapMain) || !raw.command(std::string("LOGIN ") + kUser + " " + kPassword)) return -1;
  const auto start = Clock::now();
  auto folder = [&](const std::string& name, int count) {
    if (!raw.command("SELECT " + name)) return false;
    for (int end = count; end >= 1; end -= 5000) {
      const int first = std::max(1, end - 4999);
      if (!raw.command("FETCH " + std::to_string(first) + ":" + std::to_string(end) + " " + items)) return false;
    }
    return true;
  };
  if (!folder("INBOX", kInbox)) return -1;
  for (int f = 0; f < kFolders; ++f)
    if (!folder("Folder" + std::to_string(f), kPerFolder)) return -1;
  return since(start);
}

// The anchor for bodies: Python's imaplib, one UID FETCH 1:* BODY.PEEK[] per folder, the bodies
// thrown away; its wall clock and its own CPU time, the median of three reads each.
struct RawBodies {
  double seconds = -1, cpu = -1;
};
RawBodies rawBodies() {
  const QString script = QStringLiteral(
      "import imaplib,sys,time\n"
      "m=imaplib.IMAP4('127.0.0.1',%1)\n"
      "m.login('%2','%3')\n"
      "t=time.time()\n"
      "c=time.process_time()\n"
      "for f in ['INBOX']+['Folder%d'%i for i in range(%4)]:\n"
      "  m.select(f,readonly=True)\n"
      "  m.uid('FETCH','1:*','(BODY.PEEK[])')\n"
      "print(time.time()-t, time.process_time()-c)\n")
                             .arg(kImapMain).arg(QLatin1String(kUser), QLatin1String(kPassword)).arg(kFolders);
  std::vector<double> seconds, cpu;
  for (int round = 0; round < 3; ++round) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    if (!p.waitForFinished(1800 * 1000) || p.exitCode() != 0) return {};
    const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
    if (out.size() != 2) return {};
    seconds.push_back(out[0].toDouble());
    cpu.push_back(out[1].toDouble());
  }
  return {median(seconds), median(cpu)};
}

// Round trips and time of a check of a folder nothing changed in, after a complete sync of it.
struct Quiet {
  int roundTrips = -1;
  double ms = -1;
  double layerSelectMs = -1;  // the session's folder state (folderInfo) alone, on the same connection
};
Quiet quietCheck(int port, const QString& path) {
  Quiet q;
  Account account;
  if (!account.open(path)) return q;
  ListPort list;
  ImapAccountSync sync(account, list);
  auto s = session(port);
  int sent = 0;
  s->setConnectionLogger([&](void*, int type, const QByteArray&) {
    if (type == 1) ++sent;
  });
  if (!UpdateAccFolders(*s, QString(), false, account.folderRows(), account).error.ok()) return q;
  const FolderPtr inbox = account.model->GetStandardFolder(kFolderInbox);
  if (!inbox || sync.check().CheckFolderNgx(*s, inbox, kCheckNormal).hasError()) return q;
  while (inbox->fetched() != 1)
    if (sync.older().FetchFolderNgx(*s, inbox, 5000).hasError()) return q;
  if (sync.check().CheckFolderNgx(*s, inbox, kCheckNormal).hasError()) return q;
  for (int round = 0; round < 5; ++round) {
    sent = 0;
    const auto start = Clock::now();
    if (sync.check().CheckFolderNgx(*s, inbox, kCheckNormal).hasError()) return q;
    const double ms = since(start) * 1000;
    q.ms = q.ms < 0 ? ms : std::min(q.ms, ms);
    q.roundTrips = sent;
    const auto select = Clock::now();
    MCOIMAPFolderInfo info;
    if (s->folderInfo(QStringLiteral("INBOX"), &info)) return q;
    const double sm = since(select) * 1000;
    q.layerSelectMs = q.layerSelectMs < 0 ? sm : std::min(q.layerSelectMs, sm);
  }
  reportError(account.model->store()->CloseDb(), QStringLiteral("closing the bench account's store"));
  return q;
}

// The process's CPU over 60 s of IDLE on the INBOX of a synced store, with the inbox poll of the
// default settings (at the start and after 60 s: a quiet check each) on a connection of its own.
// `benchThread` receives what the benchmark's own waiting thread was charged meanwhile, left out.
double idleCpu(const QString& path, double* benchThread) {
  Account account;
  if (!account.open(path, true)) return -1;
  const FolderPtr inbox = account.inbox();
  ListPort list;
  ImapAccountSync sync(account, list);
  ImapIdle idle(account);
  auto idler = session(kImapMain), poller = session(kImapMain);
  if (sync.check().CheckFolderNgx(*poller, inbox, kCheckNormal).hasError()) return -1;
  // The loaded store's own background work (indexes, caches) is not the IDLE's.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::atomic<bool> stop{false};
  std::atomic<int> runs{0};
  const double cpu = processCpuSeconds();
  std::thread idling([&] {
    while (!stop) {
      idle.RunOnce(*idler, inbox);
      ++runs;
    }
  });
  const auto start = Clock::now();
  if (sync.check().CheckFolderNgx(*poller, inbox, kCheckNormal).hasError()) stop = true;
  // One sleep through the window, and what the system charges this waiting thread is not the
  // client's: a waking poll of the benchmark's own would be counted as the client's CPU (on
  // this kind of virtual machine each wake-up of a large process costs most of a millisecond,
  // and even a thread asleep is charged a little).
  const double waiting = threadCpuSeconds();
  if (!stop) std::this_thread::sleep_until(start + std::chrono::seconds(60));
  *benchThread = threadCpuSeconds() - waiting;
  if (!stop && sync.check().CheckFolderNgx(*poller, inbox, kCheckNormal).hasError()) stop = true;
  const double used = processCpuSeconds() - cpu - *benchThread;
  stop = true;
  idle.interrupt(*idler);
  idling.join();
  std::fprintf(stderr, "IDLE runs in the window: %d\n", runs.load());
  account.close();
  return used;
}

// An account of its own whose INBOX holds 30 messages of 40 MB of plain text: its first sync's
// peak resident memory with bodies downloaded, over the same account's headers-only first sync
// in the same run (the pipeline's budget, a body in parse with its forms, the writer's set).
constexpr int kBigMessages = 30;
constexpr qsizetype kBigBytes = qsizetype(40) << 20;
const char* kBigUser = "user58";
bool fillBig() {
  auto s = benchSession(kImapMain, kBigUser, "secret-user58");
  uint32_t n = 0;
  if (s->messageCount(QStringLiteral("INBOX"), &n)) return false;
  if (n == uint32_t(kBigMessages)) return true;
  if (n > 0 && (s->storeFlags(QStringLiteral("INBOX"), MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)),
                              MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted) ||
                s->expunge(QStringLiteral("INBOX"))))
    return false;
  const QByteArray line = QByteArray(70, 'b') + "\r\n";
  for (int i = 1; i <= kBigMessages; ++i) {
    QByteArray data = "From: Big <big@example.org>\r\nTo: user58@example.com\r\nSubject: Big " + QByteArray::number(i) +
                      "\r\nDate: Mon, 3 Jun 2024 10:00:00 +0200\r\nMessage-ID: <big" + QByteArray::number(i) +
                      "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    data.reserve(kBigBytes + 1000);
    while (data.size() + line.size() <= kBigBytes) data += line;
    if (s->appendMessage(QStringLiteral("INBOX"), data, 0, nullptr)) return false;
  }
  return true;
}

// The big account's two first syncs; false when one failed.
bool bigBodies(const QTemporaryDir& dir) {
  if (!fillBig()) {
    std::fprintf(stderr, "could not write the big mailbox\n");
    return false;
  }
  const SyncRun headers = syncAll(dir.filePath(QStringLiteral("big-headers")), {}, false, kBigUser);
  const SyncRun bodies = syncAll(dir.filePath(QStringLiteral("big-bodies")), {}, true, kBigUser);
  if (headers.seconds < 0 || bodies.seconds < 0 || bodies.messages != kBigMessages) return false;
  std::printf("big_bodies_first_sync_s: %.3f\n", bodies.seconds);
  std::printf("big_bodies_headers_only_peak_rss_mb: %.1f\n", double(headers.peakRssKb) / 1024);
  std::printf("big_bodies_with_bodies_peak_rss_mb: %.1f\n", double(bodies.peakRssKb) / 1024);
  std::printf("big_bodies_peak_rss_mb: %.1f\n", double(bodies.peakRssKb - headers.peakRssKb) / 1024);
  std::printf("big_bodies_peak_rss_limit_mb: 200\n");
  return true;
}

// The server indexes the folders once, outside the figures; the sync's own FETCH items are
// taken from what the session sends (what follows the set), for the plain socket.
bool warmUp(std::string* items) {
  auto s = session(kImapMain);
  s->setConnectionLogger([&](void*, int type, const QByteArray& data) {
    if (type != 1 || !items->empty() || !data.contains(" FETCH ")) return;
    const qsizetype at = data.indexOf(" FETCH ");
    *items = data.mid(data.indexOf(' ', at + 7) + 1).trimmed().toStdString();
  });
  for (int f = -1; f < kFolders; ++f) {
    const QString name = f < 0 ? QStringLiteral("INBOX") : QStringLiteral("Folder%1").arg(f);
    uint32_t n = 0;
    MCOIMAPMessageList warm;
    if (s->messageCount(name, &n) || n == 0 ||
        s->fetchMessagesByNumber(name, ImapFolderCheck::baseRequest(), MCOIndexSet::indexSetWithRange(RangeMake(1, n - 1)), &warm)) {
      std::fprintf(stderr, "warm-up of %s failed\n", qPrintable(name));
      return false;
    }
  }
  return !items->empty();
}

// The server's own time for the SELECT a quiet check consists of, on a plain socket.
double rawSelectMs() {
  RawImap raw;
  if (!raw.connect(kImapMain) || !raw.command(std::string("LOGIN ") + kUser + " " + kPassword)) return -1;
  double best = -1;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    if (!raw.command("SELECT INBOX (CONDSTORE)")) return -1;
    const double ms = since(start) * 1000;
    best = best < 0 ? ms : std::min(best, ms);
  }
  return best;
}

// The folder listing of an account of 5,000 folders, on the bench's thread as on the check's
// queue: best of the rounds, the merge with roles and the rename/delete pass beside the same
// commands and LIST with a plain comparison of names (what a listing without them costs).
struct FolderListing {
  double ms = -1, anchorMs = -1;
};
FolderListing folderListing(const QString& path) {
  FolderListing out;
  const char* user = "user61";
  const char* password = "secret-user61";
  constexpr int kCount = 5000, kRounds = 5;
  if (Error e = benchSession(kImapMain, user, password)->loginIfNeeded()) return out;
  const fs::path home = fs::path(kDir) / "mail/main" / user;
  // Every role under a name of its own among them, the rest plain.
  std::vector<std::string> names = {"Sent Items", "Deleted Items", "Junk E-mail", "Entwürfe", "Archiv"};
  for (int i = 0; names.size() < size_t(kCount); ++i) names.push_back("List" + std::to_string(i));
  for (const std::string& name : names) {
    std::error_code ec;
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(home / "Maildir" / name / sub, ec);
    if (ec) return out;
  }
  if (!giveToDovecot(home)) return out;
  Account account;
  if (!account.open(path)) return out;
  const auto s = benchSession(kImapMain, user, password), admin = benchSession(kImapMain, user, password);
  account.inbox();
  // The store knows the folders before the rounds, as an account running for a while does.
  if (!UpdateAccFolders(*s, QString(), false, account.folderRows(), account).error.ok()) return out;
  const qsizetype before = account.folders.size();
  for (int r = 0; r < kRounds; ++r) {
    const QString renamed = QStringLiteral("List%1").arg(2 * r), deleted = QStringLiteral("List%1").arg(2 * r + 1);
    if (admin->renameFolder(renamed, renamed + QStringLiteral(" renamed")) || admin->deleteFolder(deleted)) return out;
    // The server rebuilds its own list index at the first LIST after a change: paid here, outside
    // both figures, so neither carries the server's work.
    std::vector<MCOIMAPFolder> warm;
    if (admin->fetchAllFolders(QString(), &warm)) return out;
    Clock::time_point t = Clock::now();
    if (!UpdateAccFolders(*s, QString(), false, account.folderRows(), account).error.ok()) return out;
    const double ms = since(t) * 1000;
    const bool followed = std::any_of(account.folders.cbegin(), account.folders.cend(),
                                      [&](const FolderPtr& f) { return f->name() == renamed + QStringLiteral(" renamed"); });
    if (!followed || account.folders.size() != before - 1 - r) {
      std::fprintf(stderr, "the listing did not follow the server (%lld folders)\n", (long long)account.folders.size());
      return out;
    }
    out.ms = out.ms < 0 ? ms : std::min(out.ms, ms);

    t = Clock::now();
    QString prefix;
    std::vector<MCOIMAPFolder> listed;
    if (s->checkFolder(QStringLiteral("INBOX")) || s->defaultNamespacePrefix(&prefix) || s->fetchAllFolders(prefix, &listed)) return out;
    QSet<QString> known;
    for (const FolderPtr& f : account.folders) known.insert(f->name());
    qsizetype changed = 0;
    for (const MCOIMAPFolder& f : listed) changed += known.remove(f.path) ? 0 : 1;
    changed += known.size();
    const double anchor = since(t) * 1000;
    if (changed != 0) return out;
    out.anchorMs = out.anchorMs < 0 ? anchor : std::min(out.anchorMs, anchor);
  }
  account.close();
  return out;
}

void printFolderListing(const FolderListing& l) {
  std::printf("folder_listing_5k_ms: %.2f\n", l.ms);
  std::printf("folder_listing_5k_anchor_ms: %.2f\n", l.anchorMs);
  std::printf("folder_listing_5k_ratio: %.3f\n", l.anchorMs > 0 ? l.ms / l.anchorMs : -1);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The program draws its window, and with it its first text, when it starts, long before an
  // account can be added: the bundled faces are registered and the system face loaded here too,
  // before any sync, or the shown list's first frame would pay the process's font set-up (about
  // 8 ms) inside the sync it measures.
  KFont::registerFaces();
  (void)KFont::system(13).qfont();
  if (runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "could not start the benchmark's Dovecot\n");
    return 1;
  }
  int status = 1;
  std::string items;
  if (qEnvironmentVariable("SKYLARK_BENCH_ONLY") == QLatin1String("folders")) {
    QTemporaryDir dir;
    const FolderListing listing = folderListing(dir.filePath(QStringLiteral("folders")));
    printFolderListing(listing);
    runScript("stop", kDir, kPortBase);
    return listing.ms > 0 && listing.anchorMs > 0 ? 0 : 1;
  }
  do {
    if (!fill()) {
      std::fprintf(stderr, "could not write the mailboxes\n");
      break;
    }
    if (!warmUp(&items)) break;
    // The corpus alone, its servers left running, for the program itself to sync (their stop:
    // tests/servers/stop with SKYLARK_TEST_SERVERS_DIR the folder printed and SKYLARK_TEST_PORT_BASE).
    if (qEnvironmentVariable("SKYLARK_BENCH_ONLY") == QLatin1String("fill")) {
      std::printf("servers: %s\nimap: %d\nuser: %s\npassword: %s\n", kDir.c_str(), kImapMain, kUser, kPassword);
      return 0;
    }
    QTemporaryDir dir;
    // SKYLARK_BENCH_ONLY=big: the big-bodies account's figures alone.
    if (qEnvironmentVariable("SKYLARK_BENCH_ONLY") == QLatin1String("big")) {
      status = bigBodies(dir) ? 0 : 1;
      break;
    }
    if (qEnvironmentVariable("SKYLARK_BENCH_ONLY") == QLatin1String("shown")) {
      const ShownRun shown = syncBeside(dir.filePath(QStringLiteral("shipped-shown")), true, true);
      std::printf("first_sync_as_shipped_shown_s: %.3f\nfirst_sync_main_stall_max_ms: %.2f\nfirst_sync_main_busy_max_ms: %.2f\n"
                  "first_sync_list_settle_s: %.3f\nfirst_sync_list_edits: %llu\n",
                  shown.run.seconds, shown.stallMaxMs, shown.busyMaxMs, shown.settleSeconds, (unsigned long long)shown.edits);
      status = 0;
      break;
    }
    const double wire = items.empty() ? -1 : rawWire(items);
    const SyncRun run = syncAll(dir.filePath(QStringLiteral("sync")));
    if (run.seconds < 0 || wire < 0) {
      std::fprintf(stderr, "sync failed (%.3f s, %lld messages), wire %.3f\n", run.seconds, (long long)run.messages, wire);
      break;
    }
    std::fprintf(stderr, "%lld messages stored\n", (long long)run.messages);
    // SKYLARK_BENCH_ONLY=headers: the headers-only first sync beside its wire alone.
    if (qEnvironmentVariable("SKYLARK_BENCH_ONLY") == QLatin1String("headers")) {
      std::printf("headers_only_s: %.3f\nraw_wire_s: %.3f\nheaders_only_to_wire: %.2f\nstore_share: %.3f\nfetch_waits_store_s: %.3f\n",
                  run.seconds, wire, run.seconds / wire, run.storeSeconds / run.seconds, run.storeWaitSeconds);
      status = 0;
      break;
    }
    // The account as shipped (bodies downloaded), alone and with the INBOX shown, beside the
    // Python anchor for the bodies alone.
    const RawBodies floor = rawBodies();
    const double bodies = floor.seconds;
    const SyncRun shipped = syncAll(dir.filePath(QStringLiteral("shipped")), {}, true);
    if (qEnvironmentVariable("SKYLARK_BENCH_ONLY") == QLatin1String("shipped")) {
      std::printf("raw_bodies_s: %.3f\nraw_bodies_cpu_s: %.3f\nheaders_only_s: %.3f\nfirst_sync_as_shipped_s: %.3f\n"
                  "first_sync_as_shipped_cpu_s: %.3f\nfirst_sync_to_floor: %.2f\nfirst_sync_cpu_to_floor_cpu: %.2f\n"
                  "peak_rss_as_shipped_mb: %.1f\n"
                  "inbox_known_as_shipped_s: %.3f\ncommand_gap_ms: %.3f\ncommand_idle_gap_ms: %.3f\n"
                  "command_gap_headers_only_ms: %.3f\n",
                  bodies, floor.cpu, run.seconds, shipped.seconds, shipped.cpu, shipped.seconds / bodies, shipped.cpu / floor.cpu,
                  double(shipped.peakRssKb) / 1024, shipped.inboxKnown,
                  shipped.gapsMs.empty() ? -1 : median(shipped.gapsMs),
                  shipped.idleGapsMs.empty() ? -1 : median(shipped.idleGapsMs), run.gapsMs.empty() ? -1 : median(run.gapsMs));
      status = 0;
      break;
    }
    const ShownRun shippedShown = syncBeside(dir.filePath(QStringLiteral("shipped-shown")), true, true);
    const ShownRun shippedHidden = syncBeside(dir.filePath(QStringLiteral("shipped-hidden")), false, true);
    std::printf("raw_bodies_s: %.3f\n", bodies);
    std::printf("raw_bodies_cpu_s: %.3f\n", floor.cpu);
    std::printf("headers_only_s: %.3f\n", run.seconds);
    std::printf("first_sync_as_shipped_s: %.3f\n", shipped.seconds);
    std::printf("first_sync_as_shipped_cpu_s: %.3f\n", shipped.cpu);
    std::printf("first_sync_to_floor: %.2f\n", shipped.seconds / bodies);
    std::printf("first_sync_cpu_to_floor_cpu: %.2f\n", shipped.cpu / floor.cpu);
    std::printf("inbox_known_as_shipped_s: %.3f\n", shipped.inboxKnown);
    std::printf("command_gap_ms: %.3f\n", (shipped.gapsMs.empty() ? -1 : median(shipped.gapsMs)));
    std::printf("command_idle_gap_ms: %.3f\n", (shipped.idleGapsMs.empty() ? -1 : median(shipped.idleGapsMs)));
    std::printf("command_gap_headers_only_ms: %.3f\n", (run.gapsMs.empty() ? -1 : median(run.gapsMs)));
    std::printf("first_sync_main_stall_max_ms: %.2f\n", shippedShown.stallMaxMs);
    std::printf("first_sync_main_busy_max_ms: %.2f\n", shippedShown.busyMaxMs);
    std::printf("first_sync_main_stall_max_list_hidden_ms: %.2f\n", shippedHidden.stallMaxMs);
    std::printf("first_sync_list_shown_ratio: %.3f\n", shippedShown.run.seconds / shippedHidden.run.seconds);
    std::printf("first_sync_list_settle_s: %.3f\n", shippedShown.settleSeconds);
    std::printf("first_sync_list_edits: %llu\n", (unsigned long long)shippedShown.edits);
    std::printf("peak_rss_as_shipped_mb: %.1f\n", double(shipped.peakRssKb) / 1024);
    std::printf("peak_rss_headers_only_mb: %.1f\n", double(run.peakRssKb) / 1024);
    std::fflush(stdout);
    // The first sync again, twice, beside a running main thread: with no list, and with the
    // INBOX shown in an offscreen window's list as it fills.
    const ShownRun hidden = syncBeside(dir.filePath(QStringLiteral("hidden")), false);
    const ShownRun shownRun = syncBeside(dir.filePath(QStringLiteral("shown")), true);
    if (qEnvironmentVariable("SKYLARK_BENCH_ONLY") == QLatin1String("sync")) {
      std::printf("sync_50k_s: %.3f\nraw_wire_s: %.3f\nstore_share: %.3f\nfetch_waits_store_s: %.3f\n", run.seconds, wire,
                  run.storeSeconds / run.seconds, run.storeWaitSeconds);
      status = 0;
      break;
    }
    const Quiet quiet = quietCheck(kImapMain, dir.filePath(QStringLiteral("quiet")));
    const Quiet plain = quietCheck(kImapTrim, dir.filePath(QStringLiteral("plain")));
    std::printf("sync_50k_s: %.3f\n", run.seconds);
    std::printf("raw_wire_s: %.3f\n", wire);
    std::printf("sync_to_wire: %.2f\n", run.seconds / wire);
    std::printf("store_share: %.3f\n", run.storeSeconds / run.seconds);
    std::printf("fetch_waits_store_s: %.3f\n", run.storeWaitSeconds);
    std::printf("first_rows_ms: %.1f\n", run.firstRows * 1000);
    std::printf("first_sync_list_hidden_s: %.3f\n", hidden.run.seconds);
    std::printf("first_sync_list_shown_s: %.3f\n", shownRun.run.seconds);
    std::printf("first_sync_list_shown_ratio_headers_only: %.3f\n", shownRun.run.seconds / hidden.run.seconds);
    std::printf("first_sync_main_stall_max_headers_only_ms: %.2f\n", shownRun.stallMaxMs);
    std::printf("first_sync_main_stall_max_hidden_ms: %.2f\n", hidden.stallMaxMs);
    std::printf("first_sync_rows_shown: %lld\n", (long long)shownRun.rowsShown);
    std::printf("first_sync_rows_on_reload: %lld\n", (long long)shownRun.rowsOnReload);
    std::printf("quiet_check_rtt: %d\n", quiet.roundTrips);
    std::printf("quiet_check_ms: %.2f\n", quiet.ms);
    std::printf("layer_select_ms: %.2f\n", quiet.layerSelectMs);
    std::printf("raw_select_ms: %.2f\n", rawSelectMs());
    std::printf("quiet_check_rtt_plain: %d\n", plain.roundTrips);
    double benchThread = 0;
    std::printf("idle_cpu_s: %.3f\n", idleCpu(dir.filePath(QStringLiteral("quiet")), &benchThread));
    std::printf("idle_cpu_bench_thread_s: %.3f\n", benchThread);
    printFolderListing(folderListing(dir.filePath(QStringLiteral("folders"))));
    status = 0;
  } while (false);
  runScript("stop", kDir, kPortBase);
  return status;
}
