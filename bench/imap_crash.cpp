// Crash safety of the sync, run by hand (minutes, not for the test run): a child process syncs
// the benchmark's account (an INBOX of 50,000 and 10 folders of 1,000) into an empty store and is
// killed with SIGKILL at a random moment; the server's flags change a little; a new child syncs
// the same store to the end. Then the store must hold every server message exactly once, with
// the server's read and flagged states, and no Message, Search or Thread row that nothing claims.
// Ten runs by default (`bench_imap_crash [runs]`); prints `crash_runs:` and `crash_failures:`.
#include "backends/imap/ImapAccountSync.h"
#include "platform/mail/MCOIMAPMessage.h"
#include "store/MessageIndex.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <signal.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "BenchImapAccount.h"
#include "BenchImapServer.h"

using namespace skylark;
using namespace skylark::bench;
namespace fs = std::filesystem;

namespace {

// Measures crash recovery by running this same program as parent and child. The parent starts
// Dovecot, fills the mailboxes and times a whole sync; for each run it then spawns a child on a
// new store, kills it, changes flags and spawns a second child on what is left. Parent and child
// share the store directory and the server, and a child reports back through its exit status.
// After the second child ends, readServer takes the server's state again and verify compares the
// store with it, so the server must not change between those two steps.
constexpr int kInbox = kBenchInbox, kFolders = kBenchFolders, kPerFolder = kBenchPerFolder;
const int kPortBase = benchPortBase(default_ports::kImapCrash);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);
const char* kUser = "user58";
const char* kPassword = "secret-user58";

std::unique_ptr<MCOIMAPSession> session() { return benchSession(kPortBase, kUser, kPassword); }

QStringList folderNames() {
  QStringList out{QStringLiteral("INBOX")};
  for (int f = 0; f < kFolders; ++f) out << QStringLiteral("Folder%1").arg(f);
  return out;
}

// ---- The child: one sync of the store at `path` to the end, as imap_sync runs it ----

int syncToEnd(const QString& path) {
  // The exit status tells the parent where a sync ended: 3 when the store does not open, 2 when a
  // step failed or the fetch stayed incomplete, 0 when everything is fetched.
  BenchAccount account;
  if (!account.open(path, true)) return 3;
  ImapSyncNeighbours none;
  ImapAccountSync sync(account, none);
  auto s = session();
  int status = 2;
  // Runs once; a break from any step skips the rest but still reaches account.close() with status
  // at 2.
  do {
    if (sync.check().CheckFolderNgx(*s, account.inbox(), kCheckNormal).hasError()) break;
    if (sync.FetchPass(*s)) break;
    if (!UpdateAccFolders(*s, QString(), false, account.folderRows(), account).error.ok()) break;
    if (sync.CheckAll(*s, kCheckNormal)) break;
    // At most 400 passes, so a fetch that makes no progress ends with status 2 instead of hanging
    // the parent. The break inside leaves just this loop, which is why AllFetched is asked again
    // below.
    for (int pass = 0; !sync.AllFetched() && pass < 400; ++pass)
      if (sync.FetchPass(*s)) break;
    if (sync.AllFetched()) status = 0;
  } while (false);
  account.close();
  return status;
}

pid_t spawnSync(const QString& path) { return spawnSelf("--sync", path.toStdString()); }

// ---- The server's side ----

// Every folder's UIDs with their read and flagged states (MCOMessageFlag bits).
using ServerState = std::map<QString, std::map<uint32_t, uint32_t>>;

bool readServer(ServerState* out) {
  auto s = session();
  for (const QString& name : folderNames()) {
    uint32_t n = 0;
    MCOIMAPMessageList list;
    // An empty folder counts as a failure: every folder was filled beforehand, and n - 1 below
    // would wrap round at zero.
    if (s->messageCount(name, &n) || n == 0) return false;
    // The second value of the range is how far it reaches past the first: for 1,000 messages,
    // RangeMake(1, 999) covers 1 to 1,000.
    if (s->fetchMessagesByNumber(name, MCOIMAPMessagesRequestKindFlags, MCOIndexSet::indexSetWithRange(RangeMake(1, n - 1)), &list))
      return false;
    auto& folder = (*out)[name];
    // Other flags are masked off, since verify compares just these two.
    for (const auto& m : list) folder[m->uid()] = m->flags() & (MCOMessageFlagSeen | MCOMessageFlagFlagged);
  }
  return true;
}

// Some read and flagged states to start from, and a few changes between a kill and its restart.
bool storeFlags(const QString& folder, uint64_t first, uint64_t count, MCOIMAPStoreFlagsRequestKind kind, uint32_t flag) {
  // count - 1 for the same reason as in readServer: first 19990 with count 30 covers 19,990 to
  // 20,019. Each call opens a session of its own.
  return session()->storeFlags(folder, MCOIndexSet::indexSetWithRange(RangeMake(first, count - 1)), kind, flag).ok();
}
bool startingFlags() {
  // The two ranges overlap on purpose of coverage: 19,990 to 20,000 end up read and flagged,
  // 20,001 to 20,019 flagged but unread.
  bool ok = storeFlags(QStringLiteral("INBOX"), 1, 20000, MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagSeen) &&
            storeFlags(QStringLiteral("INBOX"), 19990, 30, MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagFlagged);
  for (int f = 0; ok && f < kFolders; ++f)
    ok = storeFlags(QStringLiteral("Folder%1").arg(f), 1, 300, MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagSeen);
  return ok;
}
// Each run touches another stretch of the INBOX: run 1 flags 4,001 to 4,020 and marks 4,011 to
// 4,030 unread, so ten messages get both changes. Odd runs remove the read state and even runs add
// it. Nothing is put back afterwards, so the changes add up from run to run.
bool changeFlags(int run) {
  const uint64_t at = uint64_t(run) * 4000;
  return storeFlags(QStringLiteral("INBOX"), at + 1, 20, MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagFlagged) &&
         storeFlags(QStringLiteral("INBOX"), at + 11, 20, run % 2 ? MCOIMAPStoreFlagsRequestKind::Remove
                                                               : MCOIMAPStoreFlagsRequestKind::Add,
                    MCOMessageFlagSeen) &&
         storeFlags(QStringLiteral("Folder%1").arg(run % kFolders), 290, 20, MCOIMAPStoreFlagsRequestKind::Remove,
                    MCOMessageFlagSeen);
}

// ---- The store's side, read after the children are gone ----

// The values of one column of the tables that `match` picks in every SQLite file below `dir`
// whose name starts with `prefix`.
bool columnValues(const QString& dir, const QString& prefix, const char* match, const char* column, QSet<QString>* out,
                  qint64* rows) {
  // Looks in `dir` itself and one level of directories below it. The results add to `out` and
  // `rows`: the set drops repeated values while the count keeps them, so a caller finds duplicates
  // by comparing the two.
  QDir d(dir);
  QStringList files;
  for (const QFileInfo& f : d.entryInfoList(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot)) {
    if (f.isDir()) {
      for (const QFileInfo& g : QDir(f.filePath()).entryInfoList(QDir::Files))
        if (g.fileName().startsWith(prefix) && g.fileName().endsWith(QStringLiteral(".db"))) files << g.filePath();
    } else if (f.fileName().startsWith(prefix) && f.fileName().endsWith(QStringLiteral(".db"))) {
      files << f.filePath();
    }
  }
  // Finding no file is a failure, so a store without its shards cannot pass as one without stray
  // rows.
  if (files.isEmpty()) return false;
  for (const QString& file : files) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
    QStringList tables;
    sqlite3_stmt* st = nullptr;
    // `match` goes into the statement as SQL text, so it must be a complete condition on
    // sqlite_master.
    const std::string find = std::string("select name from sqlite_master where type='table' and ") + match;
    if (sqlite3_prepare_v2(db, find.c_str(), -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const QString& t : tables) {
      const QByteArray q = QStringLiteral("select %1 from \"%2\"").arg(QLatin1String(column), t).toUtf8();
      if (sqlite3_prepare_v2(db, q.constData(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
      }
      while (sqlite3_step(st) == SQLITE_ROW) {
        // SQLite converts the value to text, so numeric ids from different tables compare as
        // decimal strings.
        out->insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        ++*rows;
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
  }
  return true;
}

// Empty when the store at `path` matches the server; else what is wrong.
QString verify(const QString& path, const ServerState& server) {
  // With an INBOX of 50,000 and 10 folders of 1,000 this comes to 60,000.
  qint64 expected = 0;
  for (const auto& [name, uids] : server) expected += qint64(uids.size());
  QSet<qint64> claimed;  // row ids some folder holds
  {
    BenchAccount account;
    if (!account.open(path, true)) return QStringLiteral("the store does not open");
    for (const auto& [name, uids] : server) {
      const FolderPtr f = account.model->isFolderPresentName(name);
      if (!f) return QStringLiteral("no folder %1").arg(name);
      if (f->fetched() != 1) return QStringLiteral("%1 not complete").arg(name);
      QList<qint64> have = f->Uids();
      // Sorting puts equal uids side by side, where adjacent_find sees them. With no uid twice,
      // the same count as the server and every server uid found below, the folder holds exactly
      // the server's uids.
      std::sort(have.begin(), have.end());
      if (std::adjacent_find(have.begin(), have.end()) != have.end()) return QStringLiteral("a uid twice in %1").arg(name);
      if (have.size() != qsizetype(uids.size()))
        return QStringLiteral("%1 holds %2 of %3").arg(name).arg(have.size()).arg(uids.size());
      for (const auto& [uid, flags] : uids) {
        const LightModelPtr r = f->MessageForUid(uid);
        FolderEntry e;
        // The flags are read from the record's entry for this folder, not from the record as a
        // whole.
        if (!r || !r->FolderEntryFor(f->rowid(), &e)) return QStringLiteral("uid %1 of %2 missing").arg(uid).arg(name);
        // The store and the server layer have their own flag bits, so each is reduced to yes or no
        // before comparing.
        if (bool(e.flags & kFlagSeen) != bool(flags & MCOMessageFlagSeen) ||
            bool(e.flags & kFlagFlagged) != bool(flags & MCOMessageFlagFlagged))
          return QStringLiteral("uid %1 of %2: flags %3, the server's %4").arg(uid).arg(name).arg(e.flags).arg(flags);
        claimed.insert(r->rowid());
      }
    }
    // Two messages sharing one record would leave the set short, 59,999 for 60,000. The index
    // count after it catches the opposite: records that no folder holds.
    if (qint64(claimed.size()) != expected) return QStringLiteral("%1 records for %2 messages").arg(claimed.size()).arg(expected);
    if (qint64(account.model->store()->index().CountLightMessages()) != expected)
      return QStringLiteral("%1 records in the index").arg(account.model->store()->index().CountLightMessages());
    // The account is closed before its files are opened directly below.
    account.close();
  }
  QSet<QString> rowids, messageIds, searchIds, threadIds;
  qint64 messageRows = 0, idRows = 0, searchRows = 0, threadRows = 0;
  if (!columnValues(path, QStringLiteral("Message_"), "name like 'Message%'", "idx", &rowids, &messageRows) ||
      !columnValues(path, QStringLiteral("Message_"), "name like 'Message%'", "messageid", &messageIds, &idRows))
    return QStringLiteral("the Message shards do not read");
  // Matching on the CREATE VIRTUAL statement picks the search tables themselves and leaves out the
  // ordinary tables SQLite keeps behind them.
  if (!columnValues(path, QStringLiteral("Search_"), "sql like 'CREATE VIRTUAL%'", "idx", &searchIds, &searchRows))
    return QStringLiteral("the Search shards do not read");
  if (!columnValues(path, QStringLiteral("Data"), "name = 'Thread'", "messageid", &threadIds, &threadRows))
    return QStringLiteral("the Thread table does not read");
  // The row count catches a message stored twice or lost; the distinct Message-IDs catch a
  // duplicate that hides a loss.
  if (messageRows != expected || messageIds.size() != expected)
    return QStringLiteral("%1 Message rows, %2 Message-IDs for %3 messages").arg(messageRows).arg(messageIds.size()).arg(expected);
  for (const QString& id : rowids)
    if (!claimed.contains(id.toLongLong())) return QStringLiteral("Message row %1 in no folder").arg(id);
  // Checked in one direction: a Search row needs its message, but a message without a Search row
  // passes. The same holds for Thread rows below.
  for (const QString& id : searchIds)
    if (!rowids.contains(id)) return QStringLiteral("Search row %1 without its message").arg(id);
  if (searchRows != searchIds.size()) return QStringLiteral("%1 Search rows for %2 messages").arg(searchRows).arg(searchIds.size());
  for (const QString& id : threadIds)
    if (!messageIds.contains(id)) return QStringLiteral("Thread row %1 without its message").arg(id);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before anything else: the child uses the server the parent already started and must
  // not start or stop one.
  if (argc == 3 && std::string(argv[1]) == "--sync") return syncToEnd(QString::fromLocal8Bit(argv[2]));
  // Zero, a negative number or text that is no number gives one run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  if (runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "could not start the driver's Dovecot\n");
    return 1;
  }
  // Exit status 1 means the benchmark could not be carried out and stands until the runs are done;
  // then it becomes 0, or 2 when a store was wrong.
  int failures = 0, status = 1;
  do {
    // The order matters: the files must exist and belong to Dovecot before startingFlags can
    // change them through the server.
    if (!fillMainMailbox(kDir, kPortBase, kUser, kPassword, kInbox, kFolders, kPerFolder) ||
        !giveToDovecot(fs::path(kDir) / "mail/main" / kUser) || !startingFlags()) {
      std::fprintf(stderr, "could not write the mailboxes\n");
      break;
    }
    QTemporaryDir dir;
    // Two uninterrupted syncs first: the first has the server index its folders, the length of
    // the second (on a warm server, as the runs find it) bounds the moments they are killed at.
    const QString first = dir.filePath(QStringLiteral("whole"));
    double whole = 0;
    for (int round = 0; round < 2; ++round) {
      // The second round must start from an empty store too, or it would time a sync with little
      // left to do.
      QDir(first).removeRecursively();
      const auto calibrate = Clock::now();
      if (waitExit(spawnSync(first)) != 0) {
        whole = 0;
        break;
      }
      whole = since(calibrate);
    }
    if (whole <= 0) {
      std::fprintf(stderr, "the uninterrupted sync failed\n");
      break;
    }
    ServerState server;
    if (!readServer(&server)) break;
    const QString clean = verify(first, server);
    std::fprintf(stderr, "uninterrupted: %.2f s %s\n", whole, clean.isEmpty() ? "ok" : qPrintable(clean));
    // This failure counts as well, so ten runs can report up to 11 failures.
    if (!clean.isEmpty()) ++failures;

    std::mt19937 random(std::random_device{}());
    std::uniform_real_distribution<double> moment(0.02, 0.98);
    for (int run = 1; run <= runs; ++run) {
      const QString path = dir.filePath(QStringLiteral("run%1").arg(run));
      // For a whole sync of 30 s the kill falls between 0.6 s and 29.4 s. Both times count from
      // the spawn, so process start-up is in each.
      const double at = moment(random) * whole;
      const pid_t child = spawnSync(path);
      std::this_thread::sleep_for(std::chrono::duration<double>(at));
      // kill also succeeds on a child that has ended but has not been waited for, so it must come
      // before waitExit, and the message below also asks for the exit status 128 + SIGKILL, which
      // is 137.
      const bool killed = ::kill(child, SIGKILL) == 0;
      // Waiting here makes sure the first child is gone before another process opens the same
      // store.
      const int ended = waitExit(child);
      // Changed while no sync runs, so the restarted one must also pick up new states of messages
      // the first child had already stored.
      changeFlags(run);
      const auto restart = Clock::now();
      const int second = waitExit(spawnSync(path));
      const double rest = since(restart);
      // Read anew for every run because changeFlags has moved the server on; `server` from before
      // the runs would no longer match.
      ServerState now;
      QString why = second != 0 ? QStringLiteral("the restarted sync ended with %1").arg(second)
                    : !readServer(&now) ? QStringLiteral("the server does not answer")
                                        : verify(path, now);
      if (!why.isEmpty()) ++failures;
      std::fprintf(stderr, "run %d: killed at %.2f s (%s), restart synced in %.2f s: %s\n", run, at,
                   killed && ended == 128 + SIGKILL ? "mid-sync" : "after its end", rest,
                   why.isEmpty() ? "ok" : qPrintable(why));
      QDir(path).removeRecursively();
    }
    std::printf("crash_runs: %d\n", runs);
    std::printf("crash_failures: %d\n", failures);
    status = failures == 0 ? 0 : 2;
  } while (false);
  // Each break above ends here, so a server that was started is also stopped.
  runScript("stop", kDir, kPortBase);
  return status;
}
