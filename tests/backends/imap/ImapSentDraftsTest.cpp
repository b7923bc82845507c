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

// The outbox store for one local message, in memory.
class MemoryOutbox : public ImapOutbox {
 public:
  ImapLocalCopies state;
  QStringList events;
  ImapLocalCopies copies(const LightModelPtr&) override { return state; }
  QByteArray DataForLm(const LightModelPtr& local, const AccountNameMail* identity) override {
    events << (identity ? QStringLiteral("build sent") : QStringLiteral("build draft"));
    return "From: Me <me@example.com>\r\nTo: You <you@example.org>\r\nDate: Mon, 3 Jun 2024 10:00:00 +0200\r\n"
           "Subject: " + local->subjectString().toUtf8() + "\r\nMessage-ID: <" + local->messageId().toUtf8() +
           ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nDraft text.\r\n";
  }
  bool UpdateLocalMessageIdDb(const LightModelPtr&, const QString&) override { return true; }
  bool UpdateLocalDraftCopy(const LightModelPtr&, const QString& id, qint64 uid) override {
    state.draftMessageId = id, state.uidDraft = uid;
    return true;
  }
  bool UpdateLocalDraftPending(const LightModelPtr&, const QString& id) override {
    state.pendingDraftMessageId = id;
    return true;
  }
  bool UpdateLocalAppendedDraftDb(const LightModelPtr&, qint64 n) override {
    state.appendedDraft = n;
    return true;
  }
  bool UpdateLocalSentCopyStarted(const LightModelPtr&, const QString& id) override {
    events << QStringLiteral("sent copy started");
    state.sentCopyMessageId = id;
    return true;
  }
  bool UpdateLocalAppendedPostSendDb(const LightModelPtr&, qint64 uid, qint64 n) override {
    state.uidPostSend = uid, state.appendedPostSend = n;
    return true;
  }
};

class RecordingSendNeighbours : public ImapSendNeighbours {
 public:
  int removed = 0;
  void RemoveLayoutMessages(const QList<LightModelPtr>& m) override { removed += int(m.size()); }
};

class ImapSentDraftsTest : public ImapContentTest {
 public:
  MemoryOutbox outbox;
  RecordingSendNeighbours sendNeighbours;
  ImapSentDrafts copies{sync, outbox, sendNeighbours, check};
  FolderPtr sent, drafts;
  LightModelPtr local;

  void SetUp() override {
    ImapContentTest::SetUp();
    sent = folder(QStringLiteral("Sent"), kFolderSentMail);
    drafts = folder(QStringLiteral("Drafts"), kFolderDrafts);
    local = LightModel::initVoidExtended();
    local->extReal()->_subject.set(QStringLiteral("Plans"));
    local->extReal()->messageId.set(QStringLiteral("plans-1@example.com"));
  }
  std::unique_ptr<MCOIMAPSession> mailbox(int user) {
    auto admin = freshMailbox(user);
    admin->createFolder(QStringLiteral("Sent"));
    admin->createFolder(QStringLiteral("Drafts"));
    return admin;
  }
  static QList<qint64> withId(MCOIMAPSession& s, const FolderPtr& f, const QString& id) {
    QList<qint64> uids;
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
    return list.empty() || !list.front() ? 0 : list.front()->flags();
  }
};

TEST_F(ImapSentDraftsTest, ALostAppendAnswerLeavesOneSentCopyAfterTheRetry) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = mailbox(72);
  FaultProxy proxy;
  ASSERT_TRUE(proxy.start({QStringLiteral("APPEND:1:DROP_REPLY")}));
  AccountNameMail identity;
  identity.copySent = true;
  {
    auto session = imapSession(72, proxy.port);
    const Result failed = copies.PostSend(*session, identity, local, nullptr);
    EXPECT_TRUE(failed.hasError()) << "the answer never came";
  }
  EXPECT_EQ(countIn(*admin, QStringLiteral("Sent")), 1u) << "yet the server has the copy";
  EXPECT_EQ(outbox.state.sentCopyMessageId, QStringLiteral("plans-1@example.com")) << "recorded before the upload";

  auto session = imapSession(72, proxy.port);
  const Result again = copies.PostSend(*session, identity, local, nullptr);
  ASSERT_FALSE(again.hasError()) << again.err->description.toStdString();
  EXPECT_EQ(again.ret, 1);
  EXPECT_EQ(proxy.commands("APPEND").size(), 1) << "the retry found the copy by its Message-ID";
  EXPECT_EQ(countIn(*admin, QStringLiteral("Sent")), 1u);
  EXPECT_EQ(outbox.state.appendedPostSend, 1);
  EXPECT_GT(outbox.state.uidPostSend, 0);
  EXPECT_EQ(sendNeighbours.removed, 1);

  // A later pass over a message whose copy is done uploads nothing.
  ASSERT_FALSE(copies.PostSend(*session, identity, local, nullptr).hasError());
  EXPECT_EQ(proxy.commands("APPEND").size(), 1);

  // An identity that keeps no copies: nothing uploaded, still done.
  outbox.state = {};
  identity.copySent = false;
  const Result none = copies.PostSend(*session, identity, local, nullptr);
  EXPECT_EQ(none.ret, 1);
  EXPECT_EQ(proxy.commands("APPEND").size(), 1);
  EXPECT_EQ(outbox.state.appendedPostSend, 1);
}

TEST_F(ImapSentDraftsTest, ADraftIsUploadedBeforeTheCopyItReplacesWhichIsCheckedByItsMessageId) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = mailbox(73);
  FaultProxy proxy;
  ASSERT_TRUE(proxy.start({}));
  auto session = imapSession(73, proxy.port);

  ASSERT_EQ(copies.SaveDraft(*session, local, QStringLiteral("d1@example.com")).ret, 1);
  EXPECT_GT(outbox.state.uidDraft, 0) << "APPENDUID";
  const qint64 first = outbox.state.uidDraft;
  ASSERT_EQ(copies.SaveDraft(*session, local, QStringLiteral("d2@example.com")).ret, 1);
  EXPECT_EQ(outbox.state.draftMessageId, QStringLiteral("d2@example.com"));
  EXPECT_EQ(outbox.state.appendedDraft, 2);
  EXPECT_EQ(countIn(*admin, QStringLiteral("Drafts")), 1u);
  EXPECT_EQ(withId(*admin, drafts, QStringLiteral("d2@example.com")).size(), 1);
  const QList<QByteArray> appends = proxy.commands("APPEND"), stores = proxy.commands("UID STORE");
  ASSERT_EQ(appends.size(), 2);
  ASSERT_EQ(stores.size(), 1);
  EXPECT_TRUE(stores[0].contains(" " + QByteArray::number(first) + " ")) << "the old copy's uid only";
  EXPECT_EQ(proxy.commands("EXPUNGE").size(), 0) << "never a whole-folder EXPUNGE";
  EXPECT_EQ(proxy.commands("UID EXPUNGE").size(), 1);

  // The recorded uid now names another client's draft: it is left alone, ours is found by id.
  uint32_t strangerUid = 0;
  ASSERT_TRUE(admin->appendMessage(QStringLiteral("Drafts"), imapTestMessage(QStringLiteral("theirs")), 0, &strangerUid).ok());
  outbox.state.uidDraft = strangerUid;
  ASSERT_EQ(copies.SaveDraft(*session, local, QStringLiteral("d3@example.com")).ret, 1);
  EXPECT_EQ(countIn(*admin, QStringLiteral("Drafts")), 2u);
  EXPECT_EQ(withId(*admin, drafts, QStringLiteral("d2@example.com")).size(), 0);
  EXPECT_EQ(withId(*admin, drafts, QStringLiteral("d3@example.com")).size(), 1);

  // Deleting the draft removes our copy only.
  const Result deleted = copies.DeleteDraft(*session, local);
  EXPECT_EQ(deleted.ret, 1);
  EXPECT_EQ(countIn(*admin, QStringLiteral("Drafts")), 1u);
  EXPECT_EQ(outbox.state.draftMessageId, QString());
  EXPECT_EQ(copies.DeleteDraft(*session, local).ret, 0) << "no copy left";
}

TEST_F(ImapSentDraftsTest, WithoutUidplusTheCopyIsFoundByMessageIdAndOtherDeletedMailSurvives) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = mailbox(74);
  uint32_t theirs = 0;
  ASSERT_TRUE(admin->appendMessage(QStringLiteral("Drafts"), imapTestMessage(QStringLiteral("other client")),
                                   MCOMessageFlagDeleted, &theirs)
                  .ok());
  FaultProxy proxy;
  ASSERT_TRUE(proxy.start({}, {QStringLiteral("--strip"), QStringLiteral("UIDPLUS")}));
  auto session = imapSession(74, proxy.port);

  ASSERT_EQ(copies.SaveDraft(*session, local, QStringLiteral("n1@example.com")).ret, 1);
  const qint64 firstUid = outbox.state.uidDraft;
  EXPECT_GT(firstUid, 0) << "no APPENDUID: found by Message-ID";
  ASSERT_EQ(copies.SaveDraft(*session, local, QStringLiteral("n2@example.com")).ret, 1);
  EXPECT_GT(outbox.state.uidDraft, firstUid);
  EXPECT_EQ(proxy.commands("EXPUNGE").size(), 0);
  EXPECT_EQ(proxy.commands("UID EXPUNGE").size(), 0);
  EXPECT_EQ(countIn(*admin, QStringLiteral("Drafts")), 3u) << "the old copy stays, flagged";
  EXPECT_TRUE(flagsOf(*admin, QStringLiteral("Drafts"), firstUid) & MCOMessageFlagDeleted);
  EXPECT_TRUE(flagsOf(*admin, QStringLiteral("Drafts"), theirs) & MCOMessageFlagDeleted);
}

TEST_F(ImapSentDraftsTest, AFailedDraftUploadIsRetriedToOneCopy) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = mailbox(72);
  FaultProxy proxy;
  ASSERT_TRUE(proxy.start({QStringLiteral("APPEND:1:NO"), QStringLiteral("APPEND:2:DROP_REPLY")}));
  const QString id = QStringLiteral("retry@example.com");
  for (int run = 0; run < 2; ++run) {
    auto session = imapSession(72, proxy.port);
    EXPECT_TRUE(copies.SaveDraft(*session, local, id).hasError()) << "run " << run;
    EXPECT_EQ(outbox.state.pendingDraftMessageId, id);
  }
  auto session = imapSession(72, proxy.port);
  const Result done = copies.SaveDraft(*session, local, id);
  ASSERT_FALSE(done.hasError()) << done.err->description.toStdString();
  EXPECT_EQ(done.ret, 1);
  EXPECT_EQ(proxy.commands("APPEND").size(), 2);
  EXPECT_EQ(countIn(*admin, QStringLiteral("Drafts")), 1u);
  EXPECT_EQ(outbox.state.draftMessageId, id);
  EXPECT_TRUE(outbox.state.pendingDraftMessageId.isEmpty());
}

}  // namespace
