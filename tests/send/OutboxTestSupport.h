// What the outbox's tests share: an outbox on a Local.db of its own with the real scheduler and
// SMTP routes, or on a manual clock over routes of the test's own; accounts of test users, and
// what the SMTP server recorded.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "AccountTestSupport.h"
#include "ConnectionTestSupport.h"
#include "accounts/ProviderModel.h"
#include "platform/foundation/FakeClock.h"
#include "send/LocalController.h"
#include "send/OutboxScheduler.h"
#include "send/SmtpOutboxRoutes.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "support/TestServers.h"

namespace skylark::outboxtest {

using namespace OutboxState;
using testing::TestServers;

// The row's state; -1 once it is gone (sent and done).
inline qint64 stateOf(const LocalController& store, qint64 rowid) {
  const auto r = store.row(rowid);
  return r ? r->state : -1;
}

// A message of one recipient from the identity, as the tests enqueue it.
inline OutgoingMessage testMessage(qint64 accRowId, const QString& from, const QString& to, const QString& text = QStringLiteral("Hello from the outbox.")) {
  OutgoingMessage m;
  m.accRowId = accRowId;
  m.identityAddress = from;
  m.identityName = QStringLiteral("Tester");
  m.to = {MCOAddress::addressWithMailbox(to)};
  m.subject = QStringLiteral("Outbox test");
  m.text = text;
  return m;
}

// A link whose transfer is the test's own function of the data and the gate; `closed` runs when
// the link goes (its connection closed).
class ScriptedLink final : public OutboxLink {
 public:
  using Transfer = std::function<Error(const QByteArray& data, const std::function<bool()>& gate)>;
  explicit ScriptedLink(Transfer transfer, std::function<void()> closed = {}) : transfer_(std::move(transfer)), closed_(std::move(closed)) {}
  ~ScriptedLink() override {
    if (closed_) closed_();
  }
  Error send(const QByteArray& data, std::function<bool()> gate, std::function<void(uint32_t, uint32_t)>) override {
    return transfer_(data, gate);
  }
  void cancel() override {}

 private:
  Transfer transfer_;
  std::function<void()> closed_;
};

// An outbox on a Local.db of its own whose scheduler runs on a manual clock, over the routes,
// copies and events of `ports`.
struct ClockedOutbox {
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> db;
  std::shared_ptr<LocalController> store;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<OutboxScheduler> scheduler;

  explicit ClockedOutbox(OutboxScheduler::Ports ports, std::function<AccountPtr(qint64)> account = {}) {
    db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
    store = LocalController::create(db, dir.filePath(QStringLiteral("Messages")), {std::move(account), {}});
    store->Load();
    ports.store = store;
    ports.clock = clock;
    scheduler = OutboxScheduler::create(ports);
    scheduler->start();
  }
  ~ClockedOutbox() { scheduler->stop(); }
  qint64 send(qint64 accRowId, const QString& from, const QString& to, double delay) {
    const auto done = scheduler->enqueue(testMessage(accRowId, from, to), delay);
    EXPECT_TRUE(done.error.ok()) << done.error.description.toStdString();
    return done.rowid;
  }
  qint64 state(qint64 rowid) const { return stateOf(*store, rowid); }
  // The scheduler's timer call was made: its queue has handled every wake-up posted before.
  bool timerArmed() const { return clock->pendingCalls() > 0; }
};

// A test over a ClockedOutbox, made by open() with the test's routes, copies and events.
class ClockedOutboxTest : public ::testing::Test {
 public:
  std::unique_ptr<ClockedOutbox> outbox;
  std::shared_ptr<LocalController> store;
  std::shared_ptr<OutboxScheduler> scheduler;
  std::shared_ptr<FakeClock> clock;

  void open(OutboxScheduler::Ports ports) {
    outbox = std::make_unique<ClockedOutbox>(std::move(ports));
    store = outbox->store;
    scheduler = outbox->scheduler;
    clock = outbox->clock;
  }
  void TearDown() override { outbox.reset(); }
  qint64 state(qint64 id) const { return outbox->state(id); }
  bool timerArmed() const { return outbox->timerArmed(); }
};

// The files the SMTP server recorded for this first recipient.
inline int received(const QString& recipient) {
  return int(QDir(TestServers::get().smtpSpool).entryList({recipient.toLower() + QStringLiteral("--*.json")}, QDir::Files).size());
}

// A route whose gate runs a step of the test's own first (a cancel arriving just before the terminator).
class GateHookRoutes final : public OutboxRoutes {
 public:
  GateHookRoutes(std::shared_ptr<OutboxRoutes> inner, std::function<void()> hook) : inner_(std::move(inner)), hook_(std::move(hook)) {}
  std::optional<OutboxRoute> routeFor(const OutboxRow& row, const LightModelPtr& lm) override {
    auto route = inner_->routeFor(row, lm);
    if (!route) return route;
    auto connect = route->connect;
    auto hook = hook_;
    route->connect = [connect, hook]() -> std::unique_ptr<OutboxLink> {
      struct Hooked final : OutboxLink {
        std::unique_ptr<OutboxLink> link;
        std::function<void()> hook;
        Error send(const QByteArray& d, std::function<bool()> gate, std::function<void(uint32_t, uint32_t)> p) override {
          return link->send(d, [this, gate] { hook(); return gate(); }, p);
        }
        void cancel() override { link->cancel(); }
      };
      auto h = std::make_unique<Hooked>();
      h->link = connect();
      h->hook = hook;
      return h;
    };
    return route;
  }

 private:
  std::shared_ptr<OutboxRoutes> inner_;
  std::function<void()> hook_;
};

struct Outbox {
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> db;
  std::shared_ptr<LocalController> store;
  std::shared_ptr<OutboxScheduler> scheduler;
  QHash<qint64, AccountModelPtr> accounts;

  explicit Outbox(QHash<qint64, AccountModelPtr> byRow, std::function<void(Outbox&)> hook = {},
                  std::shared_ptr<OutboxCopies> copies = {}, std::shared_ptr<OutboxEvents> events = {})
      : accounts(std::move(byRow)) {
    db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
    auto lookup = [this](qint64 id) -> AccountModelPtr { return accounts.value(id); };
    store = LocalController::create(db, dir.filePath(QStringLiteral("Messages")),
                                    {[lookup](qint64 id) -> AccountPtr { return lookup(id); }, {}});
    store->Load();
    OutboxScheduler::Ports ports;
    ports.store = store;
    std::shared_ptr<OutboxRoutes> routes = std::make_shared<SmtpOutboxRoutes>(lookup, 3);
    if (hook) routes = std::make_shared<GateHookRoutes>(routes, [this, hook] { hook(*this); });
    ports.routes = routes;
    if (copies) ports.copies = copies;
    if (events) ports.events = events;
    scheduler = OutboxScheduler::create(ports);
    scheduler->start();
  }
  ~Outbox() { scheduler->stop(); }
  qint64 send(qint64 accRowId, const QString& to, const QString& text = QStringLiteral("Hello from the outbox.")) {
    const auto done = scheduler->enqueue(testMessage(accRowId, accounts.value(accRowId)->mail(), to, text), 0);
    EXPECT_TRUE(done.error.ok()) << done.error.description.toStdString();
    return done.rowid;
  }
  qint64 state(qint64 rowid) const { return stateOf(*store, rowid); }
  bool settled(qint64 rowid) const {
    const auto r = store->row(rowid);
    return !r || r->state == kFailed || r->state == kCancelled || (r->state == kUnknown && r->failure == kFailureUnknown);
  }
};

inline AccountModelPtr smtpAccount(int user, int port = 0, const QString& password = {}) {
  auto account = accountstest::serverAccount(user);
  if (port) account->provider()->setSPort(port);
  if (!password.isNull()) {
    account->provider()->setSAuth(true);
    account->provider()->setSPswd(password);
  }
  return account;
}

}  // namespace skylark::outboxtest
