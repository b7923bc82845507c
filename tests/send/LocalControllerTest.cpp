// The outbox store on real Local.db files: rows and spools round-trip, a table made before the
// send-once columns is upgraded in one step, state writes are compare-and-sets that exactly one
// of two racing threads wins, a full update never writes the state, and the start-up table; a
// spool and its new folder are synced before the row that names them; a table that cannot be read
// loads as an error that changes nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "send/LocalController.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;
using namespace skylark::OutboxState;

namespace {

// Defaults chosen to be looked for afterwards: the first test finds the Bcc address in the spool's
// bytes and the 7 as composer_type after a reload. messageId is left unset, so the store has to
// make one from the identity's domain.
OutgoingMessage plainMessage(const QString& to, const QString& subject = QStringLiteral("Plans")) {
  OutgoingMessage m;
  m.accRowId = 1;
  m.identityName = QStringLiteral("Me");
  m.identityAddress = QStringLiteral("me@example.org");
  m.to = {MCOAddress::addressWithDisplayName(QStringLiteral("You"), to)};
  m.bcc = {MCOAddress::addressWithMailbox(QStringLiteral("hidden@example.org"))};
  m.subject = subject;
  m.text = QStringLiteral("Typed text.");
  m.composerType = 7;
  return m;
}

// dir is declared first and so destroyed last, after the store and the database whose files lie in
// it. Both reach the tests through shared pointers, so a record or store kept in a test's own
// variables goes before them.
class LocalControllerTest : public ::testing::Test {
 public:
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> db;
  std::shared_ptr<LocalController> store;

  void SetUp() override { open(); }
  // Called again inside a test it plays a restart: same directory, new DbQuill and new
  // LocalController, so what is read afterwards came from the disk. The old store is dropped
  // before the database it was created on is closed. Load() is left to the test, because some
  // tests write rows to the file first or check what happens before a load.
  void open() {
    store.reset();
    if (db) (void)db->CloseDb();  // teardown: each test checks what it wrote before
    db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    // An ASSERT returns from open() alone, not from the test that called it. When it fails during
    // SetUp, gtest skips the test body, so no test starts with a null store.
    ASSERT_EQ(StoreSchema::InitLocalDb(*db), StoreSchema::kLocalVersion);
    // The empty ports give the store no account lookup, so these tests need no account model
    // behind accRowId 1.
    store = LocalController::create(db, dir.filePath(QStringLiteral("Messages")), {});
  }
  // Asks the file and not the store, which lets a test hold memory and disk against each other:
  // during a transfer row() says kSending while this says kQueued. A missing row gives -1, which
  // the start-up table uses as its mark for a deleted row.
  qint64 stateInDb(qint64 rowid) {
    const DbRows rows = db->Select(QStringLiteral("SELECT sendingStatus FROM Local WHERE idx = ?"), {rowid});
    return rows.size() == 1 ? rows.first().value(QStringLiteral("sendingStatus")).toLongLong() : -1;
  }
  // A row written as another run left it, with its folder.
  qint64 rowIn(qint64 state, bool edited, const QString& signId) {
    // A row with an empty signId gets no folder; the failed quick reply of the start-up table is
    // such a row.
    if (!signId.isEmpty()) QDir().mkpath(store->folderFor(signId));
    // Plain SQL goes around the store on purpose. It can put kSending in the file, which
    // CompareAndSet stores as kQueued, and the store learns of the row only at its next Load().
    return db->GenericLastRowid(QStringLiteral("INSERT INTO Local (sendingStatus, senderDate, accRowId, uidfolderid, signId, infox, "
                                               "hasEverEdited) VALUES (?, 0, 1, ?, ?, ?, ?)"),
                                {state, QByteArray(), signId, QByteArray(), edited ? 1 : 0});
  }
};

TEST_F(LocalControllerTest, AQueuedMessageKeepsItsSpoolAndRowAcrossAReopening) {
  const auto done = store->Enqueue(plainMessage(QStringLiteral("you@example.org")), kQueued, 1000.5);
  ASSERT_TRUE(done.error.ok()) << done.error.description.toStdString();
  const auto before = store->row(done.rowid);
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->messageId.endsWith(QStringLiteral("@example.org"))) << "from the identity's domain";
  EXPECT_EQ(before->identity, QStringLiteral("me@example.org"));
  QFile spool(store->spoolPath(before->signId));
  ASSERT_TRUE(spool.open(QIODevice::ReadOnly));
  const QByteArray bytes = spool.readAll();
  // bytes is also the reference for the reading after the restart, so the spool must match byte
  // for byte and not just in length.
  EXPECT_EQ(before->spoolSize, bytes.size());
  EXPECT_TRUE(bytes.contains("Bcc: hidden@example.org")) << "the spool is the sender's record";
  // Both sides are lowered so that neither the spelling of the header name nor the case of the id
  // decides the check.
  EXPECT_TRUE(bytes.toLower().contains(("message-id: <" + before->messageId.toLower() + ">").toUtf8()));
  // The temporary's name starts with a dot, as the sync test below shows, so without QDir::Hidden
  // a leftover would go unseen on Unix.
  EXPECT_EQ(QDir(store->folderFor(before->signId)).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left";

  open();
  store->Load();
  EXPECT_EQ(store->LoadContents(), 1);
  const auto after = store->row(done.rowid);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->state, kQueued);
  EXPECT_EQ(after->messageId, before->messageId);
  // The fraction is the point: a store that passed the time through an integer would give back
  // 1000. 1000.5 is exact in binary, so plain equality holds.
  EXPECT_EQ(after->sendAfter, 1000.5);
  EXPECT_EQ(after->spoolSize, before->spoolSize);
  EXPECT_EQ(store->readSpool(done.rowid).value_or(QByteArray()), bytes);
  const LightModelPtr lm = store->model(done.rowid);
  ASSERT_TRUE(lm);
  EXPECT_EQ(lm->subjectString(), QStringLiteral("Plans"));
  EXPECT_EQ(lm->extReal()->composer_type.load(), 7);
  // Pointers are compared here: the look-up by Message-ID must give the very record that model()
  // gives, not an equal copy whose changes the store would miss.
  EXPECT_EQ(store->MessagesForMessageId(before->messageId, 1), lm);
}

// The message's new folder is an entry of the messages' folder: that entry is synced too, and
// every sync of the spool comes before the row that names it.
TEST_F(LocalControllerTest, ANewSpoolsFolderEntryIsSyncedBeforeTheRowThatNamesItIsWritten) {
  // Paths on both sides go through cleanPath, because they are compared as strings and a trailing
  // or doubled slash would make equal folders differ.
  const QString messages = QDir::cleanPath(dir.filePath(QStringLiteral("Messages")));
  QStringList seen;
  QList<qint64> rowsAtSync;
  // The row count taken inside the callback dates a sync against the INSERT: 0 means the row is
  // not there yet, while 1 would mean a row that could survive a crash that its files did not. The
  // callback refers to this test's variables, so it must not run after the test has returned.
  store->setSyncedForTesting([&](const QString& path) {
    seen << QDir::cleanPath(path);
    rowsAtSync << db->Select(QStringLiteral("SELECT idx FROM Local")).size();
  });
  const auto done = store->Enqueue(plainMessage(QStringLiteral("you@example.org")), kQueued, 0);
  ASSERT_TRUE(done.error.ok()) << done.error.description.toStdString();
  const QString folder = QDir::cleanPath(store->folderFor(done.model->extReal()->signId.get().value_or(QString())));
  // An ASSERT, since the lines below index seen[0] to seen[2].
  ASSERT_EQ(seen.size(), 3) << seen.join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(seen[0], messages) << "the new folder's entry";
  // Just the start of the name is compared, because the temporary's ending is not known to the
  // test. The order matters too: content is synced under the temporary name first, so the final
  // name never stands for a spool that is half on the disk.
  EXPECT_TRUE(seen[1].startsWith(folder + QStringLiteral("/.outgoing.eml."))) << "the spool, before its rename";
  EXPECT_EQ(seen[2], folder) << "the spool's entry";
  EXPECT_EQ(rowsAtSync, (QList<qint64>{0, 0, 0})) << "no row before its files are kept";
  EXPECT_EQ(stateInDb(done.rowid), kQueued);
}

TEST_F(LocalControllerTest, ATableFromBeforeTheSendColumnsIsUpgradedInOneStepAndKeepsItsRows) {
  QTemporaryDir old;
  {
    // The inner block ends this connection before the file is opened again, so the upgrade works
    // on what was really written.
    auto f = DbQuill::initWithName(QStringLiteral("Local"), old.path(), false);
    ASSERT_TRUE(f->Generic(QStringLiteral(
        "CREATE TABLE Local (idx INTEGER PRIMARY KEY AUTOINCREMENT, sendingStatus INTEGER DEFAULT 0, appendedDraft INTEGER DEFAULT 0, "
        "appendedPostSend INTEGER DEFAULT 0, uidDraft INTEGER DEFAULT 0, uidPostSend INTEGER DEFAULT 0, messageId TEXT DEFAULT '', "
        "uniqueIdxExch TEXT DEFAULT '', flagx INTEGER DEFAULT 0, threadid INTEGER DEFAULT 0, senderDate INTEGER NOT NULL, "
        "accRowId INTEGER NOT NULL, uidfolderid BLOB NOT NULL, attachmentscount INTEGER DEFAULT 0, signId TEXT NOT NULL, "
        "infox BLOB NOT NULL)")));
    ASSERT_TRUE(f->Generic(QStringLiteral("INSERT INTO Local (sendingStatus, senderDate, accRowId, uidfolderid, signId, infox, messageId) "
                                          "VALUES (14, 0, 1, x'', 'old', x'', 'old@example.org')")));
    // SQLite starts user_version at 0 and plain CREATE TABLE leaves it there, so this file looks
    // as it would before any versioned set-up.
    EXPECT_EQ(StoreSchema::UserVersion(*f), 0);
    EXPECT_TRUE(f->CloseDb().ok());
  }
  auto f = DbQuill::initWithName(QStringLiteral("Local"), old.path(), false);
  EXPECT_EQ(StoreSchema::InitLocalDb(*f), StoreSchema::kLocalVersion);
  const QStringList columns = f->ColumnNames(StoreSchema::kLocal);
  for (const auto& c : StoreSchema::LocalSendColumns()) EXPECT_TRUE(columns.contains(c.column)) << c.column.toStdString();
  auto upgraded = LocalController::create(f, old.filePath(QStringLiteral("Messages")), {});
  EXPECT_EQ(upgraded->Load().rows, 1);
  // The 14 inserted above is kFailed, so the old row is found under its state without any
  // conversion of the number.
  const auto row = upgraded->rowsIn({kFailed});
  ASSERT_EQ(row.size(), 1);
  EXPECT_EQ(row.first().messageId, QStringLiteral("old@example.org"));
  // Columns added by the upgrade have no value of their own in an old row; they must read as "no
  // failure" and an empty text, not as some failure the message never had.
  EXPECT_EQ(row.first().failure, kFailureNone);
  EXPECT_EQ(row.first().error, QString());
  EXPECT_EQ(StoreSchema::InitLocalDb(*f), StoreSchema::kLocalVersion) << "a second opening runs nothing again";
}

// Both threads expect kQueued but want different states, so the second to arrive must find its
// expectation broken. The race is run 40 times because a single round may well happen without any
// overlap.
TEST_F(LocalControllerTest, OfTwoThreadsRacingForOneRowExactlyOneWinsEachRound) {
  const auto done = store->Enqueue(plainMessage(QStringLiteral("race@example.org")), kQueued, 0);
  ASSERT_TRUE(done.error.ok());
  for (int round = 0; round < 40; ++round) {
    std::atomic<int> wins{0};
    // The start signal: both threads spin on it until they exist, so their calls come close
    // together. Without it the first could be finished before the second was created.
    std::atomic<bool> go{false};
    // The worker's 11 → 12 and a cancel's 11 → 15, as the scheduler and the user race.
    auto racer = [&](qint64 next) {
      while (!go.load()) std::this_thread::yield();
      // The count rises only on a true answer. Two wins would mean a message both sent and
      // cancelled, none would mean that both the send and the cancel were lost.
      if (store->CompareAndSet(done.rowid, {kQueued}, next)) ++wins;
    };
    std::thread a(racer, kSending), b(racer, kCancelled);
    go = true;
    a.join();
    b.join();
    ASSERT_EQ(wins.load(), 1) << "round " << round;
    // row() gives the state in memory, where 12 is told from 11. If the worker won, this is 12 and
    // the file still says 11; if the cancel won, both say 15.
    const qint64 state = store->row(done.rowid)->state;
    EXPECT_TRUE(state == kSending || state == kCancelled);
    EXPECT_EQ(stateInDb(done.rowid), state == kSending ? kQueued : state) << "the row follows memory, a transfer stored as queued";
    // Puts the row back to kQueued for the next round whichever side won. The threads are joined
    // by now, so nothing competes with this call.
    ASSERT_TRUE(store->CompareAndSet(done.rowid, {kSending, kCancelled}, kQueued));
  }
}

TEST_F(LocalControllerTest, AFullUpdateNeverWritesTheState) {
  const auto done = store->Enqueue(plainMessage(QStringLiteral("full@example.org")), kQueued, 0);
  ASSERT_TRUE(done.error.ok());
  const LightModelPtr lm = done.model;
  ASSERT_TRUE(store->CompareAndSet(done.rowid, {kQueued}, kSending));
  // Three views now differ: memory has kSending, the file kQueued and the record kEditing.
  // UpdateLocal takes its values from the record, so if it wrote the state as well, the file would
  // show kEditing and the running send would look like an open draft.
  lm->extReal()->sendingStatus = kEditing;  // an older view of the record, as a save racing the send holds it
  // Gives the update something real to write, so its success is not that of an empty save.
  lm->extReal()->_subject.set(QStringLiteral("Plans, changed"));
  ASSERT_TRUE(store->UpdateLocal(lm));
  EXPECT_EQ(stateInDb(done.rowid), kQueued) << "the transfer's stored form, not the record's older state";
  EXPECT_EQ(store->row(done.rowid)->state, kSending);
  // The file's column does hold kQueued at this point. The call fails because the expectation is
  // checked against memory, which holds kSending.
  EXPECT_FALSE(store->CompareAndSet(done.rowid, {kQueued}, kSending)) << "a lost compare-and-set writes nothing";
  EXPECT_FALSE(store->CompareAndSet(9999, {kQueued}, kSending)) << "nor does one for a row that is gone";
}

TEST_F(LocalControllerTest, ATransferUnderWayCostsNoCommitAndAStartFindsItQueued) {
  const auto done = store->Enqueue(plainMessage(QStringLiteral("wire@example.org")), kQueued, 0);
  ASSERT_TRUE(done.error.ok());
  // The count is compared as a difference, since the Enqueue before it has already committed.
  const qint64 commits = store->commits();
  ASSERT_TRUE(store->CompareAndSet(done.rowid, {kQueued}, kSending));
  EXPECT_EQ(store->commits(), commits) << "the row does not change: 12 at a start would be 11 again";
  EXPECT_EQ(store->row(done.rowid)->state, kSending);
  EXPECT_EQ(stateInDb(done.rowid), kQueued);
  EXPECT_FALSE(store->CompareAndSet(done.rowid, {kQueued}, kSending)) << "memory tells 12 from 11";
  EXPECT_FALSE(store->DeleteLocal(done.rowid, {kQueued})) << "nor is it taken for queued by a removal";
  // The gate's write is the transfer's first commit, with the try counted.
  ASSERT_TRUE(store->CompareAndSet(done.rowid, {kSending}, kUnknown, {{QStringLiteral("sendAttempts"), 1}}));
  // State and sendAttempts go into one commit, hence +1 and not +2. A crash can therefore not
  // leave kUnknown without its counted try, and both are still there after the restart below.
  EXPECT_EQ(store->commits(), commits + 1);
  EXPECT_EQ(stateInDb(done.rowid), kUnknown);

  // Killed in the transfer: the next start finds the message queued, its spool kept.
  const auto second = store->Enqueue(plainMessage(QStringLiteral("wire2@example.org")), kQueued, 0);
  ASSERT_TRUE(store->CompareAndSet(second.rowid, {kQueued}, kSending));
  // kSending was held in memory alone, so dropping the store loses it, and the file's kQueued is
  // what the next Load() finds.
  open();
  store->Load();
  EXPECT_EQ(store->row(second.rowid)->state, kQueued);
  EXPECT_TRUE(store->readSpool(second.rowid).has_value());
  EXPECT_EQ(store->row(done.rowid)->state, kUnknown);
  EXPECT_EQ(store->row(done.rowid)->attempts, 1);
}

TEST_F(LocalControllerTest, TheStartUpTableKeepsEveryMessageOnItsWayAndClearsWhatWasLeftOver) {
  // Each case is a row as the file holds it before the load and the state the file must hold
  // afterwards. The edited flag decides only for kEditing: a composer with false is deleted and
  // one with true is kept, while the failed quick reply stays in spite of its false.
  struct Case {
    const char* what;
    qint64 state;
    bool edited;
    const char* signId;
    qint64 after;  // -1: the row is gone
  } const cases[] = {
      {"a transfer whose terminator never left", kSending, true, "s12", kQueued},
      {"a transfer shown with its progress", kProgress, true, "s13", kQueued},
      {"a message whose outcome is unknown", kUnknown, true, "s19", kUnknown},
      {"a message in its delay", kDelayed, true, "s10", kDelayed},
      {"a queued message", kQueued, true, "s11", kQueued},
      {"a failed quick reply without a composer or folder name", kFailed, false, "", kFailed},
      {"a message sent, its copy pending", kSent, true, "s17", kSent},
      {"a removed message", kRemoved, true, "s18", -1},
      {"a composer never edited", kEditing, false, "husk", -1},
      {"a draft that was edited", kEditing, true, "draft", kEditing},
  };
  // Filled in the order of cases, so ids[i] belongs to cases[i] in the checks. SetUp has not
  // loaded the store, so the Load() below meets these rows for the first time.
  QList<qint64> ids;
  for (const Case& c : cases) ids << rowIn(c.state, c.edited, QString::fromLatin1(c.signId));
  // Neither of these two folders has a row naming it. What separates them is the leading dot.
  QDir().mkpath(store->folderFor(QStringLiteral("stray")));
  QDir().mkpath(store->folderFor(QStringLiteral(".kept")));
  const auto s = store->Load();
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const Case& c = cases[i];
    // Read from the file, so a requeued transfer has to be rewritten there: 12 and 13 both become
    // 11 on disk, not just in memory.
    EXPECT_EQ(stateInDb(ids[i]), c.after) << c.what;
    // With an empty signId there is no folder to look for.
    if (*c.signId) {
      EXPECT_EQ(QDir(store->folderFor(QString::fromLatin1(c.signId))).exists(), c.after >= 0) << c.what;
    }
  }
  // The two requeued rows are kSending and kProgress. The removed message is deleted as well but
  // is not counted as a husk, which leaves only the composer never edited.
  EXPECT_EQ(s.requeued, 2);
  EXPECT_EQ(s.husks, 1);
  EXPECT_EQ(s.unknown, 1);
  EXPECT_FALSE(QDir(store->folderFor(QStringLiteral("stray"))).exists());
  EXPECT_TRUE(QDir(store->folderFor(QStringLiteral(".kept"))).exists()) << "dot-folders are not ours";
}

TEST_F(LocalControllerTest, AnUnreadableTableIsAnErrorAndNothingOfItIsDroppedOrChanged) {
  // Three rows that a careless load would handle badly: the transfer would be requeued and the
  // husk deleted, and with no rows read their folders would all seem to have no owner.
  const qint64 queued = rowIn(kQueued, true, QStringLiteral("q11"));
  const qint64 sending = rowIn(kSending, true, QStringLiteral("s12"));
  const qint64 husk = rowIn(kEditing, false, QStringLiteral("husk"));
  // Every read of the table fails at its first row; the rows themselves stay beneath.
  for (const char* sql : {"ALTER TABLE Local RENAME TO LocalRows",
                          "CREATE VIEW Local AS SELECT * FROM LocalRows WHERE json('not json') IS NOT NULL"})
    ASSERT_TRUE(db->Generic(QString::fromLatin1(sql))) << sql;
  // The view carries the table's name, so the query finds what it asks for and breaks only while
  // it runs: SQLite's json() raises an error on text that is not JSON. This is a failed read, not
  // an empty table, and the two must not be confused.
  const auto s = store->Load();
  EXPECT_FALSE(s.error.ok());
  EXPECT_EQ(s.rows, 0);
  EXPECT_TRUE(store->rowsIn({kQueued, kSending}).isEmpty()) << "nothing of a failed read is sent";
  // A load that took the failure for zero rows would delete these folders, as it does "stray" in
  // the test above, and with them the spools of messages still to be sent.
  for (const char* folder : {"q11", "s12", "husk"})
    EXPECT_TRUE(QDir(store->folderFor(QString::fromLatin1(folder))).exists()) << folder << ": no folder taken for stray";
  for (const char* sql : {"DROP VIEW Local", "ALTER TABLE LocalRows RENAME TO Local"})
    ASSERT_TRUE(db->Generic(QString::fromLatin1(sql))) << sql;
  // A load that worked would have turned this 12 into 11, so the 12 shows that no part of the
  // start-up work ran.
  EXPECT_EQ(stateInDb(sending), kSending) << "nothing written over the file";
  EXPECT_EQ(stateInDb(husk), kEditing);

  // The next start reads it all, once.
  open();
  const auto again = store->Load();
  EXPECT_TRUE(again.error.ok()) << again.error.description.toStdString();
  EXPECT_EQ(stateInDb(queued), kQueued);
  EXPECT_EQ(stateInDb(sending), kQueued);
  // q11 and the requeued s12. The husk is not among them, being a composer and not a message to
  // send.
  EXPECT_EQ(store->rowsIn({kQueued}).size(), 2);
}

TEST_F(LocalControllerTest, ALookUpByMessageIdIsAMapNotAScan) {
  QList<QString> ids;
  for (int i = 0; i < 20; ++i) {
    auto m = plainMessage(QStringLiteral("many%1@example.org").arg(i));
    // Accounts 1 and 2 take turns, ten messages each. Message 3 belongs to 1 + (3 % 2) = 2 and is
    // asked for below under 1 + (4 % 2) = 1, where nothing may be found.
    m.accRowId = 1 + (i % 2);
    const auto done = store->Enqueue(m, kDelayed, 0);
    ASSERT_TRUE(done.error.ok());
    ids << store->row(done.rowid)->messageId;
  }
  for (int i = 0; i < 20; ++i) {
    const LightModelPtr lm = store->MessagesForMessageId(ids[i], 1 + (i % 2));
    ASSERT_TRUE(lm);
    EXPECT_EQ(lm->messageId(), ids[i]);
    EXPECT_FALSE(store->MessagesForMessageId(ids[i], 1 + ((i + 1) % 2))) << "another account's message";
  }
  // A Message-ID changed by Edit moves in the map.
  const qint64 first = store->MessagesForMessageId(ids[0], 1)->rowid();
  // Writing the column is not enough: the store must also drop the old key and add the new one, or
  // an answer to the old id would still reach this message.
  ASSERT_TRUE(store->UpdateColumns(first, {{QStringLiteral("messageId"), QStringLiteral("new@example.org")}}));
  EXPECT_FALSE(store->MessagesForMessageId(ids[0], 1));
  EXPECT_TRUE(store->MessagesForMessageId(QStringLiteral("new@example.org"), 1));
}

}  // namespace

// The store is reachable before its first load (the program opens it at once and loads it off the
// main thread): what was written meanwhile is neither dropped nor replaced by a copy.
TEST_F(LocalControllerTest, TheFirstLoadKeepsARowWrittenBeforeItWithItsRecord) {
  // Known to the file alone, whereas the message enqueued below is in the file and in memory. The
  // load has to add the first without touching the second.
  const qint64 earlier = rowIn(kQueued, true, QStringLiteral("earlier"));
  OutgoingMessage m = plainMessage(QStringLiteral("you@example.org"));
  m.messageId = QStringLiteral("<before-the-load@example.org>");
  const auto written = store->Enqueue(m, kDelayed, 0);
  ASSERT_TRUE(written.error.ok());
  const LocalController::StartUp s = store->Load();
  EXPECT_EQ(s.rows, 2);
  ASSERT_TRUE(store->row(written.rowid));
  // Compares pointers. If the load built a new record for the row, changes made through the one
  // its writer holds would go to an object that the store no longer reads.
  EXPECT_EQ(store->model(written.rowid), written.model) << "the record its writer holds stays the store's";
  EXPECT_EQ(store->row(written.rowid)->state, kDelayed);
  EXPECT_TRUE(store->row(earlier)) << "the rows of the file are loaded beside it";
  // The Message-ID map must lead to that same record too, not to one made by the load.
  EXPECT_EQ(store->MessagesForMessageId(m.messageId, 1), written.model);
}
