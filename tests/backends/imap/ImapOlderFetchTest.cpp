// Older mail below the first rows, newest first, bunch by bunch, until the folder is complete;
// held messages that vanished meanwhile leave the folder; a complete folder reopens only when
// older mail appears below it.
#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapOlderFetch.h"

#include "ImapBackendFixture.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

const QString kInbox = QStringLiteral("INBOX");

class ImapOlderFetchTest : public ImapBackendTest {
 public:
  ImapFolderCheck check{sync, neighbours};
  ImapOlderFetch older{sync, neighbours};
};

TEST_F(ImapOlderFetchTest, BunchesGoDownToTheFirstMessageThenTheFolderIsComplete) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(89);
  const QList<uint32_t> uids = appendNumbered(*admin, kInbox, 150, QStringLiteral("older"));
  FolderPtr inbox = folder(kInbox, kFolderInbox);
  auto session = imapSession(89);
  ASSERT_FALSE(check.CheckFolderNgx(*session, inbox, kCheckNormal).hasError());
  ASSERT_EQ(inbox->Countx(), 21u);  // numbers 130 to 150

  Result r = older.FetchFolderNgx(*session, inbox, 40);
  ASSERT_FALSE(r.hasError());
  EXPECT_EQ(r.ret, 40);  // numbers 90 to 129
  EXPECT_EQ(*inbox->MinUid(), qint64(uids[89]));
  EXPECT_EQ(inbox->fetched(), 0);
  EXPECT_TRUE(neighbours.notified.size() == 21) << "older mail raises no alerts";

  // A held message vanished meanwhile: the anchor finds the oldest that is still there.
  ASSERT_TRUE(admin->storeFlags(kInbox, MCOIndexSet::indexSetWithIndex(uids[89]), MCOIMAPStoreFlagsRequestKind::Add,
                                MCOMessageFlagDeleted).ok());
  ASSERT_TRUE(admin->expunge(kInbox).ok());
  r = older.FetchFolderNgx(*session, inbox, 5000);
  ASSERT_FALSE(r.hasError());
  EXPECT_EQ(r.ret, 89);  // numbers 1 to 89
  EXPECT_EQ(inbox->Countx(), 149u);
  EXPECT_FALSE(inbox->MessageForUid(uids[89]));
  EXPECT_EQ(inbox->fetched(), 1);
  EXPECT_EQ(*inbox->MinUid(), qint64(uids[0]));

  // Complete, and the oldest held message is number 1: nothing reopens.
  ASSERT_FALSE(check.CheckFolderNgx(*session, inbox, kCheckNormal).hasError());
  EXPECT_EQ(inbox->fetched(), 1);
}

TEST_F(ImapOlderFetchTest, AnEmptyServerFolderIsCompleteAndAFolderWithoutRowsWaits) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(90);
  FolderPtr inbox = folder(kInbox, kFolderInbox);
  auto session = imapSession(90);
  ASSERT_FALSE(older.FetchFolderNgx(*session, inbox, 40).hasError());
  EXPECT_EQ(inbox->fetched(), 1);

  store->folders().SaveEndFetchForFolder(inbox, false);
  appendNumbered(*admin, kInbox, 3, QStringLiteral("waits"));
  const Result r = older.FetchFolderNgx(*session, inbox, 40);
  EXPECT_EQ(r.ret, 0);
  EXPECT_EQ(inbox->fetched(), 0);
  EXPECT_EQ(inbox->Countx(), 0u);
}

}  // namespace
