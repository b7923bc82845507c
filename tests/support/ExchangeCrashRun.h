// Kill -9 runs of an Exchange account's sync, shared by bench/exchange_crash and its test-sized
// form in the Exchange account's suite. One store for all runs: per run a child process opens
// alice's account on the loopback EWS stand-in (tests/servers/ews_server.py, over plain http) and
// syncs every mail folder; it is killed with SIGKILL at a random moment. A second child then syncs
// to the end and writes what its store holds; that is compared with the stand-in's mailbox: every
// server item in its folder once, with the server's read and flagged states, and the folder's index
// rows equal to the server's items. Between runs the mailbox changes: deliveries, deletions, flags,
// moves between the Inbox and Projects, and every third run a refused Inbox state.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "accounts/AccountTestSupport.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "backends/exchange/ews/EwsChecker.h"
#include "model/FolderModel.h"
#include "model/MessageDetails.h"
#include "model/ModelServices.h"
#include "platform/net/HttpEngine.h"
#include "support/InstallKeyForTesting.h"

namespace skylark::testing::exchangecrash {

// A command of the stand-in's control path and its answer (empty when it failed).
using Control = std::function<QJsonObject(const QString& command, const QJsonObject& args)>;

inline QString verdictPath(const QString& dir) { return dir + QStringLiteral("/verdict"); }

// alice's account on the stand-in at that port over plain http, its store under `data`, with the
// record builder and the Exchange connections the program installs at start.
struct HttpAccount {
  accountstest::AccountEnv env;
  const InstallKey key = installKeyForTesting();
  std::shared_ptr<http::HttpEngine> engine = http::HttpEngine::create();
  QTemporaryDir trust;
  std::shared_ptr<ews::EwsChecker> checker = std::make_shared<ews::EwsChecker>(engine, trust.path());
  std::shared_ptr<ExchangeAccount> account;

  bool open(const QString& data, int port, ExchangeNeighbours neighbours = {}) {
    QDir().mkpath(data);
    env.install([&](AccountServices& s) { s.dataRoot = data; });
    ModelServices services = ModelServices::get();
    services.details = std::make_shared<MessageDetails>();
    ModelServices::install(key, services);
    CTCoreAccountBase::setExchangeMaker(key, [weak = std::weak_ptr<ews::EwsChecker>(checker)](const std::shared_ptr<AccountModel>& a,
                                                                                                const ProviderPtr& p, qint64 idx, qint64 time,
                                                                                                const QString& name) {
      return ews::CTCoreAccountExchange::create(weak.lock(), a, p, idx, time, name);
    });
    auto provider = ProviderModel::init();
    provider->setKeyProvider(kProviderExchange);
    provider->setName(QStringLiteral("EXCHANGE"));
    provider->setUserName(QStringLiteral("Alice Corp"));
    provider->setMail(QStringLiteral("alice@corp.test"));
    provider->setEndPoint(QStringLiteral("http://127.0.0.1:%1/EWS/Exchange.asmx").arg(port));
    provider->setRServer(QStringLiteral("localhost"));
    provider->setRUser(QStringLiteral("CORP\\alice"));
    provider->setRPswd(QStringLiteral("alice-secret"));
    account = std::make_shared<ExchangeAccount>(std::move(neighbours));
    account->setProvider(provider);
    // The same account again on a later start: the store under `data` holds its row.
    if (!account->CreateAccount()) return false;
    std::promise<void> loaded;
    account->LoadAccount(false, [&loaded] { loaded.set_value(); });
    return loaded.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready && account->storeOpen();
  }
  ~HttpAccount() {
    if (account) (void)account->CloseDb();
    account.reset();
    CTCoreAccountBase::setExchangeMaker(key, nullptr);
    checker.reset();
    engine->shutdown();
  }
};

// The child: `verify` false syncs until killed (or done); true syncs to the end, then writes the
// verdict file. 0 when done, 3 when the account did not open, 5 when it did not settle in time.
inline int child(const QString& dir, int port, bool verify) {
  HttpAccount alice;
  if (!alice.open(dir + QStringLiteral("/data"), port)) return 3;
  const std::shared_ptr<ExchangeAccount>& account = alice.account;
  const auto mailFolders = [&] {
    QList<FolderPtr> out;
    for (const FolderPtr& f : account->AllRealFolders())
      if (f && !f->uniqueIdx().isEmpty() && f->standardFolderid() < 50) out << f;
    return out;
  };
  bool settled = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (!settled && std::chrono::steady_clock::now() < end) {
    if (account->ListFolders().error) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    bool clean = true;
    for (const FolderPtr& f : mailFolders()) clean = !account->SyncFolder(f).error && clean;
    for (const FolderPtr& f : mailFolders())
      clean = clean && account->index().pendingCount(f->rowid(), ExchangeAccount::kMaxTries) == 0 && account->index().resetGeneration(f->rowid()) == 0;
    settled = clean;
  }
  if (verify && settled) {
    QFile out(verdictPath(dir));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 4;
    for (const FolderPtr& f : mailFolders()) {
      const QList<LightModelPtr> records = f->Messages();
      out.write(QStringLiteral("F\t%1\t%2\t%3\n").arg(f->uniqueIdx()).arg(account->index().rowCount(f->rowid())).arg(records.size()).toUtf8());
      for (const LightModelPtr& r : records) {
        const qint64 flags = r->flagsforFolder(f);
        out.write(QStringLiteral("M\t%1\t%2\t%3\t%4\n")
                      .arg(f->uniqueIdx(), account->index().itemIdFor(r->UidForFolderId(f->rowid())))
                      .arg((flags & kFlagSeen) ? 1 : 0)
                      .arg((flags & kFlagFlagged) ? 1 : 0)
                      .toUtf8());
      }
    }
  }
  return settled ? 0 : 5;
}

// What the verdict file says against the stand-in's snapshot: one line per fault (none: the run
// passed).
inline QStringList compare(const QString& dir, const QJsonObject& snapshot) {
  QStringList faults;
  QFile in(verdictPath(dir));
  if (!in.open(QIODevice::ReadOnly)) return {QStringLiteral("no verdict was written")};
  const QJsonObject folders = snapshot.value(QStringLiteral("folders")).toObject();
  QHash<QString, QSet<QString>> seen;
  QSet<QString> listed;
  for (const QByteArray& raw : in.readAll().split('\n')) {
    const QStringList p = QString::fromUtf8(raw).split(QLatin1Char('\t'));
    if (p.size() == 4 && p[0] == QLatin1String("F")) {
      listed.insert(p[1]);
      const qint64 items = folders.value(p[1]).toObject().value(QStringLiteral("items")).toObject().size();
      if (p[2].toLongLong() != items) faults << QStringLiteral("%1: %2 index rows for %3 items").arg(p[1], p[2]).arg(items);
      if (p[3].toLongLong() != items) faults << QStringLiteral("%1: %2 messages for %3 items").arg(p[1], p[3]).arg(items);
    } else if (p.size() == 5 && p[0] == QLatin1String("M")) {
      const QJsonObject item = folders.value(p[1]).toObject().value(QStringLiteral("items")).toObject().value(p[2]).toObject();
      if (item.isEmpty()) faults << QStringLiteral("%1: %2 is not on the server").arg(p[1], p[2]);
      else if (item.value(QStringLiteral("read")).toBool() != (p[3] == QLatin1String("1")) ||
               item.value(QStringLiteral("flagged")).toBool() != (p[4] == QLatin1String("1")))
        faults << QStringLiteral("%1: %2 is read %3 flagged %4 here, read %5 flagged %6 there")
                      .arg(p[1], p[2], p[3], p[4])
                      .arg(item.value(QStringLiteral("read")).toBool())
                      .arg(item.value(QStringLiteral("flagged")).toBool());
      if (seen[p[1]].contains(p[2])) faults << QStringLiteral("%1: %2 is stored twice").arg(p[1], p[2]);
      seen[p[1]].insert(p[2]);
    }
  }
  for (const char* must : {"AAMkInbox", "AAMkProjects"})
    if (!listed.contains(QLatin1String(must))) faults << QStringLiteral("%1 was not synced").arg(QLatin1String(must));
  return faults;
}

// The mailbox's changes between two runs.
inline bool change(const Control& control, std::mt19937& random, int run, int deliveries) {
  const QJsonObject snapshot = control(QStringLiteral("snapshot"), {});
  if (snapshot.isEmpty()) return false;
  const QJsonObject folders = snapshot.value(QStringLiteral("folders")).toObject();
  QStringList inbox = folders.value(QStringLiteral("AAMkInbox")).toObject().value(QStringLiteral("items")).toObject().keys();
  QStringList projects = folders.value(QStringLiteral("AAMkProjects")).toObject().value(QStringLiteral("items")).toObject().keys();
  const auto pick = [&](QStringList& from) {
    if (from.isEmpty()) return QString();
    return from.takeAt(qsizetype(random() % from.size()));
  };
  bool ok = !control(QStringLiteral("bulk"), {{"folder", "AAMkInbox"}, {"count", deliveries}, {"prefix", QStringLiteral("run%1-").arg(run)}}).isEmpty();
  for (int n = 0; n < 3; ++n)
    ok = ok && !control(QStringLiteral("deliver"), {{"folder", "AAMkProjects"}, {"subject", QStringLiteral("Run %1 plan %2").arg(run).arg(n)}}).isEmpty();
  for (int n = 0; n < 5; ++n)
    if (const QString id = pick(inbox); !id.isEmpty()) ok = ok && !control(QStringLiteral("delete"), {{"id", id}}).isEmpty();
  for (int n = 0; n < 10; ++n)
    if (const QString id = pick(inbox); !id.isEmpty())
      ok = ok && !control(QStringLiteral("mark"), {{"id", id}, {"read", bool(random() % 2)}, {"flagged", bool(random() % 2)}}).isEmpty();
  for (int n = 0; n < 3; ++n)
    if (const QString id = pick(inbox); !id.isEmpty()) ok = ok && !control(QStringLiteral("move"), {{"id", id}, {"folder", "AAMkProjects"}}).isEmpty();
  if (const QString id = pick(projects); !id.isEmpty()) ok = ok && !control(QStringLiteral("move"), {{"id", id}, {"folder", "AAMkInbox"}}).isEmpty();
  if (run % 3 == 2) ok = ok && !control(QStringLiteral("invalidate"), {{"folder", "AAMkInbox"}}).isEmpty();
  return ok;
}

struct Figures {
  int runs = 0, failures = 0;
  QStringList faults;
};

// `runs` runs on `root` (one store for all). `killedAfter(ms)`: a syncing child started and killed
// after ms (false when it did not start); `verified()`: the verifying child's exit code.
inline Figures runAll(int runs, int firstMailbox, int deliveries, int minKillMs, int maxKillMs, const QString& root, const Control& control,
                      const std::function<bool(int ms)>& killedAfter, const std::function<int()>& verified) {
  Figures figures;
  std::mt19937 random(4242);
  if (control(QStringLiteral("bulk"), {{"folder", "AAMkInbox"}, {"count", firstMailbox}}).isEmpty()) {
    figures.failures = runs;
    figures.faults << QStringLiteral("the mailbox was not filled");
    return figures;
  }
  for (int run = 0; run < runs; ++run) {
    ++figures.runs;
    if (run > 0 && !change(control, random, run, deliveries)) figures.faults << QStringLiteral("run %1: the mailbox was not changed").arg(run);
    QStringList faults;
    if (!killedAfter(minKillMs + int(random() % uint32_t(std::max(1, maxKillMs - minKillMs))))) faults << QStringLiteral("the child did not start");
    QFile::remove(verdictPath(root));
    if (const int code = verified(); code != 0) faults << QStringLiteral("the verifying child ended with %1").arg(code);
    else faults += compare(root, control(QStringLiteral("snapshot"), {}));
    if (!faults.isEmpty()) {
      ++figures.failures;
      for (const QString& f : faults.mid(0, 10)) figures.faults << QStringLiteral("run %1: %2").arg(run).arg(f);
    }
  }
  return figures;
}

}  // namespace skylark::testing::exchangecrash
