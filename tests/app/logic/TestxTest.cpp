// The developer test actions: refused while the switch is off; the new-mail alert for the last
// selected message; a message file appended to the support account's INBOX on loopback Dovecot
// through the dialogs port; the SMTP check and test send on the loopback SMTP server, and a
// refused check that sends nothing.
#include "support/InstallKeyForTesting.h"
#include "app/logic/Testx.h"

#include <QFile>

#include "LogicTestSupport.h"
#include "accounts/ConnectionTestSupport.h"
#include "accounts/NewMailNotifier.h"
#include "backends/imap/ImapBackendFixture.h"
#include "core/Const.h"
#include "core/LogSink.h"
#include "platform/foundation/MainQueue.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

constexpr int kSupportUser = 59, kSmtpUser = 57;

// The switch on for one test.
struct SwitchOn {
  // The switch belongs to the shared Const, so it outlasts a test. The destructor turns it off
  // even when an ASSERT leaves the test early. It sets false rather than the earlier value, so
  // these objects must not be nested.
  SwitchOn() { Const::sharedConst().setTestbtn(true); }
  ~SwitchOn() { Const::sharedConst().setTestbtn(false); }
};

void setAll(UserDefaults& d, std::initializer_list<std::pair<QString, QVariant>> values) {
  // ASSERT_TRUE returns from this helper only: the values after a failed one stay unset, and the
  // calling test runs on with the failure recorded.
  for (const auto& [key, value] : values) ASSERT_TRUE(d.setValue(key, value).ok()) << key.toStdString();
}

// Keeps just the "idx" of each notification, in order of delivery. The lock allows deliver to come
// from another thread than the one that reads rows.
class RecordingCenter : public UserNotificationCenter {
 public:
  std::mutex mutex;
  QList<qint64> rows;
  void deliver(const UserNotification& n) override {
    std::lock_guard l(mutex);
    rows << n.userInfo.value(QStringLiteral("idx")).toLongLong();
  }
};

TEST(Testx, EveryActionIsRefusedWhileTheSwitchIsOff) {
  logictest::Bench bench;
  Const::sharedConst().setTestbtn(false);
  // With the switch off there is no shared object, so the test builds its own below to reach the
  // check inside each action.
  EXPECT_FALSE(Testx::sharedTestx());
  Testx testx(bench.logic, *bench.defaults);
  TestXpp xpp(*bench.defaults);
  // The actions run while this list is built, one after the other, and each must answer with the
  // description of Testx::off().
  for (const Error& e : {testx.TestNotify(), testx.TestEml(), testx.TestEml("x"), testx.TestPop2(), testx.TestPop(),
                         testx.TestLookup(), xpp.TestSmtp()})
    EXPECT_EQ(e.description, Testx::off().description);
  // An empty dialog log shows that TestEml() is refused before it asks for a file.
  EXPECT_TRUE(bench.dialogs->log->lines().isEmpty());
}

TEST(Testx, NotifyAlertsForTheLastSelectedMessage) {
  SwitchOn on;
  logictest::Bench bench;
  auto center = std::make_shared<RecordingCenter>();
  NewMailServices services;
  services.center = center;
  NewMailServices::install(skylark::testing::installKeyForTesting(), services);
  // The services are installed for the whole process. Being declared after center and bench, this
  // object resets them before either of those is destroyed.
  struct Reset {
    ~Reset() { NewMailServices::reset(skylark::testing::installKeyForTesting()); }
  } reset;
  auto list = std::make_shared<logictest::FakeMessageList>();
  bench.logic->setMessageLayoutController(list);
  Testx testx(bench.logic, *bench.defaults);
  EXPECT_TRUE(testx.TestNotify().ok());  // nothing selected: nothing
  const AccountModelPtr account = accountstest::newAccount(QStringLiteral("notify@example.org"));
  // Rows 7 and 9 are selected in this order, so the alert must carry 9. Testx was built before the
  // selection, which it therefore reads at the time of the call.
  for (qint64 row : {7, 9}) {
    auto m = LightModel::initWithAccount(account);
    m->setRowid(row);
    list->selected << m;
  }
  EXPECT_TRUE(testx.TestNotify().ok());
  std::lock_guard l(center->mutex);
  EXPECT_EQ(center->rows, QList<qint64>({9}));
}

TEST(Testx, EmlGoesToTheSupportAccountsInbox) {
  SKYLARK_REQUIRE_SERVERS();
  SwitchOn on;
  auto admin = testing::freshMailbox(kSupportUser);
  logictest::Bench bench;
  bench.start();
  const AccountModelPtr account = accountstest::serverAccount(kSupportUser);
  account->updateSettings([](AccountSettings& s) {
    s.inboxRefreshTimex = 0;
    s.foldersRefreshTimex = 0;
  });
  // The steps build on each other: the account is created, made known to the logic, given its open
  // store and only then its connections. TestEml needs the account among the logic's accounts and
  // a connection to append through.
  ASSERT_TRUE(account->CreateAccount());
  ASSERT_TRUE(bench.logic->accounts()->AddModel(account));
  ASSERT_TRUE(account->OpenStore().ok());
  account->LoadConnectionInternal();
  ASSERT_TRUE(account->connQueue());

  Testx testx(bench.logic, *bench.defaults);
  const QByteArray eml = accountstest::testMessage(QStringLiteral("harness eml"));
  // No support address set: nothing is appended.
  EXPECT_FALSE(testx.TestEml(eml).ok());
  // The address is set in upper case, so the account must be found without regard to case.
  ASSERT_TRUE(bench.defaults->setValue(TestSettings::kSupportAddress, account->mail().toUpper()).ok());
  ASSERT_TRUE(testx.TestEml(eml).ok());
  uint32_t count = 0;
  ASSERT_TRUE(admin->messageCount(QStringLiteral("INBOX"), &count).ok());
  // One message, counted over the admin's own connection, also proves that the attempt without a
  // support address appended nothing. No waiting is needed, as this form appends before it
  // returns.
  EXPECT_EQ(count, 1u);

  // The panel form: the chosen file is read and appended off the main thread.
  const QString file = bench.env.dir.filePath(QStringLiteral("chosen.eml"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(accountstest::testMessage(QStringLiteral("harness panel")));
  // Closing flushes the file, so the whole message is there when the panel form reads it.
  out.close();
  bench.dialogs->openAnswer = {file};
  ASSERT_TRUE(testx.TestEml().ok());
  // Here ok() means only that the work has started, so the test pumps the main queue until the
  // second message shows. A failed count is taken as "not yet" and tried again, for 30 seconds at
  // most.
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] {
    uint32_t n = 0;
    return admin->messageCount(QStringLiteral("INBOX"), &n).ok() && n == 2;
  }, std::chrono::seconds(30)));
  EXPECT_TRUE(bench.dialogs->log->lines().contains(QStringLiteral("openFiles Choose Eml")));

  // Connections stop first, so that nothing running on them meets a closed store.
  account->StopConnections();
  EXPECT_TRUE(account->CloseDb().ok());
}

// The servers' checks: the switch on, the loopback servers and their test CA.
class TestxServers : public ::testing::Test {
 public:
  // Members are built in this order and destroyed in reverse: the switch is on before the bench
  // exists and until it is gone, and d refers into the bench, so it has to follow it.
  SwitchOn on;
  logictest::Bench bench;
  UserDefaults& d = *bench.defaults;
  const QString user = testing::TestServers::userAt(kSmtpUser);

  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    accountstest::serverAccount(kSmtpUser);  // installs the test CA for the servers' certificates
  }
};

TEST_F(TestxServers, SmtpChecksThenSendsTheTestMessage) {
  const testing::TestServers& servers = testing::TestServers::get();
  const QString support = accountstest::recipient(QStringLiteral("support"));
  setAll(d, {{TestSettings::kSupportAddress, support},
             {TestSettings::kSmtpHost, servers.host},
             {TestSettings::kSmtpPort, servers.smtp},
             {TestSettings::kSmtpUser, user + QStringLiteral("@example.org")},
             {TestSettings::kLink, QStringLiteral("https://example.org/a?b=\"c\"")}});
  TestXpp xpp(d);
  const Error e = xpp.TestSmtp();
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  QByteArray data;
  // The message is read back from what the server received for this recipient, so the test doesn't
  // rest on the returned Error alone.
  ASSERT_TRUE(accountstest::spooled(support, &data));
  EXPECT_TRUE(data.contains("Subject: gfrdciao"));
  EXPECT_TRUE(data.contains("quill2"));

  // A server that refuses the connection: the check fails, nothing is built or sent or shown.
  ASSERT_TRUE(d.setValue(TestSettings::kSmtpPort, 1).ok());
  // The same xpp object meets the new port, so the settings are read at each call and not kept
  // from its construction.
  EXPECT_FALSE(xpp.TestSmtp().ok());
  EXPECT_TRUE(bench.dialogs->errors.isEmpty());
}

TEST_F(TestxServers, PopCheckLogsTheProtocolButNotThePassword) {
  const testing::TestServers& servers = testing::TestServers::get();
  Testx testx(bench.logic, d);
  EXPECT_FALSE(testx.TestPop2().ok()) << "no server set";
  setAll(d, {{TestSettings::kPopHost, servers.host},
             {TestSettings::kPopPort, servers.pop3},
             {TestSettings::kPopUser, user},
             {TestSettings::kPopPassword, testing::TestServers::passwordFor(user)}});
  auto sink = std::make_shared<MemoryLogSink>();
  Error e;
  {
    // The sink takes the log only within this block. The error and the sink are declared outside
    // it, so both can be examined once logging is back to normal.
    ScopedLogSink scoped(sink);
    e = testx.TestPop2();
  }
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  const QStringList lines = sink->lines();
  EXPECT_TRUE(lines.filter(QStringLiteral("checkAccountOperation GOOD")).size() == 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.last().endsWith(QStringLiteral("checkAccountOperation FINE")));
  // Protocol lines must be present, or the search for the password below would pass on an empty
  // log.
  EXPECT_TRUE(lines.filter(QStringLiteral("test data:")).size() > 2);
  EXPECT_TRUE(lines.filter(testing::TestServers::passwordFor(user)).isEmpty());
}

TEST(TestXpp, TestFlattensTheQuotation) {
  // Plain text, the quotation marked as quoted mail is.
  EXPECT_EQ(TestXpp::Test().trimmed(), QStringLiteral("> The time has come, the Walrus said, to speak of many things."));
}

}  // namespace
}  // namespace skylark
