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
  std::unique_ptr<MCOIMAPSession> admin;
  FolderPtr inbox;

  // The user's INBOX emptied and given `count` numbered messages, then checked once: the
  // newest 21 are held. Answers the messages' uids, oldest first.
  QList<uint32_t> checkedInbox(int user, int count, const QString& prefix) {
    admin = freshMailbox(user);
    const QList<uint32_t> uids = appendNumbered(*admin, kInbox, count, prefix);
    inbox = folder(kInbox, kFolderInbox);
    auto direct = imapSession(user);
    EXPECT_FALSE(check.CheckFolderNgx(*direct, inbox, kCheckNormal).hasError());
    EXPECT_EQ(inbox->Countx(), 21u);
    return uids;
  }
  // Expunges the messages of uids `first` to `last`.
  void expunge(uint32_t first, uint32_t last) {
    ASSERT_TRUE(admin->storeFlags(kInbox, MCOIndexSet::indexSetWithRange(RangeMake(first, last - first)),
                                  MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted).ok());
    ASSERT_TRUE(admin->expunge(kInbox).ok());
  }
};

TEST_F(ImapOlderFetchTest, BunchesGoDownToTheFirstMessageThenTheFolderIsComplete) {
  SKYLARK_REQUIRE_SERVERS();
  const QList<uint32_t> uids = checkedInbox(89, 150, QStringLiteral("older"));  // numbers 130 to 150
  auto session = imapSession(89);

  Result r = older.FetchFolderNgx(*session, inbox, 40);
  ASSERT_FALSE(r.hasError());
  EXPECT_EQ(r.ret, 40);  // numbers 90 to 129
  EXPECT_EQ(*inbox->MinUid(), qint64(uids[89]));
  EXPECT_EQ(inbox->fetched(), 0);
  EXPECT_TRUE(neighbours.notified.size() == 21) << "older mail raises no alerts";

  // A held message vanished meanwhile: the anchor finds the oldest that is still there.
  expunge(uids[89], uids[89]);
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
  admin = freshMailbox(90);
  inbox = folder(kInbox, kFolderInbox);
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

// More held messages vanished than the anchor's first search spans: it asks for the rest, and
// every vanished one leaves the folder.
TEST_F(ImapOlderFetchTest, AnAnchorBeyondTheFirstSearchIsFound) {
  SKYLARK_REQUIRE_SERVERS();
  const QList<uint32_t> uids = checkedInbox(77, 150, QStringLiteral("anchor"));
  auto session = imapSession(77);
  ASSERT_FALSE(older.FetchFolderNgx(*session, inbox, 100).hasError());
  ASSERT_EQ(inbox->Countx(), 121u);  // numbers 30 to 150

  expunge(uids[29], uids[98]);  // the 70 oldest held: numbers 30 to 99
  const Result r = older.FetchFolderNgx(*session, inbox, 5000);
  ASSERT_FALSE(r.hasError());
  EXPECT_EQ(r.ret, 29);  // the numbers below the anchor, uids[0] to uids[28]
  EXPECT_EQ(inbox->Countx(), 80u);
  EXPECT_FALSE(inbox->MessageForUid(uids[29]));
  EXPECT_FALSE(inbox->MessageForUid(uids[98]));
  EXPECT_TRUE(inbox->MessageForUid(uids[99]));
  EXPECT_EQ(inbox->fetched(), 1);
}

// A bunch goes in pieces, newest first, the store of one beside the fetch of the next: a piece
// refused keeps the pieces before it stored, and the next bunch stores the rest, each once.
TEST_F(ImapOlderFetchTest, PiecesOfABunchStayStoredWhenALaterPieceFails) {
  SKYLARK_REQUIRE_SERVERS();
  const QList<uint32_t> uids = checkedInbox(99, 120, QStringLiteral("pieces"));  // numbers 100 to 120

  ImapOlderFetch pieces{sync, neighbours, 30};
  FaultProxy proxy;
  ASSERT_TRUE(proxy.start({QStringLiteral("FETCH:3:NO")}));
  auto session = imapSession(99, proxy.port);
  neighbours.added.clear();
  const Result failed = pieces.FetchFolderNgx(*session, inbox, 5000);
  ASSERT_TRUE(failed.hasError());
  EXPECT_EQ(failed.ret, 60) << "numbers 40 to 99, in two pieces";
  EXPECT_EQ(*inbox->MinUid(), qint64(uids[39]));
  EXPECT_EQ(inbox->fetched(), 0);
  const QList<QByteArray> fetches = proxy.commands("FETCH");
  ASSERT_GE(fetches.size(), 3);
  EXPECT_TRUE(fetches[0].contains("70:99")) << fetches[0].toStdString();
  EXPECT_TRUE(fetches[1].contains("40:69")) << fetches[1].toStdString();
  // Stored newest first: the list met the first piece's messages before the second's.
  ASSERT_EQ(neighbours.added.size(), 60);
  EXPECT_EQ(neighbours.added.front()->UidForFolderId(inbox->rowid()), qint64(uids[98]));
  EXPECT_EQ(neighbours.added.back()->UidForFolderId(inbox->rowid()), qint64(uids[39]));

  const Result rest = pieces.FetchFolderNgx(*session, inbox, 5000);
  ASSERT_FALSE(rest.hasError()) << rest.err->description.toStdString();
  EXPECT_EQ(rest.ret, 39);
  EXPECT_EQ(inbox->Countx(), 120u);
  EXPECT_EQ(store->index().CountLightMessages(), 120u);
  EXPECT_EQ(inbox->fetched(), 1);
}

}  // namespace
