// Against the loopback SMTP server: a message whose identity goes away while it waits is kept,
// never sent from another identity or account, and says why (once, as a notice too); the
// messages of one server go over one connection.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "OutboxTestSupport.h"
#include "accounts/AliasList.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace OutboxState;
using namespace outboxtest;
using testing::waitFor;

// Gathers the failure texts the scheduler reports, so the test can check both their wording and
// how often they were said. The mutex covers every access to the list, because the test polls it
// while the outbox is still at work.
class Notices final : public OutboxEvents {
 public:
  void failed(const LightModelPtr&, const QString& text) override {
    std::lock_guard lock(mutex_);
    said_ << text;
  }
  // Returns a copy made under the lock, so a caller compares a snapshot that a later failure
  // cannot change.
  QStringList said() const {
    std::lock_guard lock(mutex_);
    return said_;
  }

 private:
  mutable std::mutex mutex_;
  QStringList said_;
};

// The accounts the routes see, which the test may take away.
struct Accounts {
  std::mutex mutex;
  QHash<qint64, AccountModelPtr> byRow;
  // An unknown or forgotten row gives a null model, since QHash::value falls back to a
  // default-constructed pointer. That null is how the routes learn that the account is gone.
  AccountModelPtr get(qint64 id) {
    std::lock_guard lock(mutex);
    return byRow.value(id);
  }
  // Drops only this map's reference. The test's own pointer keeps the model alive, so what changes
  // is the lookup and not the object.
  void forget(qint64 id) {
    std::lock_guard lock(mutex);
    byRow.remove(id);
  }
};

TEST(OutboxIdentityTest, AMessageWhoseIdentityGoesWhileItWaitsIsKeptAndSaysWhy) {
  SKYLARK_REQUIRE_SERVERS();
  // Each case pairs the change made during the delay with the exact text that the row and the
  // notice must then carry.
  struct Case {
    const char* what;
    std::function<void(Accounts&, const AccountModelPtr&)> take;
    QString text;
  } const cases[] = {
      {"the alias it is sent from was removed",
       [](Accounts&, const AccountModelPtr& a) { a->aliascontrollerx().clear(); }, OutboxScheduler::identityGoneText()},
      {"its account was removed", [](Accounts& all, const AccountModelPtr&) { all.forget(1); }, OutboxScheduler::accountGoneText()},
      {"its account lost its outgoing server",
       [](Accounts&, const AccountModelPtr& a) { a->provider()->setSServer(QString()); }, OutboxScheduler::noServerText()},
  };
  // Accounts, notices and outbox are built anew for each case, so a removed alias or a cleared
  // server cannot leak into the next one.
  for (const Case& c : cases) {
    const AccountModelPtr account = smtpAccount(62);
    const AccountModelPtr other = smtpAccount(64);
    auto alias = std::make_shared<AliasModel>();
    alias->mail = QStringLiteral("alias-62@example.org");
    alias->name = QStringLiteral("Alias");
    ASSERT_TRUE(account->aliascontrollerx().AddModel(alias, account->mail()));
    auto accounts = std::make_shared<Accounts>();
    accounts->byRow = {{1, account}, {2, other}};
    auto notices = std::make_shared<Notices>();
    OutboxScheduler::Ports ports;
    // The routes and the outbox look accounts up through the same shared map, so forget() takes
    // the account away from both at once.
    ports.routes = std::make_shared<SmtpOutboxRoutes>([accounts](qint64 id) { return accounts->get(id); });
    ports.events = notices;
    ClockedOutbox outbox(ports, [accounts](qint64 id) -> AccountPtr { return accounts->get(id); });
    const QString to = accountstest::recipient(QStringLiteral("gone"));
    const QString control = accountstest::recipient(QStringLiteral("control"));
    // Both messages wait 10 s, which leaves time to take the identity away before either is due.
    // The second, from account 2, is the control that must still go out.
    const qint64 id = outbox.send(1, alias->mail, to, 10);
    const qint64 kept = outbox.send(2, other->mail(), control, 10);
    // The armed timer shows that the scheduler has taken up the delay. Only then is the identity
    // removed and the clock moved 11 s, one second past the due time.
    ASSERT_TRUE(waitFor([&] { return outbox.timerArmed(); })) << c.what;
    c.take(*accounts, account);
    outbox.clock->advance(std::chrono::seconds(11));
    ASSERT_TRUE(waitFor([&] { return outbox.state(kept) == -1; })) << c.what << ": the other account's message goes";
    // The row's state and the notice are awaited together, because seeing one does not prove that
    // the other has already happened.
    ASSERT_TRUE(waitFor([&] { return outbox.state(id) == kFailed && !notices->said().isEmpty(); })) << c.what;
    const auto row = outbox.store->row(id);
    EXPECT_EQ(row->failure, kFailureLocal) << c.what;
    EXPECT_EQ(row->error, c.text) << c.what;
    EXPECT_EQ(notices->said(), QStringList{c.text}) << c.what;
    EXPECT_TRUE(outbox.store->readSpool(id).has_value()) << c.what << ": kept with its spool for Edit";
    // Later wake-ups leave it waiting for the user: never sent from another identity.
    outbox.scheduler->wake();
    // Two hours is well beyond the 3600 s that backoffSeconds(7) gives, so a failure wrongly
    // treated as temporary would have come due by now.
    outbox.clock->advance(std::chrono::hours(2));
    // Queued without delay after the wake-up: once this row is gone the scheduler has worked past
    // that moment, so the failed state checked next is not merely an early look.
    const qint64 marker = outbox.send(2, other->mail(), accountstest::recipient(QStringLiteral("marker")), 0);
    ASSERT_TRUE(waitFor([&] { return outbox.state(marker) == -1; }));
    EXPECT_EQ(outbox.state(id), kFailed) << c.what;
    EXPECT_EQ(received(to), 0) << c.what;
    // The control's single arrival shows that the server's spool is being read properly, which
    // gives the zero above its meaning.
    EXPECT_EQ(received(control), 1) << c.what;
    EXPECT_EQ(notices->said().size(), 1) << c.what << ": said once";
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
  // Every row must be gone before the spool is read, or a message still under way would be missing
  // there.
  ASSERT_TRUE(waitFor([&] { return std::all_of(ids.cbegin(), ids.cend(), [&](qint64 id) { return outbox.state(id) == -1; }); }));
  QSet<int> peers;
  for (const QString& r : to) {
    QByteArray data;
    QJsonObject meta;
    ASSERT_TRUE(accountstest::spooled(r, &data, &meta));
    // Without this check a missing peer would read as 0 for all four messages, and the set would
    // still hold one value.
    ASSERT_TRUE(meta.contains(QStringLiteral("peer")));
    peers << meta.value(QStringLiteral("peer")).toInt();
  }
  EXPECT_EQ(peers.size(), 1) << "one TLS hand-shake and log-in for all four";
}

// An alias with its account's own address and a server of its own: a message from the alias
// goes through the alias's server (its log-in), one from the account through the account's.
TEST(OutboxIdentityTest, AnAliasSharingItsAccountsAddressSendsThroughItsOwnServer) {
  SKYLARK_REQUIRE_SERVERS();
  constexpr int kAccountUser = 186, kAliasUser = 187;
  const AccountModelPtr account = smtpAccount(kAccountUser);
  // With log-in turned on for both servers, the spool's auth_user tells which of the two a message
  // went through.
  account->provider()->setSAuth(true);
  const AccountModelPtr aliasServer = smtpAccount(kAliasUser);
  aliasServer->provider()->setSAuth(true);
  auto alias = std::make_shared<AliasModel>();
  alias->mail = account->mail();
  alias->name = QStringLiteral("Alias of the same address");
  alias->customSmtp = true;
  alias->provider = aliasServer->provider();
  // Stored aliases come back as they were kept, this one beside its account's address.
  AliasList stored;
  // The list is given a foreign account address here, so the alias is not held against the address
  // it shares with its real account. LoadAliases then brings it in from the stored form.
  ASSERT_TRUE(stored.AddModel(alias, QStringLiteral("someone-else@example.org")));
  ASSERT_TRUE(account->aliascontrollerx().LoadAliases(stored.Data()).ok());
  ASSERT_EQ(account->aliascontrollerx().GetArray().size(), 1);
  // The loaded entry is pointed at the alias server's own provider object, so the route does not
  // depend on what the stored form carries of it.
  account->aliascontrollerx().GetArray().first()->provider = aliasServer->provider();
  Outbox outbox({{1, account}});
  const QString viaAlias = accountstest::recipient(QStringLiteral("via-alias"));
  const QString viaAccount = accountstest::recipient(QStringLiteral("via-account"));
  OutgoingMessage fromAlias = testMessage(1, account->mail(), viaAlias);
  // Both messages bear the same sender address, so this flag is the only thing that tells the
  // alias from the account.
  fromAlias.identityIsAlias = true;
  const auto queued = outbox.scheduler->enqueue(fromAlias, 0);
  ASSERT_TRUE(queued.error.ok()) << queued.error.description.toStdString();
  EXPECT_EQ(outbox.store->row(queued.rowid)->identity, IdentityKey(account->mail(), true)) << "the row keeps which identity it is";
  const qint64 plain = outbox.send(1, viaAccount);
  ASSERT_TRUE(waitFor([&] { return outbox.state(queued.rowid) == -1 && outbox.state(plain) == -1; }));
  QByteArray data;
  QJsonObject meta;
  ASSERT_TRUE(accountstest::spooled(viaAlias, &data, &meta));
  EXPECT_EQ(meta.value(QStringLiteral("auth_user")).toString(), TestServers::userAt(kAliasUser));
  ASSERT_TRUE(accountstest::spooled(viaAccount, &data, &meta));
  EXPECT_EQ(meta.value(QStringLiteral("auth_user")).toString(), TestServers::userAt(kAccountUser));
}

}  // namespace
}  // namespace skylark
