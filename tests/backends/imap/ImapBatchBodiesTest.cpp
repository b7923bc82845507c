// With the account downloading bodies, a batch of new messages returns with every body stored,
// fetched on the batch's own connection by whole UID sets (not one command a message), each
// body announced so the rows show their previews.
#include "ImapBackendFixture.h"

#include "backends/imap/ImapAccountSync.h"
#include "store/BodyStore.h"
#include "store/DetailLoader.h"

namespace skylark::testing {
namespace {

class ImapBatchBodiesTest : public ImapBackendTest {
 public:
  void SetUp() override {
    ImapBackendTest::SetUp();
    // As shipped: bodies are downloaded.
    sync.account->setMessages(nullptr);
    MessageStoreSetup setup;
    setup.attachDir = dir.path() + QStringLiteral("/AttachmentsNg");
    setup.downloadBody = [] { return true; };
    sync.store = MessageStore::create(store, std::move(setup));
    sync.account->setMessages(sync.store);
  }
};

class BodyNeighbours final : public RecordingNeighbours {
 public:
  QList<LightModelPtr> bodies;
  void ReloadMessagesBody(const QList<LightModelPtr>& r) override {
    std::lock_guard lock(mutex);
    bodies += r;
  }
};

TEST_F(ImapBatchBodiesTest, ABatchReturnsWithEveryBodyStoredFromAFewPipelinedSetFetches) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(14);
  constexpr int kMessages = 2 * int(ImapBodyFetch::kBodySet) + 30;
  const QList<uint32_t> uids = appendNumbered(*admin, QStringLiteral("INBOX"), kMessages, QStringLiteral("Batch"));
  BodyNeighbours heard;
  ImapAccountSync accountSync(sync, heard);
  SentCommands sent;  // outlives the session, whose LOGOUT it hears
  auto s = imapSession(14);
  s->setConnectionLogger(sent.logger());
  const FolderPtr inbox = folder(QStringLiteral("INBOX"), kFolderInbox);
  // Both entries of a batch: the check's first messages, and older mail below them.
  ASSERT_FALSE(accountSync.check().CheckFolderNgx(*s, inbox, kCheckNormal).hasError());
  while (inbox->fetched() != 1) ASSERT_FALSE(accountSync.older().FetchFolderNgx(*s, inbox, 5000).hasError());
  for (const uint32_t uid : uids) {
    const LightModelPtr r = inbox->MessageForUid(uid);
    ASSERT_TRUE(r) << uid;
    EXPECT_EQ(r->excerptLoaded(), 1) << r->rowid();
    EXPECT_FALSE(r->excerptString().isEmpty()) << r->rowid();
  }
  {
    std::lock_guard lock(heard.mutex);
    EXPECT_EQ(QSet<LightModelPtr>(heard.bodies.cbegin(), heard.bodies.cend()).size(), kMessages);
    EXPECT_TRUE(heard.prefetched.isEmpty()) << "the batch's bodies are its own, not the prefetch's";
  }
  // Whole sets, not a command a message: at most one per kBodySet messages of each batch.
  const int bodyFetches = sent.countContaining("BODY.PEEK[])");
  EXPECT_GE(bodyFetches, 1);
  EXPECT_LE(bodyFetches, 2 + kMessages / int(ImapBodyFetch::kBodySet));
}

}  // namespace
}  // namespace skylark::testing
