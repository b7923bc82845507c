// Crash safety of the composer's drafts, run by hand (minutes, not for the test run). Per run a
// child process opens the program's outbox (AppOutbox) on a Local.db of its own and saves one
// draft over and over as the autosave does, each generation a new text of 20 KB, every fifth one
// a Save that also uploads its copy to the run's Drafts folder on the benchmark's Dovecot. Each
// answered generation is written to a log before the next save. The parent kills the child with
// SIGKILL at a random moment; a second child on the same store starts up, reads the draft back
// and checks it, makes one completed Save and counts the copies in Drafts.
// Twenty runs by default (`bench_draft_crash [runs]`); prints draft_crash_runs,
// draft_crash_failures, lost_generations (a generation answered as saved and not in the file),
// corrupt_rows (a row whose text is not exactly one generation's, or more than one row),
// server_drafts_duplicated (copies in Drafts beyond one after the completed Save),
// server_drafts_missing, saves_before_kill (the mean generation reached), kills_in_upload (kills
// that left an upload recorded and unfinished) and drafts_copies_at_restart_max (the most copies
// Drafts held before the recovery's Save: the old and the new at most, so 2).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>

#include <random>
#include <thread>

#include "BenchCrash.h"
#include "BenchImapAccount.h"
#include "BenchSend.h"
#include "app/outbox/AppOutbox.h"
#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapSentDrafts.h"
#include "platform/mail/MCOIMAPSession.h"
#include "send/ImapOutboxCopies.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

const int kPortBase = benchPortBase(default_ports::kDraftCrash);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);
const char* kUser = "user147";
const char* kPassword = "secret-user147";
constexpr int kGenerations = 600;

QString draftsName(int run) { return QStringLiteral("DraftCrash%1").arg(run); }

// The text of one generation: its number on the first line, then 20 KB that differ by generation.
QString textOf(int run, quint64 generation) {
  return QStringLiteral("run %1 gen %2\n").arg(run).arg(generation) + QString(20000, QChar(u'a' + int(generation % 26)));
}

// The program's outbox on the run's store, its drafts' copies in the run's Drafts folder.
struct Child {
  BenchAccount account;
  ImapSyncNeighbours none;
  std::unique_ptr<ImapFolderCheck> check;
  ImapSendNeighbours neighbours;
  FolderPtr drafts;
  std::shared_ptr<ImapSentDrafts> copies;
  AccountModelPtr smtp = benchSmtpAccount(kPortBase, QString::fromLatin1(kUser));
  std::shared_ptr<AppOutbox> outbox;

  Child(const QString& dir, int run) {
    smtp->setRowid(1);
    account.open(dir + QStringLiteral("/account"));
    drafts = FolderModel::init();
    drafts->setName(draftsName(run));
    drafts->setSelectable(true);
    drafts->setStandardFolderid(kFolderDrafts);
    drafts->setAcc(account.model);
    drafts = account.folderRows().AddFolder(drafts);
    account.addFolder(drafts);
    check = std::make_unique<ImapFolderCheck>(account, none);
    const ImapOutboxCopies::RouteFor route = [this](const OutboxRow&, const LightModelPtr&) {
      std::optional<ImapOutboxCopies::Route> out;
      const auto o = outbox;
      if (!o || !o->store()) return out;
      if (!copies) copies = std::make_shared<ImapSentDrafts>(account, o->store()->imapOutbox(), neighbours, *check);
      ImapOutboxCopies::Route r;
      r.copies = copies;
      r.run = [](const std::function<Result(MCOIMAPSession&)>& work) {
        auto s = benchSession(kPortBase, kUser, kPassword);
        return work(*s);
      };
      out = r;
      return out;
    };
    AppOutbox::Hooks hooks;
    hooks.account = [this](qint64 id) { return id == 1 ? smtp : nullptr; };
    hooks.copies = std::make_shared<ImapOutboxCopies>(route);
    hooks.drafts = route;
    outbox = AppOutbox::create(std::move(hooks));
    const QString folder = dir + QStringLiteral("/outbox");
    QDir().mkpath(folder);
    auto db = DbQuill::initWithName(QStringLiteral("Local"), folder, false);
    StoreSchema::InitLocalDb(*db);
    outbox->open(db, folder + QStringLiteral("/Messages"));
  }
  ~Child() {
    outbox->close();
    account.close();
  }
  DraftSnapshot snapshot(qint64 rowid, quint64 generation, const QString& text) const {
    DraftSnapshot s;
    s.rowid = rowid;
    s.generation = generation;
    s.accRowId = 1;
    s.identityAddress = smtp->mail();
    s.identityName = QStringLiteral("Bench");
    s.to = {MCOAddress::addressWithMailbox(QStringLiteral("draft-crash@example.org"))};
    s.subject = QStringLiteral("Draft crash");
    s.text = text;
    return s;
  }
  // One save as the composer makes it, answered on this (the main) thread.
  DraftSaved save(const DraftSnapshot& s, bool upload) {
    std::optional<DraftSaved> answer;
    auto done = [&](DraftSaved d) { answer = d; };
    if (upload) outbox->uploadDraft(s, done);
    else outbox->saveDraft(s, done);
    while (!answer) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return *answer;
  }
  std::optional<DraftSnapshot> load(qint64 rowid, Error* error) {
    bool answered = false;
    std::optional<DraftSnapshot> out;
    outbox->loadDraft(rowid, [&](std::optional<DraftSnapshot> s, Error e) {
      out = std::move(s);
      *error = e;
      answered = true;
    });
    while (!answered) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return out;
  }
};

int saver(const QString& dir, int run) {
  Child c(dir, run);
  qint64 rowid = 0;
  for (quint64 g = 1; g <= kGenerations; ++g) {
    const DraftSaved d = c.save(c.snapshot(rowid, g, textOf(run, g)), g % 5 == 0);
    if (d.rowid > 0 && !rowid) {
      rowid = d.rowid;
      appendLine(dir + QStringLiteral("/row"), QString::number(rowid));
    }
    // Kept here even when its upload failed: the answer says which generation the row holds.
    if (d.generation == g) appendLine(dir + QStringLiteral("/committed"), QString::number(g));
    else appendLine(dir + QStringLiteral("/errors"), QString::number(g) + QLatin1Char(' ') + d.error.description);
  }
  return 0;
}

// The recovery: the start-up, the draft read back and checked, one completed Save, the copies
// counted. Writes "lost corrupt copies generation pending copiesBefore" to the run's verdict.
int recoverer(const QString& dir, int run) {
  Child c(dir, run);
  const QStringList committed = lines(dir + QStringLiteral("/committed"));
  const quint64 last = committed.isEmpty() ? 0 : committed.last().toULongLong();
  const QStringList rowLine = lines(dir + QStringLiteral("/row"));
  const qint64 rowid = rowLine.isEmpty() ? 0 : rowLine.first().toLongLong();
  int lost = 0, corrupt = 0, copies = 0, pending = 0, before = 0;
  quint64 found = 0;
  if (rowid > 0) {
    Error e;
    const auto s = c.load(rowid, &e);
    if (!s) {
      // Only a row never answered as saved may be missing (the first save's kill).
      if (last > 0) ++lost;
    } else {
      const QString first = s->text.section(QLatin1Char('\n'), 0, 0);
      found = first.section(QLatin1Char(' '), 3, 3).toULongLong();
      if (s->text != textOf(run, found)) ++corrupt;
      if (found < last) ++lost;
      const QList<OutboxRow> rows = c.outbox->store()->rowsIn({0, 1, 2, 3, 4});
      if (rows.size() != 1) ++corrupt;
      // Where the kill landed: an upload recorded and not finished, and what Drafts held then.
      if (const auto r = c.outbox->store()->row(rowid); r && !r->pendingDraftMessageId.isEmpty()) pending = 1;
      uint32_t held = 0;
      if (Error m = benchSession(kPortBase, kUser, kPassword)->messageCount(draftsName(run), &held)) return 4;
      before = int(held);
      const DraftSaved d = c.save(c.snapshot(rowid, found + 1, textOf(run, found + 1)), true);
      if (!d.error.ok()) {
        std::fprintf(stderr, "run %d: the completed save failed: %s\n", run, qPrintable(d.error.description));
        return 3;
      }
      auto s2 = benchSession(kPortBase, kUser, kPassword);
      uint32_t n = 0;
      if (Error m = s2->messageCount(draftsName(run), &n)) return 4;
      copies = int(n);
    }
  }
  appendLine(dir + QStringLiteral("/verdict"),
             QStringLiteral("%1 %2 %3 %4 %5 %6").arg(lost).arg(corrupt).arg(copies).arg(found).arg(pending).arg(before));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc >= 4 && strcmp(argv[1], "--child") == 0) return saver(QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
  if (argc >= 4 && strcmp(argv[1], "--recover") == 0) return recoverer(QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
  if (runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "the benchmark's servers did not start\n");
    return 2;
  }
  QTemporaryDir root;
  std::mt19937 random(4242);
  int failures = 0, lost = 0, corrupt = 0, duplicated = 0, missing = 0, inUpload = 0, mostBefore = 0;
  double reached = 0;
  auto admin = benchSession(kPortBase, kUser, kPassword);
  for (int run = 0; run < runs; ++run) {
    const QString dir = root.filePath(QStringLiteral("run%1").arg(run));
    QDir().mkpath(dir);
    (void)admin->deleteFolder(draftsName(run));  // a folder left by an earlier run, if any
    if (const Error e = admin->createFolder(draftsName(run)); !e.ok())
      std::fprintf(stderr, "run %d: cannot make the Drafts folder: %s\n", run, qPrintable(e.description));
    if (!childKilledAfter(dir, run, int(300 + random() % 4000))) {
      ++failures;
      continue;
    }
    const QStringList committed = lines(dir + QStringLiteral("/committed"));
    reached += committed.isEmpty() ? 0 : committed.last().toDouble();
    const pid_t second = spawnSelf("--recover", dir, run);
    const int status = waitExit(second);
    const QStringList verdict = lines(dir + QStringLiteral("/verdict"));
    if (status != 0 || verdict.size() != 1) {
      std::fprintf(stderr, "run %d: the recovery ended with %d and a verdict of %d lines\n", run, status, int(verdict.size()));
      ++failures;
      continue;
    }
    const QStringList v = verdict.first().split(QLatin1Char(' '));
    lost += v.value(0).toInt();
    corrupt += v.value(1).toInt();
    const int copies = v.value(2).toInt();
    inUpload += v.value(4).toInt();
    mostBefore = std::max(mostBefore, v.value(5).toInt());
    const bool hadRow = !lines(dir + QStringLiteral("/row")).isEmpty();
    if (copies > 1) duplicated += copies - 1;
    if (hadRow && copies == 0) ++missing;
    (void)admin->deleteFolder(draftsName(run));
  }
  runScript("stop", kDir, kPortBase);
  std::printf("draft_crash_runs: %d\n", runs);
  std::printf("draft_crash_failures: %d\n", failures);
  std::printf("lost_generations: %d\n", lost);
  std::printf("corrupt_rows: %d\n", corrupt);
  std::printf("server_drafts_duplicated: %d\n", duplicated);
  std::printf("server_drafts_missing: %d\n", missing);
  std::printf("saves_before_kill: %.1f\n", runs > 0 ? reached / runs : 0.0);
  std::printf("kills_in_upload: %d\n", inUpload);
  std::printf("drafts_copies_at_restart_max: %d\n", mostBefore);
  return failures == 0 && lost == 0 && corrupt == 0 && duplicated == 0 && mostBefore <= 2 ? 0 : 1;
}
