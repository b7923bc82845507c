// The Sent copy that arrives by sync, on a real Local.db and the loopback Dovecot: the account's
// intake finds the outbox's message by Message-ID, and a message past its commit (sent with its
// copy pending, or whose answer never came) is done; a message not yet sent keeps its place.
#include <gtest/gtest.h>

#include "ImapContentFixture.h"
#include "accounts/AccountServices.h"
#include "AccountTestSupport.h"
#include "ConnectionTestSupport.h"
#include "send/LocalController.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using namespace OutboxState;
using testing::TestServers;

class OutboxIntakeTest : public testing::ImapContentTest {
 public:
  QTemporaryDir local;
  std::shared_ptr<DbQuill> db;
  std::shared_ptr<LocalController> outbox;

  void SetUp() override {
    testing::ImapContentTest::SetUp();
    db = DbQuill::initWithName(QStringLiteral("Local"), local.path(), false);
    StoreSchema::InitLocalDb(*db);
    outbox = LocalController::create(db, local.filePath(QStringLiteral("Messages")), {});
    outbox->Load();
    // The account's store as the program makes it: its intake reaches the outbox.
    MessageStoreSetup setup = sync.store->setup();
    setup.outbox = std::shared_ptr<StoreOutbox>(outbox, &outbox->storeOutbox());
    sync.store = MessageStore::create(store, std::move(setup));
    sync.account->setMessages(sync.store);
  }
  void TearDown() override {
    outbox.reset();
    (void)db->CloseDb();  // the test's own file: nothing to keep
    testing::ImapContentTest::TearDown();
  }
  LocalController::Enqueued enqueue(qint64 state, const QString& subject) {
    OutgoingMessage m;
    m.accRowId = sync.account->rowid();
    m.identityAddress = QStringLiteral("me@example.com");
    m.to = {MCOAddress::addressWithMailbox(accountstest::recipient(QStringLiteral("intake")))};
    m.subject = subject;
    m.text = QStringLiteral("Filed in Sent.");
    auto done = outbox->Enqueue(m, state, 0);
    EXPECT_TRUE(done.error.ok()) << done.error.description.toStdString();
    return done;
  }
};

TEST_F(OutboxIntakeTest, ASentCopyArrivingBySyncEndsTheMessageItBelongsTo) {
  SKYLARK_REQUIRE_SERVERS();
  const int user = 67;
  auto admin = testing::imapSession(user);
  auto session = testing::imapSession(user);
  const FolderPtr sent = serverFolder(*admin, QStringLiteral("Intake Sent"), kFolderSentMail);
  struct Case {
    const char* what;
    qint64 state;
    qint64 after;  // -1: done and gone
  } const cases[] = {
      {"sent, its own copy still to make", kSent, -1},
      {"sent, the answer never came", kUnknown, -1},
      {"queued again (the user chose Send Again)", kQueued, kQueued},
      {"failed, waiting for the user", kFailed, kFailed},
  };
  QList<LightModelPtr> filed;
  QList<qint64> ids;
  for (const Case& c : cases) {
    const auto done = enqueue(c.state, QString::fromLatin1(c.what));
    ids << done.rowid;
    const auto spool = outbox->readSpool(done.rowid);
    ASSERT_TRUE(spool.has_value());
    filed = stored(*admin, *session, sent, {*spool});  // as the server, or another client, filed it
    ASSERT_EQ(filed.size(), 1);
    ASSERT_TRUE(filed.first()) << c.what << ": the copy is in the account's store";
  }
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const auto r = outbox->row(ids[i]);
    EXPECT_EQ(r ? r->state : -1, cases[i].after) << cases[i].what;
    if (cases[i].after < 0) {
      const auto enqueued = outbox->readSpool(ids[i]);
      EXPECT_FALSE(enqueued.has_value()) << cases[i].what << ": its folder went with it";
    }
  }
}

TEST(OutboxIntakeWiring, AnAccountsIntakeReachesTheInstalledOutbox) {
  accountstest::AccountEnv env;
  struct Outbox final : StoreOutbox {
    LightModelPtr MessagesForMessageId(const QString&, qint64) override { return nullptr; }
    void UpdateLocalAppendedDraftDb(const LightModelPtr&, qint64) override {}
    void UpdateLocalAppendedPostSendDb(const LightModelPtr&, qint64) override {}
    bool UpdateLocalSending(const QList<LightModelPtr>&, qint64) override { return true; }
  };
  auto installed = std::make_shared<Outbox>();
  env.install([&](AccountServices& s) { s.outbox = installed; });
  const AccountModelPtr account = accountstest::newAccount(QStringLiteral("intake@example.org"));
  account->CreateAccount();
  ASSERT_TRUE(account->OpenStore().ok());
  ASSERT_TRUE(account->messages());
  EXPECT_EQ(account->messages()->setup().outbox, installed);
  EXPECT_TRUE(account->CloseDb().ok());
}

}  // namespace
}  // namespace skylark
