// With the account downloading bodies, a batch of new messages returns with every body stored,
// fetched on the batch's own connection by whole UID sets (not one command a message), each
// body announced so the rows show their previews. Whatever one of the pipeline's stages throws
// fails the batch with that fault as its error, and bodies far larger than its budget go through.
#include "ImapBackendFixture.h"

#include "backends/imap/ImapAccountSync.h"
#include "platform/foundation/CaughtError.h"
#include "support/WaitFor.h"
#include "model/AttachmentModel.h"
#include "store/AccountStore.h"
#include "store/BodyStore.h"
#include "store/DbMulti.h"
#include "store/DetailLoader.h"
#include "store/MessageRows.h"

#include <QDir>

#include <stdexcept>

namespace skylark::testing {
namespace {

class ImapBatchBodiesTest : public ImapBackendTest {
 public:
  std::atomic<bool> downloadBodies{true};
  void SetUp() override {
    ImapBackendTest::SetUp();
    // As shipped: bodies are downloaded.
    sync.account->setMessages(nullptr);
    MessageStoreSetup setup;
    setup.attachDir = dir.path() + QStringLiteral("/AttachmentsNg");
    setup.downloadBody = [this] { return downloadBodies.load(); };
    sync.store = MessageStore::create(store, std::move(setup));
    sync.account->setMessages(sync.store);
  }
};

// A check and an older-mail fetch in pieces of `piece`, each bunch ending with its bodies.
struct BatchPipeline {
  BatchPipeline(ImapSyncAccount& account, ImapSyncNeighbours& heard, qint64 piece)
      : attachments(account, hooks), bodies(account, hooks, attachments), check(account, heard), older(account, heard, piece) {
    check.setBatchBodies(&bodies);
    older.setBatchBodies(&bodies);
  }
  ImapContentHooks hooks;
  ImapAttachments attachments;
  ImapBodyFetch bodies;
  ImapFolderCheck check;
  ImapOlderFetch older;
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


// A message with an attachment proper, named after its number.
QByteArray messageWithParts(int n) {
  return QStringLiteral("From: Ann <ann@example.org>\r\nTo: me@example.com\r\nSubject: Parts %1\r\n"
                        "Date: Mon, 3 Jun 2024 10:00:00 +0200\r\nMessage-ID: <parts%1@example.org>\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n--mix\r\nContent-Type: text/plain\r\n\r\n"
                        "Text %1.\r\n--mix\r\nContent-Type: application/pdf; name=\"r%1.pdf\"\r\n"
                        "Content-Disposition: attachment; filename=\"r%1.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                        "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFI+Pgo=\r\n--mix--\r\n")
      .arg(n)
      .toUtf8();
}

// The parts' lists of a batch go into its sets' one transaction with the excerpt marks. One
// list the file refuses leaves that message without its mark (the rest of the batch is stored);
// fetched again it gets its list once and keeps the file the first download wrote, not a copy.
TEST_F(ImapBatchBodiesTest, PartsListsGoWithTheBatchAndARefusedOneIsFetchedAgainWithoutACopy) {
  SKYLARK_REQUIRE_SERVERS();
  sync.downloadParts = true;  // attachments proper are written as files too
  auto admin = freshMailbox(111);
  constexpr int kMessages = 12;
  QList<uint32_t> uids;
  for (int i = 1; i <= kMessages; ++i) {
    uint32_t uid = 0;
    ASSERT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), messageWithParts(i), 0, &uid).ok());
    uids << uid;
  }
  BodyNeighbours heard;
  ImapAccountSync accountSync(sync, heard);
  auto s = imapSession(111);
  const FolderPtr inbox = folder(QStringLiteral("INBOX"), kFolderInbox);
  // The headers first, so the message shard exists; then the file refuses the lists of the
  // sixth message, as a full disk or a fault would, and the batch's bodies are fetched.
  downloadBodies = false;
  ASSERT_FALSE(accountSync.check().CheckFolderNgx(*s, inbox, kCheckNormal).hasError());
  while (inbox->fetched() != 1) ASSERT_FALSE(accountSync.older().FetchFolderNgx(*s, inbox, 5000).hasError());
  QList<LightModelPtr> records;
  for (const uint32_t uid : uids) {
    const LightModelPtr r = inbox->MessageForUid(uid);
    ASSERT_TRUE(r) << uid;
    records << r;
  }
  downloadBodies = true;
  const DbMultiPtr shard = store->dbMultiMessage();
  ASSERT_TRUE(shard->Generic(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF attachmentsExternal ON Message "
                                            "WHEN new.subject = 'Parts 6' BEGIN SELECT RAISE(ABORT, 'no'); END")));
  // As after the intake, no record keeps its detail in memory: the batch reads what it checks
  // the bodies against (Message-IDs) and the lists a part may reuse together, not a row a body.
  for (const LightModelPtr& r : records) r->UnloadRealExt();
  const quint64 statements = sync.store->details().statementsRun();
  EXPECT_EQ(accountSync.bodies().FetchBodies(*s, inbox, records).ret, kMessages - 1);
  EXPECT_EQ(sync.store->details().statementsRun(), statements) << "a statement a body";
  LightModelPtr refused;
  for (const LightModelPtr& r : records) {
    if (r->subject().value_or(QString()) == QLatin1String("Parts 6")) {
      refused = r;
      EXPECT_EQ(r->excerptLoaded(), 0) << "a message whose parts were not stored is fetched again";
      continue;
    }
    EXPECT_EQ(r->excerptLoaded(), 1) << r->rowid();
  }
  ASSERT_TRUE(refused);
  ASSERT_TRUE(shard->Generic(QStringLiteral("DROP TRIGGER refuse")));
  EXPECT_EQ(accountSync.bodies().FetchBodies(*s, inbox, records).ret, 1) << "only the refused message was missing";
  EXPECT_EQ(refused->excerptLoaded(), 1);
  for (const LightModelPtr& r : records) {
    const QString subject = r->subject().value_or(QString());
    sync.store->details().CleanFullFromCache(r->rowid());
    const auto list = sync.store->details().ExtendAttachmentsMessageForRowid(*r);
    ASSERT_TRUE(list) << subject.toStdString();
    ASSERT_EQ(list->size(), 1) << subject.toStdString();
    const QString name = QStringLiteral("r%1.pdf").arg(subject.mid(6));
    EXPECT_EQ(list->first()->fileName(), name);
    const QString dir = MessageRows::attachmentFolderForRow(sync.store->setup().attachDir, r->rowid());
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{name}) << "one file a part, never a copy beside it";
    EXPECT_EQ(list->first()->path().value_or(QString()), QDir(dir).filePath(name));
  }
}

// Tells when the older fetch stores its pieces, and holds the last one's store until asked.
class PieceNeighbours final : public RecordingNeighbours {
 public:
  std::atomic<bool> counting{false};
  std::atomic<int> pieces{0}, holdAt{0};
  Latch release;
  std::atomic<bool> heldUntilReleased{false};
  void AddLayoutMessages(const FolderPtr& f, const QList<LightModelPtr>& r) override {
    RecordingNeighbours::AddLayoutMessages(f, r);
    if (counting && ++pieces == holdAt) heldUntilReleased = release.wait(std::chrono::seconds(10));
  }
};

// The bodies of a bunch's stored pieces are fetched while its later pieces are still fetched and
// stored (the connection would otherwise wait for the store), and the bunch still returns only
// with every body stored, the last piece's too.
TEST_F(ImapBatchBodiesTest, BodiesAreFetchedBetweenTheHeaderPiecesAndTheBunchEndsWithAllBodies) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(112);
  constexpr int kMessages = 71;  // the check holds the newest 21; five pieces of ten remain
  const QList<uint32_t> uids = appendNumbered(*admin, QStringLiteral("INBOX"), kMessages, QStringLiteral("Piece"));
  PieceNeighbours heard;
  BatchPipeline batch(sync, heard, 10);
  ImapFolderCheck& check = batch.check;
  ImapOlderFetch& older = batch.older;
  SentCommands sent;  // outlives the session, whose LOGOUT it hears
  auto s = imapSession(112);
  const FolderPtr inbox = folder(QStringLiteral("INBOX"), kFolderInbox);
  ASSERT_FALSE(check.CheckFolderNgx(*s, inbox, kCheckNormal).hasError());
  ASSERT_EQ(inbox->Countx(), 21u);
  // The fourth piece's FETCH goes out once the first piece is stored with its bodies due (the
  // second one's store begins only after the first's has ended); the last piece's store waits
  // until a body fetch has been sent.
  const ConnectionLogger record = sent.logger();
  std::atomic<int> headerFetches{0};
  std::atomic<bool> firstStored{false};
  s->setConnectionLogger([&](void* c, int type, const QByteArray& data) {
    if (type == ConnectionLogTypeSent && heard.counting && data.contains(" FETCH ") && data.contains("(UID FLAGS") &&
        ++headerFetches == 4)
      firstStored = waitFor([&] { return heard.pieces.load() >= 2; });
    record(c, type, data);
    if ((type == ConnectionLogTypeSent) && data.contains("BODY.PEEK[])")) heard.release.raise();
  });
  heard.holdAt = 5;
  heard.counting = true;
  ASSERT_FALSE(older.FetchFolderNgx(*s, inbox, 50).hasError());
  heard.counting = false;
  ASSERT_TRUE(firstStored.load());
  EXPECT_EQ(heard.pieces.load(), 5);
  EXPECT_EQ(headerFetches.load(), 5);
  EXPECT_TRUE(heard.heldUntilReleased.load()) << "no body was fetched before the last piece was stored";
  const int lastHeaders = sent.lastContaining("(UID FLAGS");
  const int firstBodies = sent.firstContaining("BODY.PEEK[])");
  ASSERT_GE(firstBodies, 0);
  EXPECT_LT(firstBodies, lastHeaders) << "the stored pieces' bodies came before the last piece's headers";
  // Returned with every body of the bunch stored, the last piece's among them.
  for (const uint32_t uid : uids) {
    const LightModelPtr r = inbox->MessageForUid(uid);
    ASSERT_TRUE(r) << uid;
    EXPECT_EQ(r->excerptLoaded(), 1) << uid;
    EXPECT_FALSE(r->excerptString().isEmpty()) << uid;
  }
  // Whole sets: at most one fetch between pieces and two at the end, not one a message.
  EXPECT_LE(sent.countContaining("BODY.PEEK[])"), 6);
}

// A server that drops the link on the first body FETCH of a bunch, between its header pieces:
// the bunch ends (it does not hang, nor take the bodies of what it could not read), every header
// piece it fetched is stored, no record is marked as having a body it lacks, and the missing
// bodies come on a sane connection.
TEST_F(ImapBatchBodiesTest, ALinkDroppedOnTheFirstBodyFetchBetweenThePiecesLosesNothingStored) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(123);
  constexpr int kMessages = 71;  // the check holds the newest 21; five pieces of ten remain
  appendNumbered(*admin, QStringLiteral("INBOX"), kMessages, QStringLiteral("Dropped"));
  RecordingNeighbours heard;
  BatchPipeline batch(sync, heard, 10);
  ImapBodyFetch& bodies = batch.bodies;
  ImapFolderCheck& check = batch.check;
  ImapOlderFetch& older = batch.older;
  const FolderPtr inbox = folder(QStringLiteral("INBOX"), kFolderInbox);
  {
    auto s = imapSession(123);
    ASSERT_FALSE(check.CheckFolderNgx(*s, inbox, kCheckNormal).hasError());
  }
  ASSERT_EQ(inbox->Countx(), 21u);
  // The bunch's first UID FETCH is the anchor's; the second is the first set of bodies.
  FaultProxy proxy;
  ASSERT_TRUE(proxy.start({QStringLiteral("UID FETCH:2:DROP_BEFORE")}));
  {
    auto s = imapSession(123, proxy.port);
    (void)older.FetchFolderNgx(*s, inbox, 50);
    older.WaitStored();
  }
  ASSERT_GE(proxy.commands("UID FETCH").size(), 2) << "the body fetch went out between the pieces";
  const QSet<qint64> onServer = [&] {
    MCOIndexSet all;
    EXPECT_TRUE(admin->searchNotDeleted(QStringLiteral("INBOX"), 1, UINT32_MAX, &all).ok());
    QSet<qint64> out;
    all.enumerateIndexes([&](uint64_t u) {
      out.insert(qint64(u));
      return true;
    });
    return out;
  }();
  QList<LightModelPtr> missing;
  for (const LightModelPtr& r : inbox->Messages()) {
    const qint64 uid = r->UidForFolderId(inbox->rowid());
    EXPECT_TRUE(onServer.contains(uid)) << uid;
    if (r->excerptLoaded() == 1) EXPECT_TRUE(sync.store->details().ExtendBodiesForRowid(*r)) << uid << " marked without a body";
    else missing << r;
  }
  EXPECT_GT(inbox->Countx(), 21u) << "the pieces fetched before the drop are stored";
  // On a sane connection the bunch goes on and every body comes.
  auto sane = imapSession(123);
  if (!missing.isEmpty()) {
    EXPECT_EQ(bodies.FetchBodies(*sane, inbox, missing).ret, missing.size());
  }
  while (inbox->fetched() != 1) ASSERT_FALSE(older.FetchFolderNgx(*sane, inbox, 5000).hasError());
  EXPECT_EQ(inbox->Countx(), uint64_t(kMessages));
  for (const LightModelPtr& r : inbox->Messages()) EXPECT_EQ(r->excerptLoaded(), 1) << r->UidForFolderId(inbox->rowid());
}

// A batch hands its bodies over with the Message-IDs it stored them under: the body fetch checks
// each body against them without reading them back from the store, where a 5,000-message batch
// spent about as long as on a few hundred bodies. One intake serves checks of several folders on
// several connections at once: each check takes its own folder's bodies only (another folder's
// records have no UID in it, and their bodies were never fetched).
TEST_F(ImapBatchBodiesTest, ABatchHandsItsBodiesOverWithTheIdsItStoredThemUnderForItsFolderOnly) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(121);
  constexpr int kMessages = 30, kOthers = 12;
  const QString lists = QStringLiteral("Lists");
  ASSERT_TRUE(admin->createFolder(lists).ok());
  appendNumbered(*admin, QStringLiteral("INBOX"), kMessages, QStringLiteral("Handed"));
  appendNumbered(*admin, lists, kOthers, QStringLiteral("Other"));
  RecordingNeighbours heard;
  ImapMessageIntake intake(sync, heard);
  auto s = imapSession(121);
  const FolderPtr inbox = folder(QStringLiteral("INBOX"), kFolderInbox);
  const FolderPtr other = folder(lists);
  auto intakeAll = [&](const FolderPtr& f, int count) {
    MCOIMAPMessageList fetched;
    ASSERT_TRUE(s->fetchMessagesByNumber(f->name(), ImapFolderCheck::baseRequest(),
                                         MCOIndexSet::indexSetWithRange(RangeMake(1, uint64_t(count - 1))), &fetched)
                    .ok());
    ASSERT_EQ(fetched.size(), size_t(count));
    ASSERT_EQ(intake.ProcessMsg(fetched, f, OpFetch, 1).size(), count);
  };
  intakeAll(inbox, kMessages);
  intakeAll(other, kOthers);
  const BodiesDue due = intake.takeBodiesToFetch(inbox);
  ASSERT_EQ(due.records.size(), kMessages);
  for (const LightModelPtr& r : due.records) EXPECT_GT(r->UidForFolderId(inbox->rowid()), 0) << r->rowid();
  const DbMultiPtr rows = sync.store->store().dbMultiMessage();
  QList<qint64> ids;
  for (const LightModelPtr& r : due.records) ids << r->rowid();
  int compared = 0;
  for (const DbRow& row : rows->SelectByRowIds(QStringLiteral("messageid"), ids)) {
    const qint64 rowid = row.value(QStringLiteral("idx")).toLongLong();
    ASSERT_TRUE(due.storedIds.contains(rowid)) << rowid;
    EXPECT_EQ(due.storedIds.value(rowid), row.value(QStringLiteral("messageid")).toString()) << rowid;
    ++compared;
  }
  EXPECT_EQ(compared, kMessages);
  // Every row is new: no part list of an earlier download is read back for them.
  for (const LightModelPtr& r : due.records) EXPECT_TRUE(due.inserted.contains(r->rowid())) << r->rowid();
  // Taken once: the folder's next batch starts empty; the other folder's wait for its own check.
  EXPECT_TRUE(intake.takeBodiesToFetch(inbox).isEmpty());
  const BodiesDue others = intake.takeBodiesToFetch(other);
  EXPECT_EQ(others.records.size(), kOthers);
  EXPECT_EQ(others.storedIds.size(), kOthers);
  // The bodies fetched against the handed ids are stored, in each folder.
  ImapContentHooks hooks;
  ImapAttachments attachments(sync, hooks);
  ImapBodyFetch bodies(sync, hooks, attachments);
  EXPECT_EQ(bodies.FetchBodies(*s, inbox, due).ret, kMessages);
  EXPECT_EQ(bodies.FetchBodies(*s, other, others).ret, kOthers);
  for (const BodiesDue* d : {&due, &others})
    for (const LightModelPtr& r : d->records) EXPECT_EQ(r->excerptLoaded(), 1) << r->rowid();
}

// The folder's headers stored (bodies off), no body yet: its records by uid.
QList<LightModelPtr> headersOf(MCOIMAPSession& s, ImapAccountSync& accountSync, const FolderPtr& f) {
  EXPECT_FALSE(accountSync.check().CheckFolderNgx(s, f, kCheckNormal).hasError());
  while (f->fetched() != 1)
    if (accountSync.older().FetchFolderNgx(s, f, 5000).hasError()) break;
  QList<LightModelPtr> records = f->Messages();
  std::sort(records.begin(), records.end(),
            [&](const auto& a, const auto& b) { return a->UidForFolderId(f->rowid()) < b->UidForFolderId(f->rowid()); });
  return records;
}

struct StageThrow {
  const char* name;
  BodyStage stage;
  int atCall;         // the stage's call that throws (1 the first)
  bool standard;      // a std::exception, else a value of another type
};

// Every record marked stored has its body in the store.
void expectMarksTrue(MessageStore& store, const QList<LightModelPtr>& records) {
  for (const LightModelPtr& r : records) {
    if (r->excerptLoaded() == 1) {
      EXPECT_TRUE(store.details().ExtendBodiesForRowid(*r)) << r->rowid() << " marked without a body";
    }
  }
}

TEST_F(ImapBatchBodiesTest, AThrowAtAnyStageFailsTheBatchWithItsErrorAndTheNextBatchStoresTheRest) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(135);
  constexpr int kMessages = 24;
  RecordingNeighbours heard;
  ImapAccountSync accountSync(sync, heard);
  const StageThrow table[] = {
      {"plan", BodyStage::Plan, 1, true},   {"plan of the rest", BodyStage::Plan, 2, false},
      {"read", BodyStage::Read, 3, true},   {"the caller's next piece", BodyStage::More, 1, true},
      {"parse", BodyStage::Parse, 2, true}, {"parse, not a std::exception", BodyStage::Parse, 1, false},
      {"write", BodyStage::Write, 1, true},
  };
  ImapBodyFetch& bodies = accountSync.bodies();
  int n = 0;
  for (const StageThrow& row : table) {
    SCOPED_TRACE(row.name);
    // Each row has a folder of its own, its headers stored and no body yet.
    const QString name = QStringLiteral("Row%1").arg(++n);
    ASSERT_TRUE(admin->createFolder(name).ok());
    appendNumbered(*admin, name, kMessages, name);
    const FolderPtr inbox = folder(name);
    downloadBodies = false;
    QList<LightModelPtr> records;
    {
      auto s = imapSession(135);
      records = headersOf(*s, accountSync, inbox);
    }
    ASSERT_EQ(records.size(), kMessages);
    downloadBodies = true;
    std::atomic<int> calls{0};
    bodies.setStageProbe([&](BodyStage stage, qint64) {
      if (stage != row.stage || ++calls != row.atCall) return;
      if (row.standard) throw std::runtime_error("injected");
      throw 42;
    });
    // Half the batch at once, the other half as the caller's next piece.
    const QList<LightModelPtr> first = records.mid(0, kMessages / 2), second = records.mid(kMessages / 2);
    bool handed = false;
    auto s = imapSession(135);
    const Result r = bodies.FetchBodiesAsTheyCome(*s, inbox, first, [&]() -> std::optional<BodiesDue> {
      if (std::exchange(handed, true)) return std::nullopt;
      return BodiesDue(second);
    });
    bodies.setStageProbe({});
    ASSERT_TRUE(r.err) << "the batch ended without the stage's fault";
    EXPECT_EQ(r.err->code, kErrorUncaughtException);
    EXPECT_TRUE(r.err->description.contains(row.standard ? QStringLiteral("injected") : QStringLiteral("unknown exception")))
        << r.err->description.toStdString();
    EXPECT_LT(r.ret, kMessages) << "a failed batch stored every body";
    expectMarksTrue(*sync.store, records);
    // The next batch, on a sane connection, stores what the failed one left.
    QList<LightModelPtr> missing;
    for (const LightModelPtr& m : records)
      if (m->excerptLoaded() == 0) missing << m;
    auto sane = imapSession(135);
    const Result again = bodies.FetchBodies(*sane, inbox, missing);
    EXPECT_FALSE(again.err);
    EXPECT_EQ(again.ret, missing.size());
    for (const LightModelPtr& m : records) EXPECT_EQ(m->excerptLoaded(), 1) << m->rowid();
    expectMarksTrue(*sync.store, records);
  }
}

// A message of about `bytes` of plain text lines.
QByteArray bigMessage(int n, qsizetype bytes) {
  QByteArray body;
  body.reserve(bytes + 200);
  const QByteArray line = QByteArray(70, 'a' + char(n % 26)) + "\r\n";
  while (body.size() + line.size() <= bytes) body += line;
  return QStringLiteral("From: Big <big@example.org>\r\nTo: me@example.com\r\nSubject: Big %1\r\n"
                        "Date: Mon, 3 Jun 2024 10:00:00 +0200\r\nMessage-ID: <big%1@example.org>\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: text/plain; charset=utf-8\r\n\r\n")
             .arg(n)
             .toUtf8() +
         body;
}

// Thirty messages of 40 MB, each well past the 16 MB budget, sync with their bodies: each goes
// through alone, every one is stored, and the batch never holds more than one of them.
TEST_F(ImapBatchBodiesTest, AFolderOfThirtyFortyMegabyteMessagesSyncsWithinTheBudget) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(109);
  constexpr int kMessages = 30;
  constexpr qsizetype kBytes = qsizetype(40) << 20;
  for (int i = 1; i <= kMessages; ++i) ASSERT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), bigMessage(i, kBytes), 0, nullptr).ok());
  RecordingNeighbours heard;
  ImapAccountSync accountSync(sync, heard);
  const FolderPtr inbox = folder(QStringLiteral("INBOX"), kFolderInbox);
  downloadBodies = true;
  // The most the batch held as it admitted a body: never a second 40 MB body beside the first.
  std::atomic<qint64> most{0};
  std::atomic<int> admitted{0};
  accountSync.bodies().setStageProbe([&](BodyStage stage, qint64 held) {
    if (stage != BodyStage::Read) return;
    ++admitted;
    qint64 seen = most.load();
    while (held > seen && !most.compare_exchange_weak(seen, held)) {
    }
  });
  auto s = imapSession(109);
  EXPECT_FALSE(accountSync.check().CheckFolderNgx(*s, inbox, kCheckNormal).hasError());
  while (inbox->fetched() != 1) ASSERT_FALSE(accountSync.older().FetchFolderNgx(*s, inbox, 5000).hasError());
  accountSync.bodies().setStageProbe({});
  ASSERT_EQ(inbox->Countx(), uint64_t(kMessages));
  for (const LightModelPtr& r : inbox->Messages()) {
    EXPECT_EQ(r->excerptLoaded(), 1) << r->rowid();
    const auto stored = sync.store->details().ExtendBodiesForRowid(*r);
    ASSERT_TRUE(stored) << r->rowid();
  }
  EXPECT_EQ(admitted.load(), kMessages);
  EXPECT_GT(most.load(), ImapBodyFetch::kBodyBudget) << "a body past the budget goes through alone";
  EXPECT_LE(most.load(), kBytes + (qint64(1) << 20)) << "a second body was read while one past the budget was held";
}


// A body larger than one answer's usual literal but within the store's limit is stored by the
// batch; one past the store's limit is read past (never held), and the folder's check says so
// with one error, at every check, without asking for it again: not by the next batch, nor by
// a single fetch; the user's refresh of the folder (a full check) asks again.
TEST_F(ImapBatchBodiesTest, ALargeBodyIsStoredAndOneTooLargeIsSaidAndAskedAgainOnlyOnRefresh) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(241);
  constexpr qsizetype kLarge = qsizetype(70) << 20;
  constexpr qsizetype kTooLarge = BodyStore::kMaxMessageBytes + (qsizetype(1) << 20);
  uint32_t largeUid = 0, tooLargeUid = 0;
  ASSERT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), bigMessage(1, kLarge), 0, &largeUid).ok());
  ASSERT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), bigMessage(2, kTooLarge), 0, &tooLargeUid).ok());
  RecordingNeighbours heard;
  ImapAccountSync accountSync(sync, heard);
  const FolderPtr inbox = folder(QStringLiteral("INBOX"), kFolderInbox);
  SentCommands sent;
  auto s = imapSession(241);
  s->setConnectionLogger(sent.logger());
  const QString said = QStringLiteral("1 message is too large to keep in INBOX");
  const Result first = accountSync.check().CheckFolderNgx(*s, inbox, kCheckNormal);
  ASSERT_TRUE(first.err);
  EXPECT_EQ(first.err->description, said);
  const LightModelPtr large = inbox->MessageForUid(largeUid);
  const LightModelPtr tooLarge = inbox->MessageForUid(tooLargeUid);
  ASSERT_TRUE(large && tooLarge);
  EXPECT_EQ(large->excerptLoaded(), 1) << "a body within the store's limit is stored";
  EXPECT_EQ(tooLarge->excerptLoaded(), 0);

  sent.clear();
  const Result second = accountSync.check().CheckFolderNgx(*s, inbox, kCheckNormal);
  ASSERT_TRUE(second.err);
  EXPECT_EQ(second.err->description, said);
  const Result batch = accountSync.bodies().FetchBodies(*s, inbox, BodiesDue(QList<LightModelPtr>{tooLarge}));
  EXPECT_FALSE(batch.err);
  const Result single = accountSync.bodies().FetchBody(*s, tooLarge, inbox);
  ASSERT_TRUE(single.err);
  EXPECT_TRUE(single.err->description.contains(QStringLiteral("too large to keep"))) << single.err->description.toStdString();
  EXPECT_EQ(sent.countContaining("BODY.PEEK["), 0) << "a message too large to keep was asked for again";

  // The user's refresh (as the back end's RefreshMails marks it), then a full check: each asks again.
  accountSync.check().askAgainForTooLarge(inbox);
  const Result refresh = accountSync.check().CheckFolderNgx(*s, inbox, kCheckNormal);
  ASSERT_TRUE(refresh.err);
  EXPECT_EQ(refresh.err->description, said) << "asked again, and read past again";
  EXPECT_EQ(sent.countContaining("BODY.PEEK[]"), 1) << "the refresh asks again";
  const Result full = accountSync.check().CheckFolderNgx(*s, inbox, kCheckFull);
  ASSERT_TRUE(full.err);
  EXPECT_EQ(full.err->description, said);
  EXPECT_EQ(sent.countContaining("BODY.PEEK[]"), 2) << "a full check asks again";
  EXPECT_TRUE(accountSync.check().CheckFolderNgx(*s, inbox, kCheckNormal).err) << "still said";
  EXPECT_EQ(sent.countContaining("BODY.PEEK[]"), 2) << "a check after the refresh does not";
  EXPECT_EQ(tooLarge->excerptLoaded(), 0);
}

}  // namespace
}  // namespace skylark::testing
