// The folder check against the loopback Dovecot with a real store: first rows, new mail in
// chunks, vanished mail, flags both ways with the user's marks kept, placeholders untouched,
// other clients' \Deleted mail left on the server, UID jumps and UIDVALIDITY resets, and flags
// compared only over what the searches covered while other clients change the folder.
#include "backends/imap/ImapFolderCheck.h"

#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <thread>

#include "ImapBackendFixture.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

const QString kInbox = QStringLiteral("INBOX");

class ImapFolderCheckTest : public ImapBackendTest {
 public:
  ImapFolderCheck check{sync, neighbours};
  FolderPtr inbox;
  void SetUp() override {
    ImapBackendTest::SetUp();
    inbox = folder(kInbox, kFolderInbox);
  }
  LightModelPtr recordAt(qint64 uid) { return inbox->MessageForUid(uid); }
  qint64 flagsAt(qint64 uid) {
    const LightModelPtr r = recordAt(uid);
    const UidFlagsPtr e = r ? r->UidFlagsFolderId(inbox->rowid()) : nullptr;
    return e ? e->flags() : -1;
  }
};

QList<qint64> asUids(const QList<uint32_t>& uids) {
  QList<qint64> out;
  for (uint32_t u : uids) out << u;
  return out;
}

TEST_F(ImapFolderCheckTest, FirstRowsThenNewMailNewestFirstInGrowingChunks) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(84);
  const QList<uint32_t> first = appendNumbered(*admin, kInbox, 30, QStringLiteral("first"));
  SentCommands sent;  // outlives the session, which logs its LOGOUT
  auto session = imapSession(84);
  session->setConnectionLogger(sent.logger());

  Result r = check.CheckFolderNgx(*session, inbox, kCheckNormal);
  ASSERT_FALSE(r.hasError()) << r.err->description.toStdString();
  EXPECT_EQ(r.ret, 21);
  EXPECT_EQ(uidsOf(inbox), asUids(first.mid(9)));  // numbers 10 to 30
  EXPECT_EQ(sync.resets, 1);
  EXPECT_EQ(neighbours.notified.size(), 21);  // all unread, all above the empty folder's line

  const QList<uint32_t> more = appendNumbered(*admin, kInbox, 25, QStringLiteral("more"));
  sent.clear();
  neighbours.notified.clear();
  r = check.CheckFolderNgx(*session, inbox, kCheckNormal);
  ASSERT_FALSE(r.hasError());
  EXPECT_EQ(r.ret, 25);
  EXPECT_EQ(uidsOf(inbox).size(), 46);
  EXPECT_EQ(sent.count("UID FETCH"), 2);  // 10, then 15
  EXPECT_EQ(neighbours.notified.size(), 25);
  // New INBOX mail's bodies go to the prefetch queue after the check, never inside it.
  EXPECT_EQ(neighbours.prefetched.size(), 46);
  // Newest first: the first record stored is the newest message.
  ASSERT_FALSE(neighbours.added.isEmpty());
  EXPECT_EQ(neighbours.added.mid(21).first()->UidForFolderId(inbox->rowid()), qint64(more.last()));

  // Nothing new: nothing fetched, nothing stored twice.
  sent.clear();
  r = check.CheckFolderNgx(*session, inbox, kCheckNormal);
  EXPECT_EQ(r.ret, 0);
  EXPECT_EQ(sent.count("UID FETCH"), 0);
  EXPECT_EQ(store->index().LightMessageForRowId(recordAt(more.last())->rowid()), recordAt(more.last()));
}

TEST_F(ImapFolderCheckTest, FirstRoundStoresTheFirstRowsWithoutNewMailSteps) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(85);
  appendNumbered(*admin, kInbox, 5, QStringLiteral("round"));
  sync.first = true;
  auto session = imapSession(85);
  // Offline (asleep, no network): nothing runs, and the error count is neither cleared nor raised.
  sync.goOn = false;
  EXPECT_FALSE(check.CheckFolderNgx(*session, inbox, kCheckNormal).hasError());
  EXPECT_EQ(sync.resets + sync.errors, 0);
  EXPECT_EQ(inbox->Countx(), 0u);
  sync.goOn = true;
  const Result r = check.CheckFolderNgx(*session, inbox, kCheckNormal);
  ASSERT_FALSE(r.hasError());
  EXPECT_EQ(r.ret, 0);
  EXPECT_EQ(inbox->Countx(), 5u);
  EXPECT_TRUE(neighbours.notified.isEmpty());
}

TEST_F(ImapFolderCheckTest, VanishedMailFlagsBothWaysUserMarksAndPlaceholders) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(86);
  const QList<uint32_t> u = appendNumbered(*admin, kInbox, 10, QStringLiteral("flags"));
  auto session = imapSession(86);
  ASSERT_FALSE(check.CheckFolderNgx(*session, inbox, kCheckNormal).hasError());
  ASSERT_EQ(inbox->Countx(), 10u);
  // A copy on its way in: a placeholder, unread, which no server answer may touch.
  const LightModelPtr copy = recordAt(u[9]);
  FolderPtr other = folder(QStringLiteral("Other"));
  ASSERT_TRUE(copy->AddFolderx(other, -copy->rowid(), 0));

  auto one = [](uint32_t uid) { return MCOIndexSet::indexSetWithIndex(uid); };
  ASSERT_TRUE(admin->storeFlags(kInbox, one(u[2]), MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagSeen).ok());
  ASSERT_TRUE(admin->storeFlags(kInbox, one(u[3]), MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagFlagged).ok());
  ASSERT_TRUE(admin->storeFlags(kInbox, one(u[4]), MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted).ok());
  ASSERT_TRUE(admin->expunge(kInbox).ok());
  // Read on the server, but the user's unread mark is not there yet.
  ASSERT_TRUE(admin->storeFlags(kInbox, one(u[5]), MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagSeen).ok());
  sync.userUnreading.insert(recordAt(u[5])->rowid());
  // Another client's deletion, not expunged: it leaves our folder, and stays theirs on the server.
  ASSERT_TRUE(admin->storeFlags(kInbox, one(u[6]), MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted).ok());
  const qint64 gone = recordAt(u[4])->rowid();

  const Result r = check.CheckFolderNgx(*session, inbox, kCheckNormal);
  ASSERT_FALSE(r.hasError()) << r.err->description.toStdString();
  EXPECT_FALSE(recordAt(u[4]));
  EXPECT_TRUE(store->index().LightMessageForRowId(gone)) << "the record stays in the account";
  EXPECT_FALSE(recordAt(u[6]));
  EXPECT_TRUE(flagsAt(u[2]) & kFlagSeen);
  EXPECT_TRUE(flagsAt(u[3]) & kFlagFlagged);
  EXPECT_FALSE(flagsAt(u[5]) & kFlagSeen) << "the user's mark is kept";
  EXPECT_EQ(copy->UidForFolderId(other->rowid()), -copy->rowid());
  EXPECT_TRUE(sync.carried.contains(qMakePair(qint64(2), 1))) << "carried to the other folders on this connection";
  EXPECT_EQ(neighbours.removed.size(), 2);

  uint32_t count = 0;
  ASSERT_TRUE(admin->messageCount(kInbox, &count).ok());
  EXPECT_EQ(count, 9u) << "no EXPUNGE of the whole folder";

  // The flags survive a restart of the store.
  EXPECT_TRUE(store->CloseDb().ok());
  open();
  store->PostLoad(true);
  inbox = folder(kInbox, kFolderInbox);
  EXPECT_TRUE(flagsAt(u[2]) & kFlagSeen);
  EXPECT_TRUE(flagsAt(u[3]) & kFlagFlagged);
  EXPECT_FALSE(recordAt(u[4]));
}

TEST_F(ImapFolderCheckTest, UidJumpPastAMillionAndVanishedMailBelowTheWindow) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(87);
  const QList<uint32_t> low = appendNumbered(*admin, kInbox, 3, QStringLiteral("low"));
  auto session = imapSession(87);
  ASSERT_FALSE(check.CheckFolderNgx(*session, inbox, kCheckNormal).hasError());
  ASSERT_TRUE(doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"), TestServers::userAt(87),
                       QStringLiteral("--min-next-uid"), QStringLiteral("2000000"), kInbox}));
  admin->disconnect();
  const QList<uint32_t> high = appendNumbered(*admin, kInbox, 2, QStringLiteral("high"));
  ASSERT_GE(high.first(), 2000000u);
  Result r = check.CheckFolderNgx(*session, inbox, kCheckNormal);
  ASSERT_FALSE(r.hasError());
  EXPECT_EQ(r.ret, 2);
  EXPECT_EQ(uidsOf(inbox), (QList<qint64>{low[0], low[1], low[2], high[0], high[1]}));

  // Far below the window, yet found: the counts over the held range differ.
  ASSERT_TRUE(admin->storeFlags(kInbox, MCOIndexSet::indexSetWithIndex(low[1]), MCOIMAPStoreFlagsRequestKind::Add,
                                MCOMessageFlagDeleted).ok());
  ASSERT_TRUE(admin->expunge(kInbox).ok());
  r = check.CheckFolderNgx(*session, inbox, kCheckNormal);
  ASSERT_FALSE(r.hasError());
  EXPECT_EQ(uidsOf(inbox), (QList<qint64>{low[0], low[2], high[0], high[1]}));
}

TEST_F(ImapFolderCheckTest, UidValidityResetMatchesTheRecordsAgainByMessageId) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(88);
  appendNumbered(*admin, kInbox, 4, QStringLiteral("validity"));
  auto session = imapSession(88);
  ASSERT_FALSE(check.CheckFolderNgx(*session, inbox, kCheckNormal).hasError());
  const qint64 before = inbox->uidValidity();
  ASSERT_GT(before, 0);
  QList<qint64> rowids;
  for (const LightModelPtr& r : inbox->Messages()) rowids << r->rowid();
  std::sort(rowids.begin(), rowids.end());

  // The server renumbers the folder: new UIDVALIDITY, new uids.
  ASSERT_TRUE(doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"), TestServers::userAt(88),
                       QStringLiteral("--uid-validity"), QString::number(before + 7), kInbox}));
  session->disconnect();
  const Result r = check.CheckFolderNgx(*session, inbox, kCheckNormal);
  ASSERT_FALSE(r.hasError()) << r.err->description.toStdString();
  EXPECT_EQ(inbox->uidValidity(), before + 7);
  EXPECT_EQ(neighbours.validityChanged.size(), 1);
  QList<qint64> after;
  for (const LightModelPtr& m : inbox->Messages()) after << m->rowid();
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, rowids) << "the same records, no second copy";
  EXPECT_EQ(store->index().CountLightMessages(), 4u);
  EXPECT_EQ(store->dbData()->Select(QStringLiteral("select uidvalidity from Folder where idx = ?"), {inbox->rowid()})
                .value(0).value(QStringLiteral("uidvalidity")).toLongLong(),
            before + 7);
}

}  // namespace

namespace {

// A chunk refused, or the link lost around it: the chunks before it stay stored, and the next
// check stores the rest, each message once.
void faultOnAChunkThenRetry(ImapFolderCheckTest& t, const QString& rule, int user) {
  auto admin = freshMailbox(user);
  appendNumbered(*admin, kInbox, 21, QStringLiteral("base"));
  {
    auto direct = imapSession(user);
    ASSERT_FALSE(t.check.CheckFolderNgx(*direct, t.inbox, kCheckNormal).hasError());
  }
  appendNumbered(*admin, kInbox, 25, QStringLiteral("late"));

  FaultProxy proxy;
  ASSERT_TRUE(proxy.start({rule}));
  auto session = imapSession(user, proxy.port);
  const Result failed = t.check.CheckFolderNgx(*session, t.inbox, kCheckNormal);
  EXPECT_TRUE(failed.hasError());
  EXPECT_EQ(t.sync.errors, 1) << "a failed check counts towards the account's error state";
  EXPECT_EQ(t.inbox->Countx(), 31u) << "the first chunk of 10 stays stored";
  // A link dropped after the first chunk's answer may go before the second chunk's command
  // reaches the proxy: only the first is sure to be seen.
  const QList<QByteArray> fetches = proxy.commands("UID FETCH");
  ASSERT_GE(fetches.size(), 1);
  EXPECT_TRUE(fetches[0].contains(":")) << "chunks go as ranges: " << fetches[0].toStdString();

  const Result again = t.check.CheckFolderNgx(*session, t.inbox, kCheckNormal);
  ASSERT_FALSE(again.hasError()) << again.err->description.toStdString();
  EXPECT_EQ(again.ret, 15);
  EXPECT_EQ(t.inbox->Countx(), 46u);
  EXPECT_EQ(t.store->index().CountLightMessages(), 46u);
}

TEST_F(ImapFolderCheckTest, NoOnTheSecondChunk) {
  SKYLARK_REQUIRE_SERVERS();
  faultOnAChunkThenRetry(*this, QStringLiteral("UID FETCH:2:NO"), 44);
}
TEST_F(ImapFolderCheckTest, BadOnTheSecondChunk) {
  SKYLARK_REQUIRE_SERVERS();
  faultOnAChunkThenRetry(*this, QStringLiteral("UID FETCH:2:BAD"), 45);
}
TEST_F(ImapFolderCheckTest, LinkDroppedBeforeTheSecondChunk) {
  SKYLARK_REQUIRE_SERVERS();
  faultOnAChunkThenRetry(*this, QStringLiteral("UID FETCH:2:DROP_BEFORE"), 47);
}
TEST_F(ImapFolderCheckTest, LinkDroppedAfterTheFirstChunk) {
  SKYLARK_REQUIRE_SERVERS();
  faultOnAChunkThenRetry(*this, QStringLiteral("UID FETCH:1:DROP_AFTER"), 173);
}

// The account going offline after the first chunk ends the check without an error, and without
// the folder's SELECT taken as its quiet state: the next check, with the same SELECT, still
// fetches every message the first one left, once.
TEST_F(ImapFolderCheckTest, ACheckCutShortAfterTheFirstChunkLeavesTheRestToTheNextCheck) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(183);
  appendNumbered(*admin, kInbox, 21, QStringLiteral("base"));
  SentCommands sent;  // outlives the session, which logs its LOGOUT
  auto session = imapSession(183);
  ASSERT_FALSE(check.CheckFolderNgx(*session, inbox, kCheckNormal).hasError());
  appendNumbered(*admin, kInbox, 25, QStringLiteral("late"));

  neighbours.afterAdded = [this] { sync.goOn = false; };
  const Result cut = check.CheckFolderNgx(*session, inbox, kCheckNormal);
  EXPECT_FALSE(cut.hasError()) << "going offline is no fault of the server";
  EXPECT_EQ(cut.ret, 10);
  EXPECT_EQ(inbox->Countx(), 31u) << "the first chunk of 10 stays stored";

  neighbours.afterAdded = nullptr;
  sync.goOn = true;
  session->setConnectionLogger(sent.logger());
  const Result again = check.CheckFolderNgx(*session, inbox, kCheckNormal);
  ASSERT_FALSE(again.hasError()) << again.err->description.toStdString();
  EXPECT_EQ(again.ret, 15);
  EXPECT_EQ(inbox->Countx(), 46u);
  EXPECT_EQ(store->index().CountLightMessages(), 46u);

  EXPECT_EQ(sent.count("UID FETCH"), 2) << "the 15 left, in chunks of 10 and 5";

  // Everything held: the folder is quiet again, no pass over its messages.
  sent.clear();
  ASSERT_FALSE(check.CheckFolderNgx(*session, inbox, kCheckNormal).hasError());
  EXPECT_EQ(sent.count("UID SEARCH") + sent.count("UID FETCH"), 0);
}

}  // namespace

namespace {

// An unchanged folder costs one SELECT with CONDSTORE; without it, one UNSEEN and one FLAGGED
// search. A change on the server is still found at the next check.
void quietCheck(ImapFolderCheckTest& t, int user, int port, int searches) {
  auto admin = imapSession(user, port);
  uint32_t count = 0;
  ASSERT_TRUE(admin->messageCount(kInbox, &count).ok());
  if (count > 0) {
    ASSERT_TRUE(admin->storeFlags(kInbox, MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)),
                                  MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted).ok());
    ASSERT_TRUE(admin->expunge(kInbox).ok());
  }
  appendNumbered(*admin, kInbox, 3, QStringLiteral("quiet"));
  MCOIndexSet all;  // without UIDPLUS the append tells no UID
  ASSERT_TRUE(admin->searchNotDeleted(kInbox, 1, UINT32_MAX, &all).ok());
  ASSERT_EQ(all.count(), 3u);
  const uint32_t first = uint32_t(all.firstIndex());
  SentCommands sent;  // outlives the session, which logs its LOGOUT
  auto session = imapSession(user, port);
  session->setConnectionLogger(sent.logger());
  ASSERT_FALSE(t.check.CheckFolderNgx(*session, t.inbox, kCheckNormal).hasError());
  sent.clear();
  ASSERT_FALSE(t.check.CheckFolderNgx(*session, t.inbox, kCheckNormal).hasError());
  EXPECT_EQ(sent.count("SELECT"), 1);
  EXPECT_EQ(sent.count("UID SEARCH"), searches);
  EXPECT_EQ(sent.count("UID FETCH") + sent.count("FETCH"), 0);

  ASSERT_TRUE(admin->storeFlags(kInbox, MCOIndexSet::indexSetWithIndex(first), MCOIMAPStoreFlagsRequestKind::Add,
                                MCOMessageFlagFlagged).ok());
  ASSERT_FALSE(t.check.CheckFolderNgx(*session, t.inbox, kCheckNormal).hasError());
  const LightModelPtr r = t.inbox->MessageForUid(first);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->UidFlagsFolderId(t.inbox->rowid())->flags() & kFlagFlagged);
}

TEST_F(ImapFolderCheckTest, AQuietCheckIsOneSelectWithCondstore) {
  SKYLARK_REQUIRE_SERVERS();
  quietCheck(*this, 42, TestServers::get().imap, 0);
}
TEST_F(ImapFolderCheckTest, AQuietCheckIsTwoSearchesWithoutCondstore) {
  SKYLARK_REQUIRE_SERVERS();
  quietCheck(*this, 43, TestServers::get().imapTrim, 2);
}

// The flag sync compares only what its searches covered: mail that arrives between the SELECT and
// the uid sync is not taken for "unread here, seen there" (and marked read here and in its other
// folders), and an expunge by another client meanwhile takes no state away. The fault proxy's
// delay holds the check right after its SELECT while another client changes the folder; the
// check is one with no quiet state of the folder yet (as after a start), so a SELECT that looks
// as before does not end it there. `meanwhile` runs once the SELECT went out.
Result checkWhile(ImapFolderCheckTest& t, int user, const std::function<void()>& meanwhile) {
  FaultProxy proxy;
  EXPECT_TRUE(proxy.start({}, {QStringLiteral("--delay-ms"), QStringLiteral("150")}));
  auto session = imapSession(user, proxy.port);
  ImapFolderCheck check{t.sync, t.neighbours};
  Result result;
  std::thread checking([&] { result = check.CheckFolderNgx(*session, t.inbox, kCheckNormal); });
  QElapsedTimer waited;
  waited.start();
  while (proxy.commands("SELECT").isEmpty() && waited.elapsed() < 20000) QThread::msleep(2);
  EXPECT_FALSE(proxy.commands("SELECT").isEmpty()) << "the check never selected the folder";
  meanwhile();
  checking.join();
  return result;
}

TEST_F(ImapFolderCheckTest, MailArrivingAfterTheSelectStaysUnread) {
  SKYLARK_REQUIRE_SERVERS();
  // The folder's first check: its first messages are fetched by number, and the server tells of
  // the arrival with that answer, so the uid sync up to "*" fetches it too.
  auto admin = freshMailbox(48);
  appendNumbered(*admin, kInbox, 5, QStringLiteral("window"));
  QList<uint32_t> fresh;
  const Result r = checkWhile(*this, 48, [&] { fresh = appendNumbered(*admin, kInbox, 1, QStringLiteral("fresh")); });
  ASSERT_FALSE(r.hasError()) << r.err->description.toStdString();
  ASSERT_EQ(fresh.size(), 1);
  ASSERT_EQ(inbox->Countx(), 6u) << "the uid sync fetched the new message";
  EXPECT_FALSE(flagsAt(fresh.first()) & kFlagSeen) << "unread on the server, unread here";
  for (const auto& [code, count] : sync.carried) EXPECT_NE(code, 2) << count << " marked read in other folders";
  // And on the server it is still unread.
  MCOIndexSet unseen;
  ASSERT_TRUE(admin->searchUnseen(kInbox, &unseen).ok());
  EXPECT_TRUE(unseen.containsIndex(fresh.first()));
}

TEST_F(ImapFolderCheckTest, AnExpungeByAnotherClientDuringTheCheckNamesNoNumberPastTheCount) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(80);
  const QList<uint32_t> uids = appendNumbered(*admin, kInbox, 6, QStringLiteral("expunged"));
  {
    auto direct = imapSession(80);
    ASSERT_FALSE(check.CheckFolderNgx(*direct, inbox, kCheckNormal).hasError());
  }
  ASSERT_EQ(inbox->Countx(), 6u);
  sync.carried.clear();
  const Result r = checkWhile(*this, 80, [&] {
    ASSERT_TRUE(admin->storeFlags(kInbox, MCOIndexSet::indexSetWithIndex(uids[5]), MCOIMAPStoreFlagsRequestKind::Add,
                                  MCOMessageFlagDeleted).ok());
    ASSERT_TRUE(admin->expunge(kInbox).ok());
  });
  ASSERT_FALSE(r.hasError()) << r.err->description.toStdString();
  for (qsizetype i = 0; i < 5; ++i) EXPECT_FALSE(flagsAt(uids[i]) & kFlagSeen) << i;
  for (const auto& [code, count] : sync.carried) EXPECT_NE(code, 2) << count << " marked read in other folders";
  // The expunged message leaves with the next check at the latest.
  auto direct = imapSession(80);
  ASSERT_FALSE(check.CheckFolderNgx(*direct, inbox, kCheckFull).hasError());
  EXPECT_EQ(inbox->Countx(), 5u);
  EXPECT_FALSE(inbox->MessageForUid(uids[5]));
}

}  // namespace
