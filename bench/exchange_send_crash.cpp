// Crash safety of sending through Exchange, run by hand (a minute or two, not for the test run).
// Per run a child process opens a Local.db of its own and alice's Exchange account on the loopback
// EWS stand-in (tests/servers/ews_server.py, one for all runs, with its spool counting the
// submissions per Message-ID), starts the outbox over the program's Exchange routes and copies, and
// enqueues 50 messages (2 KB to 1 MB), with pauses of 50 ms in the commit's windows. The parent
// kills it with SIGKILL at a random moment; a second child on the same outbox starts, lets the
// searches by Message-ID run for what was left in doubt, and stops once each such row was looked
// for and nothing else is under way. Nobody answers for the user. Then, per Message-ID of the run:
// submitted at most once (duplicates), and a submitted message is marked sent (gone from the
// outbox) or is one whose send was never told done (left for the user: not_marked). Ten runs by
// default (`bench_exchange_send_crash [runs]`); prints send_crash_duplicates (limit 0),
// submitted_not_marked_sent (limit 0), runs, failures, submissions, found_by_search and
// left_for_the_user.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <signal.h>

#include <map>
#include <random>
#include <thread>

#include "BenchCrash.h"
#include "BenchEwsServer.h"
#include "BenchSend.h"
#include "support/ExchangeCrashRun.h"
#include "accounts/AccountTestSupport.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "backends/exchange/ews/EwsChecker.h"
#include "model/MessageDetails.h"
#include "model/ModelServices.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/net/HttpEngine.h"
#include "send/ExchangeOutbox.h"
#include "support/InstallKeyForTesting.h"

#include <future>

using namespace skylark;
using namespace skylark::bench;

namespace {

constexpr int kMessages = 50;

QString recipient(int run, int n) { return QStringLiteral("crash-%1-%2@corp.example").arg(run).arg(n); }

// The program's copies, counting the searches each row had.
class CountedSearches final : public OutboxCopies {
 public:
  explicit CountedSearches(std::shared_ptr<OutboxCopies> inner) : inner_(std::move(inner)) {}
  bool wantsCopy(const OutboxRow& row, const LightModelPtr& m) override { return inner_->wantsCopy(row, m); }
  Result copyToSent(const OutboxRow& row, const LightModelPtr& m) override { return inner_->copyToSent(row, m); }
  std::optional<bool> foundInSent(const OutboxRow& row, const LightModelPtr& m) override {
    const auto found = inner_->foundInSent(row, m);
    QMutexLocker l(&mutex_);
    searched_.insert(row.rowid);
    if (found && *found) ++found_;
    return found;
  }
  bool connected(const OutboxRow& row) override { return inner_->connected(row); }
  bool searched(qint64 rowid) {
    QMutexLocker l(&mutex_);
    return searched_.contains(rowid);
  }
  int found() {
    QMutexLocker l(&mutex_);
    return found_;
  }

 private:
  std::shared_ptr<OutboxCopies> inner_;
  QMutex mutex_;
  QSet<qint64> searched_;
  int found_ = 0;
};

// The child: `recover` 0 enqueues the run's messages; 1 lets the searches find what the kill left.
int child(const QString& dir, int run, bool recover, int port) {
  // alice's account with the message detail builder the program installs at start: Sent Items
  // syncs after each send.
  skylark::testing::exchangecrash::HttpAccount alice;
  if (!alice.open(dir + (recover ? QStringLiteral("/data-recover") : QStringLiteral("/data")), port)) return 3;
  const std::shared_ptr<ExchangeAccount> account = alice.account;
  if (account->ListFolders().error) return 3;

  BenchOutbox outbox(dir + QStringLiteral("/outbox"), account, nullptr, 50);
  outbox.scheduler->stop();  // the one with the Exchange routes and copies takes its place
  OutboxAccountFor accountFor = [account](qint64) -> AccountModelPtr { return account; };
  OutboxScheduler::Ports ports;
  ports.store = outbox.store;
  ports.routes = std::make_shared<OutboxRoutesByKind>(accountFor, std::make_shared<SmtpOutboxRoutes>(accountFor),
                                                      std::make_shared<ExchangeOutboxRoutes>(accountFor));
  const auto store = outbox.store;
  auto copies = std::make_shared<CountedSearches>(std::make_shared<ExchangeOutboxCopies>(
      accountFor, std::make_shared<NoOutboxCopies>(), [store](const OutboxRow& row) { return store->readSpool(row.rowid); }));
  ports.copies = copies;
  ports.windowDelayMs = 50;
  // The rows left in doubt by the kill, before the scheduler looks at them.
  QSet<qint64> inDoubt;
  for (const OutboxRow& r : outbox.store->rowsIn({OutboxState::kUnknown})) inDoubt.insert(r.rowid);
  auto scheduler = OutboxScheduler::create(ports);
  scheduler->start();
  if (!recover) {
    std::mt19937 random(uint32_t(run * 7919));
    for (int n = 0; n < kMessages; ++n) {
      OutgoingMessage m = outbox.message(recipient(run, n), QStringLiteral("Crash run %1, message %2.").arg(run).arg(n));
      const int size = n % 10 == 0 ? (1 << 20) : int(2048 + random() % 18000);
      QByteArray bytes(size, 'x');
      for (int i = 0; i < size; i += 64) bytes[i] = char('a' + (i / 64) % 26);
      m.attachments = {MCOAttachment::attachmentWithData(bytes, QStringLiteral("part.bin"))};
      const auto done = scheduler->enqueue(m, 0);
      if (!done.error.ok()) return 4;
      appendLine(dir + QStringLiteral("/enqueued"), outbox.store->row(done.rowid)->messageId);
    }
  }
  using namespace OutboxState;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (std::chrono::steady_clock::now() < end) {
    bool settled = outbox.store->rowsIn({kDelayed, kQueued, kSending, kProgress, kSent}).isEmpty() && scheduler->running() == 0;
    for (qint64 id : inDoubt) settled = settled && copies->searched(id);
    if (settled) {
      if (recover) appendLine(dir + QStringLiteral("/found"), QString::number(copies->found()));
      scheduler->stop();
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 5;  // did not settle
}

// The stand-in's submissions per Message-ID (in brackets).
QJsonObject spoolOf(const EwsServer& server) {
  QProcess client;
  client.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SKYLARK_SOURCE_DIR "/tests/servers/ews_mailbox.py"), QStringLiteral("control"),
                                                    QStringLiteral("http://127.0.0.1:%1").arg(server.port), QStringLiteral("spool"),
                                                    QStringLiteral("{}")});
  if (!client.waitForFinished(30000) || client.exitCode() != 0) return {};
  return QJsonDocument::fromJson(client.readAllStandardOutput()).object().value(QStringLiteral("spool")).toObject();
}

QString bracketed(const QString& id) { return id.startsWith(QLatin1Char('<')) ? id : QLatin1Char('<') + id + QLatin1Char('>'); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc >= 4 && (strcmp(argv[1], "--child") == 0 || strcmp(argv[1], "--recover") == 0))
    return child(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), strcmp(argv[1], "--recover") == 0,
                 qEnvironmentVariableIntValue("SKYLARK_BENCH_EWS_PORT"));
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  EwsServer server;
  if (!server.start()) {
    std::fprintf(stderr, "the EWS stand-in did not start\n");
    return 2;
  }
  // The children find the stand-in's port in the environment.
  qputenv("SKYLARK_BENCH_EWS_PORT", QByteArray::number(server.port));
  QTemporaryDir root;
  std::mt19937 random(12345);
  int failures = 0, duplicates = 0, notMarked = 0, submitted = 0, found = 0, leftForUser = 0;
  for (int run = 0; run < runs; ++run) {
    const QString dir = root.filePath(QStringLiteral("run%1").arg(run));
    QDir().mkpath(dir);
    if (!childKilledAfter(dir, run, int(300 + random() % 2500))) {
      ++failures;
      continue;
    }
    const pid_t second = spawnSelf("--recover", dir, run);
    const int status = waitExit(second);
    if (status != 0) {
      std::fprintf(stderr, "run %d: the recovery ended with %d\n", run, status);
      ++failures;
    }
    const QStringList foundLines = lines(dir + QStringLiteral("/found"));
    if (!foundLines.isEmpty()) found += foundLines.last().toInt();
    const auto rows = outboxStates(dir + QStringLiteral("/outbox/Local.db"), "messageId");
    const QJsonObject spool = spoolOf(server);
    for (const QString& id : lines(dir + QStringLiteral("/enqueued"))) {
      const int n = spool.value(bracketed(id)).toObject().value(QStringLiteral("submissions")).toInt();
      const auto row = rows.find(id);
      const qint64 state = row == rows.end() ? -1 : row->second;
      if (n > 1) {
        std::fprintf(stderr, "run %d: %s submitted %d times\n", run, qPrintable(id), n);
        ++duplicates;
      }
      if (n >= 1) ++submitted;
      if (n >= 1 && state != -1) {
        std::fprintf(stderr, "run %d: %s submitted and still in the outbox in state %lld\n", run, qPrintable(id), state);
        ++notMarked;
      }
      if (n == 0 && state == OutboxState::kUnknown) ++leftForUser;
    }
  }
  std::printf("send_crash_duplicates: %d (limit 0)\n", duplicates);
  std::printf("submitted_not_marked_sent: %d (limit 0)\n", notMarked);
  std::printf("runs: %d\nfailures: %d\nsubmissions: %d\nfound_by_search: %d\nleft_for_the_user: %d\n", runs, failures, submitted, found,
              leftForUser);
  return failures || duplicates || notMarked ? 1 : 0;
}
