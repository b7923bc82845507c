// A Sent copy or a draft that cannot be built (the builder made nothing, a send plug-in refused
// it) is reported as the upload's failure, never taken for "nothing to upload".
#include "backends/imap/ImapSentDrafts.h"

#include "ImapContentFixture.h"
#include "model/LightModelExtension.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// Makes the outbox fail at one of two points and checks that ImapSentDrafts reports an error and
// sends no APPEND. With pluginRefuses off, DataForLm gives empty data; with it on, the message is
// built and DataFromPlugins empties it. The test runs both ways against real Sent and Drafts
// folders, then asks the server that both are still empty.
class UnbuildableOutbox : public MemoryOutbox {
 public:
  bool pluginRefuses = false;
  QByteArray DataForLm(const LightModelPtr& local, const AccountNameMail* identity) override {
    // The base builder still runs, so its event is recorded even when the result is thrown away.
    const QByteArray built = MemoryOutbox::DataForLm(local, identity);
    return pluginRefuses ? built : QByteArray();
  }
  QByteArray DataFromPlugins(const LightModelPtr&, const QByteArray& data) override {
    return pluginRefuses ? QByteArray() : data;
  }
};

class ImapCopyBuildTest : public ImapContentTest {
 public:
  UnbuildableOutbox outbox;
  RecordingSendNeighbours sendNeighbours;
  // Declared after outbox and sendNeighbours, since members are built in order and this one is
  // given both.
  ImapSentDrafts copies{sync, outbox, sendNeighbours, check};
  LightModelPtr local;
  void SetUp() override {
    ImapContentTest::SetUp();
    local = LightModel::initVoidExtended();
    local->extReal()->_subject.set(QStringLiteral("Unbuildable"));
    local->extReal()->messageId.set(QStringLiteral("unbuildable-1@example.com"));
  }
};

TEST_F(ImapCopyBuildTest, ACopyThatCannotBeBuiltIsAFailureAndNothingIsUploaded) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = imapSession(92);
  const FolderPtr sent = serverFolder(*admin, QStringLiteral("Unbuilt Sent"), kFolderSentMail);
  const FolderPtr drafts = serverFolder(*admin, QStringLiteral("Unbuilt Drafts"), kFolderDrafts);
  AccountNameMail identity;
  identity.copySent = true;
  for (const bool plugin : {false, true}) {
    outbox.pluginRefuses = plugin;
    // Clears what the previous round may have recorded, so the checks below speak for this round
    // alone.
    outbox.state = {};
    SentCommands wire;
    auto session = imapSession(92);
    session->setConnectionLogger(wire.logger());
    const Result posted = copies.PostSend(*session, identity, local, nullptr);
    EXPECT_TRUE(posted.hasError()) << "plug-in refused " << plugin;
    EXPECT_TRUE(outbox.state.sentCopyMessageId.isEmpty()) << "no upload was recorded as started";
    EXPECT_EQ(outbox.state.appendedPostSend, 0);
    if (!plugin) {  // drafts do not pass the send plug-ins
      const Result saved = copies.SaveDraft(*session, local, QStringLiteral("unbuildable-draft@example.com"));
      EXPECT_TRUE(saved.hasError());
    }
    EXPECT_EQ(wire.count("APPEND"), 0);
  }
  // Starts at 1 so that the zero expected below has to come from the server's answer.
  uint32_t count = 1;
  ASSERT_TRUE(admin->messageCount(sent->name(), &count).ok());
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(admin->messageCount(drafts->name(), &count).ok());
  EXPECT_EQ(count, 0u);
}

}  // namespace
