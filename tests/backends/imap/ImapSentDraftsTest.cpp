// Sent copies and drafts against the loopback Dovecot (through the fault proxy where the link
// must fail): one Sent copy after a lost answer, drafts replaced upload-first with the old copy
// checked by its Message-ID, copies found by Message-ID without APPENDUID, and other clients'
// \Deleted mail left alone.
#include "backends/imap/ImapSentDrafts.h"

#include "ImapContentFixture.h"
#include "model/LightModelExtension.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// The tests use two kinds of connection. The admin session from mailbox() goes straight to the
// server and checks what is really stored there, while the session under test usually goes through
// the proxy, which injects faults and records commands.
class ImapSentDraftsTest : public ImapContentTest {
 public:
  // Carries progress from one call to the next. It outlives each session, so a retry on a new
  // connection sees what the failed attempt recorded, and tests read or overwrite its state to set
  // up a case.
  MemoryOutbox outbox;
  RecordingSendNeighbours sendNeighbours;
  // Declared after outbox and sendNeighbours because members are initialised in declaration order
  // and this one is built from them.
  ImapSentDrafts copies{sync, outbox, sendNeighbours, check};
  FolderPtr sent, drafts;
  LightModelPtr local;

  void SetUp() override {
    ImapContentTest::SetUp();
    local = LightModel::initVoidExtended();
    local->extReal()->_subject.set(QStringLiteral("Plans"));
    // Written without angle brackets, the form in which the outbox state is later compared with
    // it.
    local->extReal()->messageId.set(QStringLiteral("plans-1@example.com"));
  }
  // The test's own Sent and Drafts folders ("<name> Sent", "<name> Drafts"), made empty.
  std::unique_ptr<MCOIMAPSession> mailbox(int user, const QString& name) {
    // The name prefix keeps tests that share a user apart: user 116 serves both "Lost" and
    // "Retry", user 164 both "Replace" and "Hostile".
    auto admin = imapSession(user);
    sent = serverFolder(*admin, name + QStringLiteral(" Sent"), kFolderSentMail);
    drafts = serverFolder(*admin, name + QStringLiteral(" Drafts"), kFolderDrafts);
    return admin;
  }
  static QList<qint64> withId(MCOIMAPSession& s, const FolderPtr& f, const QString& id) {
    QList<qint64> uids;
    // A failed search is reported here, so an empty list on its own means that no message has the
    // id.
    EXPECT_TRUE(ImapSentDrafts::FindByMessageId(s, f, id, &uids).ok());
    return uids;
  }
  static uint32_t countIn(MCOIMAPSession& s, const QString& name) {
    uint32_t n = 0;
    EXPECT_TRUE(s.messageCount(name, &n).ok());
    return n;
  }
  static uint32_t flagsOf(MCOIMAPSession& s, const QString& name, qint64 uid) {
    MCOIMAPMessageList list;
    EXPECT_TRUE(s.fetchMessagesByUID(name, MCOIMAPMessagesRequestKindFlags, MCOIndexSet::indexSetWithIndex(uint64_t(uid)), &list)
                    .ok());
    // A missing message gives 0, the same as one without flags, so the result only proves
    // something when a flag is expected to be set.
    return list.empty() || !list.front() ? 0 : list.front()->flags();
  }
};

TEST_F(ImapSentDraftsTest, ALostAppendAnswerLeavesOneSentCopyAfterTheRetry) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = mailbox(116, QStringLiteral("Lost"));
  FaultProxy proxy;
  // The first APPEND reaches the server and is carried out, but its answer is dropped, so client
  // and server disagree about whether the copy exists.
  ASSERT_TRUE(proxy.start({QStringLiteral("APPEND:1:DROP_REPLY")}));
  AccountNameMail identity;
  identity.copySent = true;
  {
    // This session ends with the block, so the retry starts on a fresh connection. The proxy lives
    // on, and its command list covers both attempts.
    auto session = imapSession(116, proxy.port);
    const Result failed = copies.PostSend(*session, identity, local, nullptr);
    EXPECT_TRUE(failed.hasError()) << "the answer never came";
  }
  EXPECT_EQ(countIn(*admin, sent->name()), 1u) << "yet the server has the copy";
  EXPECT_EQ(outbox.state.sentCopyMessageId, QStringLiteral("plans-1@example.com")) << "recorded before the upload";

  auto session = imapSession(116, proxy.port);
  const Result again = copies.PostSend(*session, identity, local, nullptr);
  ASSERT_FALSE(again.hasError()) << again.err->description.toStdString();
  EXPECT_EQ(again.ret, 1);
  EXPECT_EQ(proxy.commands("APPEND").size(), 1) << "the retry found the copy by its Message-ID";
  EXPECT_EQ(countIn(*admin, sent->name()), 1u);
  // This recorded state is what lets the later pass below finish without another upload.
  EXPECT_EQ(outbox.state.appendedPostSend, 1);
  EXPECT_GT(outbox.state.uidPostSend, 0);
  EXPECT_EQ(sendNeighbours.removed, 1);

  // A later pass over a message whose copy is done uploads nothing.
  ASSERT_FALSE(copies.PostSend(*session, identity, local, nullptr).hasError());
  EXPECT_EQ(proxy.commands("APPEND").size(), 1);

  // An identity that keeps no copies: nothing uploaded, still done.
  outbox.state = {};
  // With the state reset just before, the unchanged APPEND count comes from this setting and not
  // from a copy already recorded as done.
  identity.copySent = false;
  const Result none = copies.PostSend(*session, identity, local, nullptr);
  EXPECT_EQ(none.ret, 1);
  EXPECT_EQ(proxy.commands("APPEND").size(), 1);
  EXPECT_EQ(outbox.state.appendedPostSend, 1);
}

TEST_F(ImapSentDraftsTest, ADraftIsUploadedBeforeTheCopyItReplacesWhichIsCheckedByItsMessageId) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = mailbox(164, QStringLiteral("Replace"));
  FaultProxy proxy;
  // No faults here: the proxy only records the commands.
  ASSERT_TRUE(proxy.start({}));
  auto session = imapSession(164, proxy.port);

  ASSERT_EQ(copies.SaveDraft(*session, local, QStringLiteral("d1@example.com")).ret, 1);
  EXPECT_GT(outbox.state.uidDraft, 0) << "APPENDUID";
  // Kept now because the next save overwrites uidDraft with the new copy's uid.
  const qint64 first = outbox.state.uidDraft;
  ASSERT_EQ(copies.SaveDraft(*session, local, QStringLiteral("d2@example.com")).ret, 1);
  EXPECT_EQ(outbox.state.draftMessageId, QStringLiteral("d2@example.com"));
  EXPECT_EQ(outbox.state.appendedDraft, 2);
  EXPECT_EQ(countIn(*admin, drafts->name()), 1u);
  EXPECT_EQ(withId(*admin, drafts, QStringLiteral("d2@example.com")).size(), 1);
  const QList<QByteArray> appends = proxy.commands("APPEND"), stores = proxy.commands("UID STORE");
  ASSERT_EQ(appends.size(), 2);
  ASSERT_EQ(stores.size(), 1);
  // The spaces on both sides make the match exact: uid 1 is not found in 11, nor in a set such as
  // 1:3.
  EXPECT_TRUE(stores[0].contains(" " + QByteArray::number(first) + " ")) << "the old copy's uid only";
  // The proxy counts plain EXPUNGE apart from UID EXPUNGE, which is why this can be 0 while the
  // next count is at least 1.
  EXPECT_EQ(proxy.commands("EXPUNGE").size(), 0) << "never a whole-folder EXPUNGE";
  EXPECT_GE(proxy.commands("UID EXPUNGE").size(), 1);

  // The recorded uid now names another client's draft: it is left alone, ours is found by id.
  uint32_t strangerUid = 0;
  ASSERT_TRUE(admin->appendMessage(drafts->name(), imapTestMessage(QStringLiteral("theirs")), 0, &strangerUid).ok());
  outbox.state.uidDraft = strangerUid;
  ASSERT_EQ(copies.SaveDraft(*session, local, QStringLiteral("d3@example.com")).ret, 1);
  // The folder held d2 and the other client's draft; d3 made three, and removing d2 leaves two.
  EXPECT_EQ(countIn(*admin, drafts->name()), 2u);
  EXPECT_EQ(withId(*admin, drafts, QStringLiteral("d2@example.com")).size(), 0);
  EXPECT_EQ(withId(*admin, drafts, QStringLiteral("d3@example.com")).size(), 1);

  // Deleting the draft removes our copy only.
  const Result deleted = copies.DeleteDraft(*session, local);
  EXPECT_EQ(deleted.ret, 1);
  EXPECT_EQ(countIn(*admin, drafts->name()), 1u);
  EXPECT_EQ(outbox.state.draftMessageId, QString());
  EXPECT_EQ(copies.DeleteDraft(*session, local).ret, 0) << "no copy left";
}

TEST_F(ImapSentDraftsTest, WithoutUidplusTheCopyIsFoundByMessageIdAndOtherDeletedMailSurvives) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = mailbox(74, QStringLiteral("Plain"));
  uint32_t theirs = 0;
  // Flagged \Deleted from the start, so a plain EXPUNGE by the code under test would remove it and
  // show up in the count below.
  ASSERT_TRUE(admin->appendMessage(drafts->name(), imapTestMessage(QStringLiteral("other client")),
                                   MCOMessageFlagDeleted, &theirs)
                  .ok());
  FaultProxy proxy;
  // The proxy hides UIDPLUS from this session, so there is no APPENDUID answer and no UID EXPUNGE
  // to remove a single message with.
  ASSERT_TRUE(proxy.start({}, {QStringLiteral("--strip"), QStringLiteral("UIDPLUS")}));
  auto session = imapSession(74, proxy.port);

  ASSERT_EQ(copies.SaveDraft(*session, local, QStringLiteral("n1@example.com")).ret, 1);
  const qint64 firstUid = outbox.state.uidDraft;
  EXPECT_GT(firstUid, 0) << "no APPENDUID: found by Message-ID";
  ASSERT_EQ(copies.SaveDraft(*session, local, QStringLiteral("n2@example.com")).ret, 1);
  // Uids in a folder only grow, so a larger one shows that the search found the new copy and not
  // the flagged old one.
  EXPECT_GT(outbox.state.uidDraft, firstUid);
  EXPECT_EQ(proxy.commands("EXPUNGE").size(), 0);
  EXPECT_EQ(proxy.commands("UID EXPUNGE").size(), 0);
  // The three are the other client's message, n1 and n2.
  EXPECT_EQ(countIn(*admin, drafts->name()), 3u) << "the old copy stays, flagged";
  EXPECT_TRUE(flagsOf(*admin, drafts->name(), firstUid) & MCOMessageFlagDeleted);
  EXPECT_TRUE(flagsOf(*admin, drafts->name(), theirs) & MCOMessageFlagDeleted);
}

TEST_F(ImapSentDraftsTest, AFailedDraftUploadIsRetriedToOneCopy) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = mailbox(116, QStringLiteral("Retry"));
  FaultProxy proxy;
  // Two different failures: the first APPEND is refused and stores nothing, the second is stored
  // but its answer is lost.
  ASSERT_TRUE(proxy.start({QStringLiteral("APPEND:1:NO"), QStringLiteral("APPEND:2:DROP_REPLY")}));
  const QString id = QStringLiteral("retry@example.com");
  for (int run = 0; run < 2; ++run) {
    auto session = imapSession(116, proxy.port);
    EXPECT_TRUE(copies.SaveDraft(*session, local, id).hasError()) << "run " << run;
    // The id stays pending after each failure, so the next run knows which upload may already have
    // arrived.
    EXPECT_EQ(outbox.state.pendingDraftMessageId, id);
  }
  auto session = imapSession(116, proxy.port);
  const Result done = copies.SaveDraft(*session, local, id);
  ASSERT_FALSE(done.hasError()) << done.err->description.toStdString();
  EXPECT_EQ(done.ret, 1);
  // The third run adds no APPEND: it finds the copy the second one left.
  EXPECT_EQ(proxy.commands("APPEND").size(), 2);
  EXPECT_EQ(countIn(*admin, drafts->name()), 1u);
  EXPECT_EQ(outbox.state.draftMessageId, id);
  // On success the id moves from pending to draftMessageId.
  EXPECT_TRUE(outbox.state.pendingDraftMessageId.isEmpty());
}

}  // namespace

namespace {

// A line break ends an IMAP command, so this id put into a search as it stands would have its
// remainder read as a separate command tagged A1.
TEST_F(ImapSentDraftsTest, AMessageIdWithLineBreaksNeverReachesTheWire) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = mailbox(164, QStringLiteral("Hostile"));
  // Hides the fixture's folder of the same name within this test.
  SentCommands sent;
  auto session = imapSession(164);
  // Set before the search, so every command it might send is logged.
  session->setConnectionLogger(sent.logger());
  // Starts with a leftover uid to show that a refused search clears the list, so a caller cannot
  // act on old uids.
  QList<qint64> uids{7};
  EXPECT_FALSE(ImapSentDrafts::FindByMessageId(*session, drafts, QStringLiteral("x@y>\r\nA1 DELETE INBOX"), &uids).ok());
  EXPECT_TRUE(uids.isEmpty());
  EXPECT_EQ(sent.count("UID SEARCH"), 0);
  EXPECT_EQ(sent.count("DELETE"), 0);
}

}  // namespace
