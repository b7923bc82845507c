// Crash safety of the outbox, run by hand (minutes, not for the test run). Per run a child
// process opens a Local.db of its own, starts the outbox against the benchmark's loopback SMTP
// server and a Dovecot user's folder for the copies in Sent, and enqueues 50 messages (one
// recipient each, a few of them lost-reply, defer-rcpt or reject-data; 2 KB to 2 MB; in half the
// runs with a send delay of 2 s), with pauses of 50 ms in the commit's windows. The parent kills
// it with SIGKILL at a random moment; a second child on the same store starts up, answers each
// message of unknown outcome with Mark as Sent or Send Again at random, and runs to the end.
// Then, per message: delivered at most once (but for a Send Again the user asked for), nothing
// lost (not delivered means still a row with its spool), the copy in Sent at most once.
// Twenty runs by default (`bench_send_crash [runs]`); prints crash_runs, crash_failures,
// duplicates, lost, sent_copy_duplicates, mark_as_sent_answers, unknown_outcomes,
// send_again_answers and where the kills landed (kills_in_12: transfers begun and not ended,
// which the row keeps as 11; kills_in_19, kills_in_17).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <signal.h>
#include <sqlite3.h>

#include <map>
#include <random>
#include <thread>

#include "BenchCrash.h"
#include "BenchImapAccount.h"
#include "BenchSend.h"
#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapSentDrafts.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/MCOIMAPSession.h"
#include "send/ImapOutboxCopies.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

const int kPortBase = benchPortBase(default_ports::kSendCrash);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);
const char* kUser = "user62";
const char* kPassword = "secret-user62";
constexpr int kMessages = 50;

QString sentFolderName(int run) { return QStringLiteral("Crash%1").arg(run); }

QString recipient(int run, int n) {
  const char* prefix = n == 7 || n == 31 ? "lost-reply-" : n == 13 ? "defer-rcpt-" : n == 23 ? "reject-data-" : "";
  return QStringLiteral("%1crash-%2-%3@example.org").arg(QLatin1String(prefix)).arg(run).arg(n);
}

// The copies in Sent through ImapSentDrafts on the run's folder, a new session for each.
struct Copies {
  BenchAccount account;
  ImapSyncNeighbours none;
  std::unique_ptr<ImapFolderCheck> check;
  ImapSendNeighbours neighbours;
  FolderPtr sent;
  std::shared_ptr<ImapSentDrafts> drafts;

  std::shared_ptr<OutboxCopies> open(const QString& path, int run, LocalController& store) {
    account.open(path);
    sent = FolderModel::init();
    sent->setName(sentFolderName(run));
    sent->setSelectable(true);
    sent->setStandardFolderid(kFolderSentMail);
    sent->setAcc(account.model);
    sent = account.folderRows().AddFolder(sent);
    account.addFolder(sent);
    check = std::make_unique<ImapFolderCheck>(account, none);
    drafts = std::make_shared<ImapSentDrafts>(account, store.imapOutbox(), neighbours, *check);
    return std::make_shared<ImapOutboxCopies>([this](const OutboxRow&, const LightModelPtr&) {
      ImapOutboxCopies::Route r;
      r.copies = drafts;
      r.sent = sent;
      r.identity.copySent = true;
      r.run = [](const std::function<Result(MCOIMAPSession&)>& work) {
        auto s = benchSession(kPortBase, kUser, kPassword);
        return work(*s);
      };
      return std::optional<ImapOutboxCopies::Route>(r);
    });
  }
};

bool settled(LocalController& store, const QSet<qint64>& answered) {
  using namespace OutboxState;
  if (!store.rowsIn({kDelayed, kQueued, kSending, kProgress, kSent}).isEmpty()) return false;
  for (const OutboxRow& r : store.rowsIn({kUnknown}))
    if (!answered.contains(r.rowid) || r.failure != kFailureUnknown) return false;
  return true;
}

// The transfers the child began and ended, by row, for where the kill landed: a transfer under
// way is stored as 11, like a message still queued.
class TransferMarks final : public OutboxEvents {
 public:
  explicit TransferMarks(QString dir) : dir_(std::move(dir)) {}
  void started(const LightModelPtr& m) override {
    if (m) appendLine(dir_ + QStringLiteral("/started"), QString::number(m->rowid()));
  }
  void stopped(const LightModelPtr& m) override {
    if (m) appendLine(dir_ + QStringLiteral("/stopped"), QString::number(m->rowid()));
  }

 private:
  QString dir_;
};

// The child: `recover` 0 enqueues the run's messages first; 1 answers what it finds in 19.
int child(const QString& dir, int run, bool recover) {
  const AccountModelPtr account = benchSmtpAccount(kPortBase, QStringLiteral("crash"));
  BenchOutbox outbox(dir + QStringLiteral("/outbox"), account, nullptr, 50);
  Copies copies;
  // The scheduler is made by BenchOutbox; a second one with the copies takes its place.
  outbox.scheduler->stop();
  OutboxScheduler::Ports ports;
  ports.store = outbox.store;
  ports.routes = std::make_shared<SmtpOutboxRoutes>([account](qint64) { return account; }, 10);
  ports.copies = copies.open(dir + QStringLiteral("/account"), run, *outbox.store);
  ports.windowDelayMs = 50;
  if (!recover) ports.events = std::make_shared<TransferMarks>(dir);
  auto scheduler = OutboxScheduler::create(ports);
  scheduler->start();
  std::mt19937 random(uint32_t(run * 7919 + (recover ? 1 : 0)));
  if (!recover) {
    const double delay = run % 2 ? 2.0 : 0.0;
    for (int n = 0; n < kMessages; ++n) {
      OutgoingMessage m = outbox.message(recipient(run, n), QStringLiteral("Crash run %1, message %2.").arg(run).arg(n));
      const int size = n % 10 == 0 ? (2 << 20) : int(2048 + random() % 18000);
      QByteArray bytes(size, 'x');
      for (int i = 0; i < size; i += 64) bytes[i] = char('a' + (i / 64) % 26);
      m.attachments = {MCOAttachment::attachmentWithData(bytes, QStringLiteral("part.bin"))};
      const auto done = scheduler->enqueue(m, delay);
      if (!done.error.ok()) return 4;
      appendLine(dir + QStringLiteral("/enqueued"), recipient(run, n) + QLatin1Char(' ') + outbox.store->row(done.rowid)->messageId);
    }
  }
  QSet<qint64> answered;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (std::chrono::steady_clock::now() < end) {
    if (recover) {
      for (const OutboxRow& r : outbox.store->rowsIn({OutboxState::kUnknown})) {
        if (answered.contains(r.rowid) || r.failure != kFailureUnknown) continue;
        // The user's answer, who cannot know more than the row says.
        answered.insert(r.rowid);
        if (random() % 2) {
          appendLine(dir + QStringLiteral("/again"), r.messageId);
          scheduler->sendAgain(r.rowid);
        } else {
          appendLine(dir + QStringLiteral("/marked"), r.messageId);
          scheduler->markAsSent(r.rowid);
        }
      }
    }
    if (settled(*outbox.store, answered) && scheduler->running() == 0) {
      scheduler->stop();
      copies.account.close();
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 5;  // did not settle
}

// Each row's stored state, by row id.
std::map<qint64, qint64> rowStates(const QString& dbPath) {
  std::map<qint64, qint64> out;
  for (const auto& [idx, state] : outboxStates(dbPath, "idx")) out[idx.toLongLong()] = state;
  return out;
}

QSet<QString> linesOf(const QString& path) {
  QFile f(path);
  QSet<QString> out;
  if (f.open(QIODevice::ReadOnly))
    for (const QByteArray& line : f.readAll().split('\n'))
      if (!line.isEmpty()) out.insert(QString::fromUtf8(line));
  return out;
}

// The rows left: recipient's message id -> (state, spool present).
struct Left {
  qint64 state = -1;
  bool spool = false;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc >= 4 && (strcmp(argv[1], "--child") == 0 || strcmp(argv[1], "--recover") == 0))
    return child(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), strcmp(argv[1], "--recover") == 0);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
  if (runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "the benchmark's servers did not start\n");
    return 2;
  }
  const QString spool = QString::fromStdString(kDir) + QStringLiteral("/smtp/spool");
  QTemporaryDir root;
  std::mt19937 random(12345);
  int failures = 0, duplicates = 0, lost = 0, copyDuplicates = 0, unknown = 0, again = 0, marked = 0, in12 = 0, in19 = 0, in17 = 0;
  auto admin = benchSession(kPortBase, kUser, kPassword);
  for (int run = 0; run < runs; ++run) {
    const QString dir = root.filePath(QStringLiteral("run%1").arg(run));
    QDir().mkpath(dir);
    (void)admin->deleteFolder(sentFolderName(run));  // a folder left by an earlier run, if any
    if (const Error e = admin->createFolder(sentFolderName(run)); !e.ok())
      std::fprintf(stderr, "run %d: cannot make the Sent folder: %s\n", run, qPrintable(e.description));
    const pid_t first = spawnSelf("--child", dir, run);
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 3500));
    if (first <= 0) {
      std::fprintf(stderr, "run %d: the child did not start\n", run);
      ++failures;
      continue;
    }
    kill(first, SIGKILL);  // this run's own child, by its id
    waitExit(first);
    const auto rows = rowStates(dir + QStringLiteral("/outbox/Local.db"));
    const QSet<QString> onTheWire = linesOf(dir + QStringLiteral("/started")) - linesOf(dir + QStringLiteral("/stopped"));
    for (const auto& [rowid, state] : rows) {
      if ((state == 11 || state == 12) && onTheWire.contains(QString::number(rowid))) ++in12;
      if (state == 19) ++in19, ++unknown;
      if (state == 17) ++in17;
    }
    const pid_t second = spawnSelf("--recover", dir, run);
    const int status = waitExit(second);
    if (status != 0) {
      std::fprintf(stderr, "run %d: the recovery ended with %d\n", run, status);
      ++failures;
    }
    // What the server and the Sent folder hold, by recipient and by Message-ID.
    const QStringList againIds = lines(dir + QStringLiteral("/again"));
    const QStringList markedIds = lines(dir + QStringLiteral("/marked"));
    marked += int(markedIds.size());
    again += int(againIds.size());
    std::map<QString, QStringList> deliveredIds;  // recipient -> Message-IDs received
    for (int n = 0; n < kMessages; ++n) {
      const QString r = recipient(run, n);
      for (const QString& name : QDir(spool).entryList({r.toLower() + QStringLiteral("--*.eml")}, QDir::Files)) {
        QFile f(spool + QLatin1Char('/') + name);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray head = f.read(8192);
        const qsizetype at = head.toLower().indexOf("message-id: <");
        const qsizetype close = at < 0 ? -1 : head.indexOf('>', at);
        deliveredIds[r] << (at < 0 ? QString() : QString::fromLatin1(head.mid(at + 13, close - at - 13)));
      }
    }
    std::map<QString, int> copiesById;
    MCOIMAPMessageList inSent;
    uint32_t count = 0;
    if (!admin->messageCount(sentFolderName(run), &count) && count > 0 &&
        !admin->fetchMessagesByNumber(sentFolderName(run), MCOIMAPMessagesRequestKindHeaders,
                                      MCOIndexSet::indexSetWithRange(RangeMake(1, count - 1)), &inSent))
      for (const auto& m : inSent)
        if (m && m->header()) ++copiesById[m->header()->messageID()];
    for (const auto& [id, n] : copiesById)
      if (n > 1) ++copyDuplicates;
    // The rows left, by Message-ID, with their spools.
    std::map<QString, Left> left;
    {
      sqlite3* db = nullptr;
      sqlite3_open_v2(QFile::encodeName(dir + QStringLiteral("/outbox/Local.db")).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT messageId, sendingStatus, signId FROM Local", -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW) {
        const QString id = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        const QString sign = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
        left[id] = {sqlite3_column_int64(st, 1), QFile::exists(dir + QStringLiteral("/outbox/Messages/") + sign + QStringLiteral("/outgoing.eml"))};
      }
      sqlite3_finalize(st);
      sqlite3_close(db);
    }
    std::map<QString, QString> enqueued;  // recipient -> Message-ID
    for (const QString& line : lines(dir + QStringLiteral("/enqueued"))) {
      const QStringList parts = line.split(QLatin1Char(' '));
      if (parts.size() == 2) enqueued[parts[0]] = parts[1];
    }
    for (int n = 0; n < kMessages; ++n) {
      const QString r = recipient(run, n);
      const QStringList ids = deliveredIds[r];
      const bool askedAgain = !ids.isEmpty() && againIds.contains(ids.first());
      if (ids.size() > 1 && !askedAgain) {
        std::fprintf(stderr, "run %d: %s delivered %d times\n", run, qPrintable(r), int(ids.size()));
        ++duplicates;
      }
      if (ids.isEmpty() && enqueued.count(r) && !markedIds.contains(enqueued[r])) {
        // Not delivered: it must still be in the outbox with its spool (unless the user said it
        // was sent: a kill between the commit's record and the terminator leaves such a case).
        const auto row = left.find(enqueued[r]);
        if (row == left.end() || !row->second.spool) {
          std::fprintf(stderr, "run %d: %s lost\n", run, qPrintable(r));
          ++lost;
        }
      }
      for (const QString& id : ids)
        if (!left.count(id) && copiesById[id] == 0 && !r.startsWith(QLatin1String("lost-reply-"))) {
          std::fprintf(stderr, "run %d: %s sent and gone without its copy in Sent\n", run, qPrintable(r));
          ++failures;
          break;
        }
    }
  }
  runScript("stop", kDir, kPortBase);
  std::printf("crash_runs: %d\ncrash_failures: %d\nduplicates: %d\nlost: %d\nsent_copy_duplicates: %d\n", runs, failures, duplicates,
              lost, copyDuplicates);
  std::printf("mark_as_sent_answers: %d\n", marked);
  std::printf("unknown_outcomes: %d\nsend_again_answers: %d\nkills_in_12: %d\nkills_in_19: %d\nkills_in_17: %d\n", unknown, again, in12,
              in19, in17);
  return failures || duplicates || lost || copyDuplicates ? 1 : 0;
}
