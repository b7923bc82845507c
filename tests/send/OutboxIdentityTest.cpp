// Against the loopback SMTP server: a message whose identity goes away while it waits is kept,
// never sent from another identity or account, and says why (once, as a notice too); the
// messages of one server go over one connection.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "OutboxTestSupport.h"
#include "accounts/AliasList.h"
#include "platform/foundation/FakeClock.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace OutboxState;
using namespace outboxtest;
using testing::waitFor;

class Notices final : public OutboxEvents {
 public:
  void failed(const LightModelPtr&, const QString& text) override {
    std::lock_guard lock(mutex_);
    said_ << text;
  }
  QStringList said() const {
    std::lock_guard lock(mutex_);
    return said_;
  }

 private:
  mutable std::mutex mutex_;
  QStringList said_;
};

// An outbox on the real SMTP routes with a manual clock, over accounts the test may take away.
struct ClockedOutbox {
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> db;
  std::shared_ptr<LocalController> store;
  std::shared_ptr<OutboxScheduler> scheduler;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<Notices> notices = std::make_shared<Notices>();
  std::mutex mutex;
  QHash<qint64, AccountModelPtr> accounts;

  explicit ClockedOutbox(QHash<qint64, AccountModelPtr> byRow) : accounts(std::move(byRow)) {
    db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
    auto lookup = [this](qint64 id) -> AccountModelPtr {
      std::lock_guard lock(mutex);
      return accounts.value(id);
    };
    store = LocalController::create(db, dir.filePath(QStringLiteral("Messages")), {[lookup](qint64 id) -> AccountPtr { return lookup(id); }, {}});
    store->Load();
    OutboxScheduler::Ports ports;
    ports.store = store;
    ports.routes = std::make_shared<SmtpOutboxRoutes>(lookup, 3);
    ports.events = notices;
    ports.clock = clock;
    scheduler = OutboxScheduler::create(ports);
    scheduler->start();
  }
  ~ClockedOutbox() { scheduler->stop(); }
  void forget(qint64 accRowId) {
    std::lock_guard lock(mutex);
    accounts.remove(accRowId);
  }
  qint64 send(qint64 accRowId, const QString& from, const QString& to, double delay) {
    OutgoingMessage m;
    m.accRowId = accRowId;
    m.identityAddress = from;
    m.to = {MCOAddress::addressWithMailbox(to)};
    m.subject = QStringLiteral("Waiting identity");
    m.text = QStringLiteral("Text.");
    const auto done = scheduler->enqueue(m, delay);
    EXPECT_TRUE(done.error.ok()) << done.error.description.toStdString();
    return done.rowid;
  }
  qint64 state(qint64 id) const {
    const auto r = store->row(id);
    return r ? r->state : -1;
  }
};

TEST(OutboxIdentityTest, AMessageWhoseIdentityGoesWhileItWaitsIsKeptAndSaysWhy) {
  SKYLARK_REQUIRE_SERVERS();
  struct Case {
    const char* what;
    std::function<void(ClockedOutbox&, const AccountModelPtr&)> take;
    QString text;
  } const cases[] = {
      {"the alias it is sent from was removed",
       [](ClockedOutbox&, const AccountModelPtr& a) { a->aliascontrollerx().clear(); }, OutboxScheduler::identityGoneText()},
      {"its account was removed", [](ClockedOutbox& o, const AccountModelPtr&) { o.forget(1); }, OutboxScheduler::accountGoneText()},
      {"its account lost its outgoing server",
       [](ClockedOutbox&, const AccountModelPtr& a) { a->provider()->setSServer(QString()); }, OutboxScheduler::noServerText()},
  };
  for (const Case& c : cases) {
    const AccountModelPtr account = smtpAccount(62);
    const AccountModelPtr other = smtpAccount(64);
    auto alias = std::make_shared<AliasModel>();
    alias->mail = QStringLiteral("alias-62@example.org");
    alias->name = QStringLiteral("Alias");
    ASSERT_TRUE(account->aliascontrollerx().AddModel(alias, account->mail()));
    ClockedOutbox outbox({{1, account}, {2, other}});
    const QString to = accountstest::recipient(QStringLiteral("gone"));
    const QString control = accountstest::recipient(QStringLiteral("control"));
    const qint64 id = outbox.send(1, alias->mail, to, 10);
    const qint64 kept = outbox.send(2, other->mail(), control, 10);
    ASSERT_TRUE(waitFor([&] { return outbox.clock->pendingCalls() > 0; })) << c.what;
    c.take(outbox, account);
    outbox.clock->advance(std::chrono::seconds(11));
    ASSERT_TRUE(waitFor([&] { return outbox.state(kept) == -1; })) << c.what << ": the other account's message goes";
    ASSERT_TRUE(waitFor([&] { return outbox.state(id) == kFailed && !outbox.notices->said().isEmpty(); })) << c.what;
    const auto row = outbox.store->row(id);
    EXPECT_EQ(row->failure, kFailureLocal) << c.what;
    EXPECT_EQ(row->error, c.text) << c.what;
    EXPECT_EQ(outbox.notices->said(), QStringList{c.text}) << c.what;
    EXPECT_TRUE(outbox.store->readSpool(id).has_value()) << c.what << ": kept with its spool for Edit";
    // Later wake-ups leave it waiting for the user: never sent from another identity.
    outbox.scheduler->wake();
    outbox.clock->advance(std::chrono::hours(2));
    const qint64 marker = outbox.send(2, other->mail(), accountstest::recipient(QStringLiteral("marker")), 0);
    ASSERT_TRUE(waitFor([&] { return outbox.state(marker) == -1; }));
    EXPECT_EQ(outbox.state(id), kFailed) << c.what;
    EXPECT_EQ(received(to), 0) << c.what;
    EXPECT_EQ(received(control), 1) << c.what;
    EXPECT_EQ(outbox.notices->said().size(), 1) << c.what << ": said once";
  }
}

TEST(OutboxIdentityTest, TheMessagesOfOneServerGoOverOneConnection) {
  SKYLARK_REQUIRE_SERVERS();
  Outbox outbox({{1, smtpAccount(65)}});
  QStringList to;
  QList<qint64> ids;
  for (int i = 0; i < 4; ++i) {
    to << accountstest::recipient(QStringLiteral("kept"));
    ids << outbox.send(1, to.last());
  }
  ASSERT_TRUE(waitFor([&] { return std::all_of(ids.cbegin(), ids.cend(), [&](qint64 id) { return outbox.state(id) == -1; }); }));
  QSet<int> peers;
  for (const QString& r : to) {
    QByteArray data;
    QJsonObject meta;
    ASSERT_TRUE(accountstest::spooled(r, &data, &meta));
    ASSERT_TRUE(meta.contains(QStringLiteral("peer")));
    peers << meta.value(QStringLiteral("peer")).toInt();
  }
  EXPECT_EQ(peers.size(), 1) << "one TLS hand-shake and log-in for all four";
}

}  // namespace
}  // namespace skylark
