// The content operations on a real account object and its connection pool, against Dovecot:
// the prefetch's body fetch, raw source, an attachment download the caller waits for, and a
// draft saved and deleted on the events connection with one completion each.
#include "backends/imap/ImapMessageContent.h"

#include <future>

#include "ImapContentFixture.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/ConnectionTestSupport.h"
#include "backends/imap/ImapAccountBackend.h"
#include "model/LightModelExtension.h"
#include "store/MessageRows.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// Takes one received message and one local draft through ImapMessageContent, while an admin
// session prepares the mailbox and inspects the server afterwards. Folders and message must exist
// before the account's folder update and first round, which produce the record that the body,
// source and attachment steps share. Those three are checked as soon as their calls return,
// whereas saving and deleting the draft report through callbacks awaited with promises.
TEST(ImapMessageContent, BodiesRawSourceAttachmentsAndDraftsThroughThePool) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  auto admin = freshMailbox(75);
  EXPECT_TRUE(admin->createFolder(QStringLiteral("Drafts")).ok());
  EXPECT_TRUE(admin->createFolder(QStringLiteral("Sent")).ok());
  const QByteArray rich = richMessage(QStringLiteral("pooled"), "pooled-1@example.org");
  uint32_t uid = 0;
  ASSERT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), rich, 0, &uid).ok());

  AccountModelPtr account = accountstest::serverAccount(75);
  // The body comes through the content's own fetch here, not with the sync's batch.
  account->updateSettings([](AccountSettings& s) { s.downloadBody = false; });
  account->CreateAccount();
  ASSERT_TRUE(account->OpenStore().ok());
  account->LoadConnectionInternal();
  ASSERT_TRUE(account->connQueue());
  auto neighbours = std::make_shared<RecordingNeighbours>();
  ImapAccountBackend backend(account, neighbours);
  ASSERT_TRUE(backend.UpdateAccFolders().ok());
  ASSERT_TRUE(backend.FirstRoundFetch().ok());
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  ASSERT_TRUE(inbox && account->GetStandardFolder(kFolderDrafts));
  const LightModelPtr lm = inbox->MessageForUid(uid);
  ASSERT_TRUE(lm);

  // The test reads hooks and outbox after the calls, so content has to work on these very objects.
  // Being declared first, they are also destroyed after it.
  RecordingContentHooks hooks;
  MemoryOutbox outbox;
  RecordingSendNeighbours sendNeighbours;
  ImapSendMarks marks;
  ImapMessageContent content(account, backend, backend.sync().check(), hooks, outbox, sendNeighbours, marks);

  const Error fetched = content.FetchBodyWithAcc(lm);
  ASSERT_TRUE(fetched.ok()) << fetched.description.toStdString();
  EXPECT_TRUE(lm->excerptLoaded());
  EXPECT_EQ(hooks.bodies.size(), 1);

  Error e;
  const auto raw = content.FetchRfc(lm, &e);
  ASSERT_TRUE(raw) << e.description.toStdString();
  EXPECT_EQ(*raw, rich);

  // A plain int read right after the call: the test relies on the callback having run before
  // FetchAttachmentImap returns.
  int calls = 0;
  content.FetchAttachmentImap(lm, true, [&](const Error& err) {
    ++calls;
    EXPECT_TRUE(err.ok()) << err.description.toStdString();
  });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(QFileInfo::exists(MessageRows::attachmentFolderForRow(account->attachDir(), lm->rowid()) +
                                QStringLiteral("/a.pdf")));

  const LightModelPtr local = LightModel::initVoidExtended();
  local->extReal()->_subject.set(QStringLiteral("Pooled draft"));
  std::promise<bool> saved;
  int savedCalls = 0;
  // Only the first completion sets the promise, since a second set_value would throw. Further ones
  // still raise the counter, so a duplicate shows up as 2 in the check after the deletion.
  content.Draft(local, [&](bool ok) {
    if (++savedCalls == 1) saved.set_value(ok);
  });
  // Taking the future after the call loses nothing: the promise's shared state keeps a value that
  // was already set.
  auto savedFuture = saved.get_future();
  ASSERT_EQ(savedFuture.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(savedFuture.get());
  EXPECT_FALSE(outbox.state.draftMessageId.isEmpty());
  EXPECT_GT(outbox.state.uidDraft, 0);

  std::promise<bool> deleted;
  content.DeleteDraft(local, [&](bool ok) { deleted.set_value(ok); });
  auto deletedFuture = deleted.get_future();
  ASSERT_EQ(deletedFuture.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(deletedFuture.get());
  EXPECT_EQ(savedCalls, 1) << "one completion per save";
  // Starts at 1 so that a count which was never written cannot pass for an empty folder.
  uint32_t left = 1;
  ASSERT_TRUE(admin->messageCount(QStringLiteral("Drafts"), &left).ok());
  EXPECT_EQ(left, 0u);

  // Connections stop before the store closes, so that work still running in the pool does not meet
  // a closed store.
  account->StopConnections();
  EXPECT_TRUE(account->CloseDb().ok());
}

}  // namespace
