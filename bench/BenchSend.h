// What the send benchmarks share: an outbox on a Local.db of its own, sending through the shipped
// SMTP routes to the benchmark's own loopback servers, and the Python anchors on the same servers.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <string>

#include "BenchImapServer.h"
#include "accounts/AccountModel.h"
#include "accounts/ProviderModel.h"
#include "send/LocalController.h"
#include "send/OutboxScheduler.h"
#include "send/SmtpOutboxRoutes.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

namespace skylark::bench {

// An account of the servers' user `user` on their plain SMTP port, without a log-in.
inline AccountModelPtr benchSmtpAccount(int portBase, const QString& user) {
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderGenericImap);
  p->setMail(user + QStringLiteral("@example.org"));
  p->setSUser(user);
  p->setSServer(QStringLiteral("127.0.0.1"));
  p->setSPort(portBase + 30);
  p->setSTls(0);
  p->setSAuth(false);
  return AccountModel::AccountWithCreateUserWithProvider(p);
}

// Counts what the scheduler tells: transfers started and messages sent.
class CountingEvents final : public OutboxEvents {
 public:
  std::atomic<int> sentCount{0};
  std::atomic<int64_t> firstStart{0}, lastSent{0};
  void started(const LightModelPtr&) override {
    int64_t zero = 0;
    firstStart.compare_exchange_strong(zero, now());
  }
  void sent(const LightModelPtr&) override {
    lastSent = now();
    ++sentCount;
  }
  static int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
};

struct BenchOutbox {
  std::shared_ptr<DbQuill> db;
  std::shared_ptr<LocalController> store;
  std::shared_ptr<OutboxScheduler> scheduler;
  std::shared_ptr<CountingEvents> events = std::make_shared<CountingEvents>();
  AccountModelPtr account;

  BenchOutbox(const QString& folder, AccountModelPtr acc, std::shared_ptr<OutboxCopies> copies = {}, int windowDelayMs = 0)
      : account(std::move(acc)) {
    QDir().mkpath(folder);
    db = DbQuill::initWithName(QStringLiteral("Local"), folder, false);
    StoreSchema::InitLocalDb(*db);
    const AccountModelPtr a = account;
    store = LocalController::create(db, folder + QStringLiteral("/Messages"), {[a](qint64) -> AccountPtr { return a; }, {}});
    store->Load();
    OutboxScheduler::Ports ports;
    ports.store = store;
    ports.routes = std::make_shared<SmtpOutboxRoutes>([a](qint64) { return a; }, 60);
    if (copies) ports.copies = copies;
    ports.events = events;
    ports.windowDelayMs = windowDelayMs;
    scheduler = OutboxScheduler::create(ports);
  }
  ~BenchOutbox() {
    scheduler->stop();
    (void)db->CloseDb();  // the bench's own store at its end: nothing is lost if it fails
  }
  OutgoingMessage message(const QString& to, const QString& text) const {
    OutgoingMessage m;
    m.accRowId = 1;
    m.identityName = QStringLiteral("Bench");
    m.identityAddress = account->mail();
    m.to = {MCOAddress::addressWithMailbox(to)};
    m.subject = QStringLiteral("Bench message");
    m.text = text;
    return m;
  }
};

// Whether `done` came true within the bound, looked at every 200 µs.
inline bool waitUntil(const std::function<bool()>& done, int seconds = 600) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// smtplib sending a file's bytes to one recipient on one connection: its seconds on stdout.
// Arguments: the file, the port, the sender, the recipient.
inline const char* kSmtplibOne = R"(
import smtplib, sys, time
data = open(sys.argv[1], 'rb').read()
t = time.monotonic()
s = smtplib.SMTP('127.0.0.1', int(sys.argv[2]))
s.sendmail(sys.argv[3], [sys.argv[4]], data)
print(time.monotonic() - t)
s.quit()
)";

// `n` bytes that no compressor shrinks, the same for a seed in every run.
inline QByteArray randomBytes(qsizetype n, quint32 seed = 7) {
  QByteArray b(n, Qt::Uninitialized);
  QRandomGenerator gen(seed);
  for (qsizetype i = 0; i + 4 <= n; i += 4) {
    const quint32 v = gen.generate();
    memcpy(b.data() + i, &v, 4);
  }
  return b;
}

// Runs a Python program with arguments; its standard output (trimmed), empty on failure.
inline QByteArray python(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), program} + args);
  if (!p.waitForFinished(600000) || p.exitCode() != 0) {
    std::fprintf(stderr, "python failed: %s\n", p.readAllStandardError().constData());
    return {};
  }
  return p.readAllStandardOutput().trimmed();
}

}  // namespace skylark::bench
