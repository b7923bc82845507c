// The account passes against Dovecot: every folder checked with the inbox last, then older mail
// pass after pass, the inbox first and each folder newest first, until every folder is complete.
#include "backends/imap/ImapAccountSync.h"

#include "ImapBackendFixture.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

TEST_F(ImapBackendTest, FirstRowsThenOlderMailNewestFirstUntilEveryFolderIsComplete) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(83);
  const QString lists = QStringLiteral("Lists");
  ASSERT_TRUE(admin->createFolder(lists).ok());
  const QList<uint32_t> inboxUids = appendNumbered(*admin, QStringLiteral("INBOX"), 120, QStringLiteral("inbox"));
  appendNumbered(*admin, lists, 30, QStringLiteral("lists"));
  FolderPtr inbox = folder(QStringLiteral("INBOX"), kFolderInbox);
  FolderPtr other = folder(lists);

  ImapAccountSync sync(this->sync, neighbours);
  auto session = imapSession(83);
  ASSERT_FALSE(sync.CheckAll(*session, kCheckNormal).has_value());
  EXPECT_EQ(inbox->Countx(), 21u);
  EXPECT_EQ(other->Countx(), 21u);
  EXPECT_FALSE(sync.AllFetched());

  int passes = 0;
  while (!sync.AllFetched() && passes < 10) {
    ASSERT_FALSE(sync.FetchPass(*session).has_value());
    ++passes;
  }
  EXPECT_TRUE(sync.AllFetched());
  EXPECT_EQ(inbox->Countx(), 120u);
  EXPECT_EQ(other->Countx(), 30u);
  // 99 and 9 left after the check: a bunch of 50 would leave 49, less than the next bunch of 200.
  EXPECT_EQ(passes, 1) << "one bunch each, taking the rest";
  // Newest first over the whole run: each stored inbox record is older than the one before.
  qint64 previous = std::numeric_limits<qint64>::max();
  int inboxRows = 0;
  for (const LightModelPtr& r : neighbours.added) {
    const qint64 uid = r->UidForFolderId(inbox->rowid());
    if (uid <= 0) continue;
    EXPECT_LT(uid, previous);
    previous = uid;
    ++inboxRows;
  }
  EXPECT_EQ(inboxRows, 120);
  EXPECT_EQ(previous, qint64(inboxUids.first()));
}

// A folder other than the INBOX is fetched whole once its rest fits in the largest bunch: each
// pass that still holds it starts by opening the INBOX again, which a Maildir server pays for by
// reading the INBOX's directory again on the first body asked for.
TEST_F(ImapBackendTest, AnotherFolderFitsInOnePassSoTheInboxIsOpenedAgainOnlyOnce) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(120);
  const QString lists = QStringLiteral("Lists");
  ASSERT_TRUE(admin->createFolder(lists).ok());
  appendNumbered(*admin, QStringLiteral("INBOX"), 600, QStringLiteral("inbox"));
  appendNumbered(*admin, lists, 400, QStringLiteral("lists"));
  FolderPtr inbox = folder(QStringLiteral("INBOX"), kFolderInbox);
  FolderPtr other = folder(lists);

  ImapAccountSync sync(this->sync, neighbours);
  SentCommands sent;  // outlives the session, which logs its LOGOUT
  auto session = imapSession(120);
  session->setConnectionLogger(sent.logger());
  ASSERT_FALSE(sync.CheckAll(*session, kCheckNormal).has_value());
  ASSERT_EQ(other->Countx(), 21u);
  // The check ends in the INBOX, where the first pass starts.
  sent.clear();
  ASSERT_FALSE(sync.FetchPass(*session).has_value());
  EXPECT_EQ(other->fetched(), 1) << "379 left: all of them in the first pass";
  EXPECT_EQ(other->Countx(), 400u);
  EXPECT_NE(inbox->fetched(), 1);
  int passes = 1;
  while (!sync.AllFetched() && passes < 10) {
    ASSERT_FALSE(sync.FetchPass(*session).has_value());
    ++passes;
  }
  EXPECT_EQ(inbox->Countx(), 600u);
  // Bunch by bunch the INBOX's rest (529 after the first 50) would have kept the other folder
  // for a second pass and opened the INBOX twice after it.
  EXPECT_EQ(sent.countContaining("SELECT INBOX"), 1);
  EXPECT_EQ(sent.countContaining("SELECT Lists"), 1);
}

}  // namespace
