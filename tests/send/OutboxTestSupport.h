// What the outbox's tests share: an outbox on a Local.db of its own with the real scheduler and
// SMTP routes, or on a manual clock over routes of the test's own; accounts of test users, and
// what the SMTP server recorded.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include <QDir>
#include <QFile>
#include <QSet>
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

// The messages the SMTP server recorded for the recipient, oldest first.
inline QList<QByteArray> spooled(const QString& recipient) {
  QDir spool(TestServers::get().smtpSpool);
  QList<QByteArray> out;
  for (const QString& json : spool.entryList({recipient.toLower() + QStringLiteral("--*.json")}, QDir::Files, QDir::Name)) {
    QFile eml(spool.filePath(json.chopped(5) + QStringLiteral(".eml")));
    if (eml.open(QIODevice::ReadOnly)) out << eml.readAll();
  }
  return out;
}

// The SMTP routes as the test sees them: a step of the test's own may run at each gate first (a
// cancel arriving just before the terminator), and the links on the wire can be ended by the test
// (a server stalled past the gate is left once the test has seen what it waits for, as the user's
// quit or the link's time-out would leave it).
class TestRoutes final : public OutboxRoutes {
 public:
  TestRoutes(std::shared_ptr<OutboxRoutes> inner, std::function<void()> hook) : inner_(std::move(inner)), hook_(std::move(hook)) {}
  const std::shared_ptr<OutboxRoutes>& inner() const { return inner_; }
  std::optional<OutboxRoute> routeFor(const OutboxRow& row, const LightModelPtr& lm) override {
    auto route = inner_->routeFor(row, lm);
    if (!route) return route;
    route->connect = [connect = route->connect, hook = hook_, open = open_]() -> std::unique_ptr<OutboxLink> {
      auto link = connect();
      if (!link) return link;
      return std::make_unique<Watched>(std::move(link), hook, open);
    };
    return route;
  }
  QString whyNoRoute(const OutboxRow& row) override { return inner_->whyNoRoute(row); }
  // Ends the sends on every link still open; each answers as its link's end says.
  void endLinks() {
    std::lock_guard lock(open_->mutex);
    for (OutboxLink* link : open_->links) link->cancel();
  }

 private:
  // Shared with the links, which the scheduler may let go after the routes.
  struct Open {
    std::mutex mutex;
    QSet<OutboxLink*> links;
  };
  struct Watched final : OutboxLink {
    Watched(std::unique_ptr<OutboxLink> inner, std::function<void()> hook, std::shared_ptr<Open> open)
        : link(std::move(inner)), hook(std::move(hook)), open(std::move(open)) {
      std::lock_guard lock(this->open->mutex);
      this->open->links.insert(link.get());
    }
    ~Watched() override {
      std::lock_guard lock(open->mutex);
      open->links.remove(link.get());
    }
    Error send(const QByteArray& d, std::function<bool()> gate, std::function<void(uint32_t, uint32_t)> p) override {
      return send(d, std::nullopt, std::move(gate), std::move(p));
    }
    Error send(const QByteArray& d, const std::optional<SmtpEnvelope>& envelope, std::function<bool()> gate,
               std::function<void(uint32_t, uint32_t)> p) override {
      if (!hook) return link->send(d, envelope, std::move(gate), std::move(p));
      return link->send(d, envelope, [h = hook, gate] { h(); return gate(); }, std::move(p));
    }
    void cancel() override { link->cancel(); }
    std::unique_ptr<OutboxLink> link;
    std::function<void()> hook;
    std::shared_ptr<Open> open;
  };

  std::shared_ptr<OutboxRoutes> inner_;
  std::function<void()> hook_;
  std::shared_ptr<Open> open_ = std::make_shared<Open>();
};

struct Outbox {
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> db;
  std::shared_ptr<LocalController> store;
  std::shared_ptr<OutboxScheduler> scheduler;
  std::shared_ptr<TestRoutes> routes;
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
    // The program's own time-out: it bounds the server's answers, which a loaded machine may
    // give late; a stall is ended by the test (routes->endLinks()).
    routes = std::make_shared<TestRoutes>(std::make_shared<SmtpOutboxRoutes>(lookup),
                                          hook ? std::function<void()>([this, hook] { hook(*this); }) : std::function<void()>());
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
