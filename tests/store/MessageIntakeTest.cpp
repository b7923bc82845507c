// The intake of new messages: new and known messages, placeholders, duplicates, order, failures.
#include "MessageStoreFixture.h"

#include "model/AttachmentModel.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/SafePath.h"
#include "store/DbMulti.h"
#include "store/MessageRows.h"

#include <QThread>

namespace skylark::testing {
namespace {

using IntakeTest = MessageStoreTest;

TEST_F(IntakeTest, NewMessageGetsEveryRowAndIsIndexedListedAndReported) {
  LightModelPtr r = message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T10:00:00Z"));
  const auto result = add({r});
  ASSERT_EQ(result.inserted.size(), 1);
  EXPECT_EQ(result.inserted.first(), r);
  EXPECT_TRUE(result.updated.isEmpty());
  const qint64 rowid = r->rowid();
  EXPECT_EQ(rowidOf(QStringLiteral("<a@x>")), rowid);
  EXPECT_EQ(messageColumn(rowid, QStringLiteral("messageid")).toString(), QStringLiteral("<a@x>"));
  // The search row's docid is the message's row id.
  store->search().Flush();
  const DbRows search = store->dbMultiSearch()->SelectAll(QStringLiteral("select docid, idx, subject from Search"));
  ASSERT_EQ(search.size(), 1);
  EXPECT_EQ(search.first().value(QStringLiteral("docid")).toLongLong(), rowid);
  // The index holds its text in lower case, so the subject is compared with "hello" whatever the
  // case of the message's own subject.
  EXPECT_EQ(search.first().value(QStringLiteral("subject")).toString(), QStringLiteral("hello"));
  EXPECT_EQ(store->index().LightMessageForRowId(rowid), r);
  EXPECT_EQ(inbox->Countx(), 1u);
  EXPECT_FALSE(r->hasReal());  // the detail is dropped once stored
  // The stored folder map holds exactly the batch's folder with the server uid.
  const auto map = UnarchiveFolderUids(messageColumn(rowid, QStringLiteral("uidfolderid")).toByteArray());
  ASSERT_TRUE(map.error.ok());
  ASSERT_EQ(map.map.size(), 1);
  // The message was made without naming a uid, and the map shows 1 for it, under the row id of the
  // folder given to the batch.
  EXPECT_EQ(map.map.value(inbox->rowid())->uid(), 1);
}

// A stored record lists its folders and a folder holds its records: once the store is closed and
// the account forgets its folders, both go.
TEST_F(IntakeTest, ClosingTheStoreLetsItsRecordsAndFoldersGo) {
  LightModelPtr a = message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T10:00:00Z"));
  ASSERT_EQ(add({a}).inserted.size(), 1);
  ASSERT_EQ(a->FoldersFastt(), QList<FolderPtr>{inbox});
  // Weak pointers watch the two objects without keeping them alive. The test has to give up its
  // own strong references as well, or they alone would hold the objects: the record just below,
  // the folders after the store is closed.
  const std::weak_ptr<LightModel> record = a;
  const std::weak_ptr<FolderModel> folder = inbox;
  a.reset();
  close();
  // Closing the store is not enough, since the account still knows its folders; it has to forget
  // them before the last references here are dropped.
  account->renewStore();
  inbox.reset();
  archive.reset();
  EXPECT_TRUE(record.expired());
  EXPECT_TRUE(folder.expired());
}

TEST_F(IntakeTest, KnownMessageInASecondFolderGainsTheFolder) {
  LightModelPtr first = message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T10:00:00Z"));
  add({first});
  // The same Message-ID arrives again for another folder under uid 42. It is recognised by that
  // id, so the indexed record gains a folder while the Message-ID table and the index keep a
  // single entry.
  LightModelPtr again = message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("Hello"), {}, {},
                                QStringLiteral("ann@example.org"), 42);
  const auto result = add({again}, archive);
  EXPECT_TRUE(result.inserted.isEmpty());
  ASSERT_EQ(result.updated.size(), 1);
  EXPECT_EQ(result.updated.first(), first);  // the indexed record, not the one handed in
  EXPECT_EQ(first->UidForFolderId(archive->rowid()), 42);
  // Two entries, inbox and archive: the added folder reached the stored row and not only the
  // record in memory.
  EXPECT_EQ(UnarchiveFolderUids(messageColumn(first->rowid(), QStringLiteral("uidfolderid")).toByteArray()).map.size(), 2);
  EXPECT_EQ(dataCount(StoreSchema::kMessageId), 1);
  EXPECT_EQ(store->index().CountLightMessages(), 1u);
}

// A copy made on this side carries -rowid until the server names its uid.
TEST_F(IntakeTest, PlaceholderTakesTheServerUidAndKeepsItsFlags) {
  LightModelPtr first = message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T10:00:00Z"));
  add({first});
  // The copy in the archive starts with the negated row id as its uid and two flags. The arrivals
  // below must replace the uid and leave these flags as they are.
  first->AddFolderx(archive, -first->rowid(), kFlagSeen | kFlagFlagged);
  struct Case {
    qint64 uid;
    bool updated;
    qint64 expectedUid;
  } cases[] = {{7, true, 7}, {7, false, 7}, {9, false, 7}};  // real uid; same again; another real uid
  // The cases build on each other, as all of them meet the same record. Uid 7 replaces the
  // placeholder and is reported as an update; 7 again changes nothing, so nothing is reported; 9
  // finds a real uid in place and does not displace it.
  for (const Case& c : cases) {
    LightModelPtr arrival = message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("Hello"), {},
                                    {}, QStringLiteral("ann@example.org"), c.uid);
    const auto result = add({arrival}, archive);
    EXPECT_EQ(result.updated.size(), c.updated ? 1 : 0) << c.uid;
    EXPECT_TRUE(result.inserted.isEmpty());
    EXPECT_EQ(first->UidForFolderId(archive->rowid()), c.expectedUid);
    EXPECT_EQ(first->UidFlagsFolderId(archive->rowid())->flags(), kFlagSeen | kFlagFlagged);
  }
}

TEST_F(IntakeTest, DuplicatesInOneBatchStoreTheNewerOnce) {
  LightModelPtr older = message(QStringLiteral("<d@x>"), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("old"));
  LightModelPtr newer = message(QStringLiteral("<d@x>"), QStringLiteral("2024-05-01T11:00:00Z"), QStringLiteral("new"));
  // The older copy stands first in the batch, so the newer one wins by its date and not by being
  // met first.
  const auto result = add({older, newer});
  ASSERT_EQ(result.inserted.size(), 1);
  EXPECT_EQ(result.inserted.first(), newer);
  EXPECT_TRUE(result.updated.isEmpty());
  // Neither the Message table nor the index may hold a trace of the older copy. It is not reported
  // as an update either, although it shares the Message-ID.
  EXPECT_EQ(all(store->dbMultiMessage()).size(), 1);
  EXPECT_EQ(messageColumn(newer->rowid(), QStringLiteral("subject")).toString(), QStringLiteral("new"));
  EXPECT_EQ(store->index().CountLightMessages(), 1u);
}

TEST_F(IntakeTest, NewestFirstTakesTheLowerRowId) {
  LightModelPtr ten = message(QStringLiteral("<10@x>"), QStringLiteral("2024-05-01T10:00:00Z"));
  LightModelPtr eleven = message(QStringLiteral("<11@x>"), QStringLiteral("2024-05-01T11:00:00Z"));
  // The batch is handed over oldest first, yet the message of 11:00 is stored first and gets the
  // lower row id. Other tests here lean on this order when they reason about which row was written
  // last.
  const auto result = add({ten, eleven});
  ASSERT_EQ(result.inserted.size(), 2);
  EXPECT_EQ(result.inserted.first(), eleven);
  EXPECT_LT(eleven->rowid(), ten->rowid());
}

TEST_F(IntakeTest, RecordWithoutMessageIdIsSkippedAndTheRestStored) {
  // The first record has an empty Message-ID and is left out by itself; the second one shows that
  // the batch goes on after it.
  const auto result = add({message(QString(), QStringLiteral("2024-05-01T10:00:00Z")),
                           message(QStringLiteral("<b@x>"), QStringLiteral("2024-05-01T09:00:00Z"))});
  EXPECT_EQ(result.inserted.size(), 1);
  EXPECT_EQ(dataCount(StoreSchema::kMessageId), 1);
}

TEST_F(IntakeTest, EmptyBatchOrMissingFolderStoresNothing) {
  EXPECT_TRUE(messages->intake().AddMessagesDb({}, inbox).inserted.isEmpty());
  // Without a folder the batch ends before anything is written, so not even the Message-ID gets a
  // number. A failed insert differs: there the number has been given out already and stays.
  const auto result = messages->intake().AddMessagesDb({message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T10:00:00Z"))}, nullptr);
  EXPECT_TRUE(result.inserted.isEmpty());
  EXPECT_EQ(dataCount(StoreSchema::kMessageId), 0);
}

TEST_F(IntakeTest, UidIsTheRowIdForPopAndTheServerUidForImap) {
  for (qint64 provider : {10ll, 100ll, 300ll}) {
    account->settings().keyProvider = provider;
    // Each round uses its own Message-ID, so each record is new and its uid comes from the intake
    // and not from an earlier entry.
    const QString id = QStringLiteral("<p%1@x>").arg(provider);
    LightModelPtr r = message(id, QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("s"), {}, {},
                              QStringLiteral("ann@example.org"), 555);
    add({r});
    // With provider 10 the folder map holds the 555 that came with the message; with 100 and 300
    // that number is ignored and the row id takes its place.
    EXPECT_EQ(r->UidForFolderId(inbox->rowid()), provider == 10 ? 555 : r->rowid()) << provider;
  }
}

// The Message row refuses a message without a date: nothing of it may be listed or searched.
TEST_F(IntakeTest, FailedInsertLeavesNothingBehindAndALaterIntakeStoresIt) {
  LightModelPtr broken = message(QStringLiteral("<f@x>"), QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("Re: hi"), {},
                                 {QStringLiteral("<orig@x>")}, QStringLiteral("me@example.com"));
  // Taking the date out of the detail makes the Message row fail at a point where the Message-ID
  // already has its number. Everything that would follow the row has to be held back.
  broken->extReal()->senderDatey.set(QDateTime());
  LightModelPtr fine = message(QStringLiteral("<g@x>"), QStringLiteral("2024-05-01T09:00:00Z"));
  const auto result = add({broken, fine});
  ASSERT_EQ(result.inserted.size(), 1);
  EXPECT_EQ(result.inserted.first(), fine);
  const qint64 rowid = rowidOf(QStringLiteral("<f@x>"));
  ASSERT_GT(rowid, 0);  // the Message-ID keeps its number
  EXPECT_EQ(store->index().LightMessageForRowId(rowid), nullptr);
  EXPECT_EQ(inbox->Countx(), 1u);
  // One search row, that of the message that was stored; the refused one must not be found by a
  // search.
  EXPECT_EQ(all(store->dbMultiSearch(), QStringLiteral("docid")).size(), 1);
  EXPECT_EQ(dataCount(StoreSchema::kReply), 0);

  LightModelPtr retry = message(QStringLiteral("<f@x>"), QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("Re: hi"), {},
                                {QStringLiteral("<orig@x>")}, QStringLiteral("me@example.com"));
  const auto second = add({retry});
  ASSERT_EQ(second.inserted.size(), 1);
  // The number kept by the first attempt is used again, so the failure leaves neither a gap
  // between the tables nor a second number for the same Message-ID.
  EXPECT_EQ(retry->rowid(), rowid);
  EXPECT_EQ(dataCount(StoreSchema::kReply), 1);
}

TEST_F(IntakeTest, EncryptedRawSourceIsKeptByAccountKindAsTextOrBytes) {
  // Whether the source is kept depends on the provider: 300 and 200 keep it, 10 and 100 do not.
  // Its column type depends on the bytes: c3 a9 is valid UTF-8 and is stored as text, while e9
  // followed by a carriage return is not valid and stays a byte array. For the sources that are
  // not kept, the type is never compared.
  struct Case {
    qint64 provider;
    QByteArray raw;
    bool kept;
    QMetaType::Type stored;
  } cases[] = {
      {300, QByteArray("Subject: caf\xc3\xa9\r\n\r\nbody"), true, QMetaType::QString},
      {300, QByteArray("Subject: caf\xe9\r\n\r\nbody"), true, QMetaType::QByteArray},  // Latin-1, not UTF-8
      {200, QByteArray("Subject: x\r\n\r\n"), true, QMetaType::QString},
      {10, QByteArray("Subject: x\r\n\r\n"), false, QMetaType::UnknownType},
      {100, QByteArray("Subject: x\r\n\r\n"), false, QMetaType::UnknownType},
  };
  int n = 0;
  for (const Case& c : cases) {
    account->settings().keyProvider = c.provider;
    LightModelPtr r = message(QStringLiteral("<e%1@x>").arg(n++), QStringLiteral("2024-05-01T10:00:00Z"));
    // Both parts are needed for this test: the mark that the message is encrypted and the raw
    // source itself.
    r->extReal()->encrypted.store(1);
    r->extReal()->rfcData.set(c.raw);
    add({r});
    const DbRows rows = store->dbRfc()->Select(QStringLiteral("select rfc from Rfc where idx = ?"), {r->rowid()});
    ASSERT_EQ(rows.size(), c.kept ? 1 : 0) << c.provider;
    if (!c.kept) continue;
    EXPECT_EQ(rows.first().value(QStringLiteral("rfc")).typeId(), c.stored);
    // Whichever way the source was stored, reading it as data must give back the same bytes, so
    // the text form may not change anything on the way in or out.
    EXPECT_EQ(messages->details().ExtendRfcDataForRowid(r->rowid()).value_or(QByteArray()), c.raw);
  }
}

TEST_F(IntakeTest, RecordCarriesTheSubjectThreadIdWhenThatPreferenceIsOn) {
  account->settings().subjectThreading = true;
  add({message(QStringLiteral("<s1@x>"), QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("Plan"))});
  // This message can be threaded both ways, by its subject without "Re:" and by the parent it
  // names. Both columns are filled, and the preference decides which of the two ids the record
  // itself carries.
  LightModelPtr second = message(QStringLiteral("<s2@x>"), QStringLiteral("2024-05-01T11:00:00Z"), QStringLiteral("Re: Plan"), {},
                                 {QStringLiteral("<s1@x>")});
  add({second});
  const qint64 subjectId = messageColumn(second->rowid(), QStringLiteral("threadidSubj")).toLongLong();
  const qint64 referenceId = messageColumn(second->rowid(), QStringLiteral("threadid")).toLongLong();
  EXPECT_GT(subjectId, 0);
  EXPECT_GT(referenceId, 0);
  EXPECT_EQ(second->threadid(), subjectId);
  // The first message joined the subject thread in its row and in memory.
  const LightModelPtr first = store->index().LightMessageForRowId(rowidOf(QStringLiteral("<s1@x>")));
  EXPECT_EQ(first->threadid(), subjectId);
  EXPECT_EQ(messageColumn(first->rowid(), QStringLiteral("threadidSubj")).toLongLong(), subjectId);
}

// Rows are written while the rest of the batch is threaded: a later record that merges two
// reference threads, or opens a subject thread, moves records whose rows are already in.
TEST_F(IntakeTest, ThreadIdsThatLaterRecordsOfTheBatchChangeReachTheEarlierRows) {
  // The hour is filled in per message. The single-digit hours are given as the strings "09" and
  // "08", since the number 9 would leave out the leading zero and the text would not be a valid
  // ISO time.
  const QString t = QStringLiteral("2024-05-01T%1:00:00Z");
  // The hours fall from 12 to 08, so taking the newest first handles the records in the order in
  // which they are declared, and m1 and m2 come before the record that joins them.
  LightModelPtr m1 = message(QStringLiteral("<m1@x>"), t.arg(12), QStringLiteral("One"), {QStringLiteral("<r1@x>")});
  LightModelPtr m2 = message(QStringLiteral("<m2@x>"), t.arg(11), QStringLiteral("Two"), {QStringLiteral("<r2@x>")});
  // It names r1 and r2 together. Until then m1 and m2 belong to separate threads, and this record
  // makes them one.
  LightModelPtr m3 = message(QStringLiteral("<m3@x>"), t.arg(10), QStringLiteral("Three"),
                             {QStringLiteral("<r1@x>"), QStringLiteral("<r2@x>")});
  LightModelPtr p1 = message(QStringLiteral("<p1@x>"), t.arg("09"), QStringLiteral("Plan"));
  LightModelPtr p2 = message(QStringLiteral("<p2@x>"), t.arg("08"), QStringLiteral("Re: Plan"));
  // The rows of m1 and m2 have to be in the table before m3 is threaded, which is the case under
  // test. Were they written later, they would pick up the merged id by themselves.
  messages->intake().setRowsWrittenAtOnceForTests(true);
  ASSERT_EQ(add({m1, m2, m3, p1, p2}).inserted.size(), 5);

  const qint64 merged = m3->threadid();
  ASSERT_GT(merged, 0);
  // The thread id lives in three places, the Message row, the Thread table and the record in
  // memory. All three have to agree for each member of the merged thread.
  for (const LightModelPtr& r : {m1, m2, m3}) {
    const QString id = messageColumn(r->rowid(), QStringLiteral("messageid")).toString();
    const qint64 inThreads =
        data(QStringLiteral("select threadid from Thread where messageid = ?"), {id}).value(0).value(QStringLiteral("threadid")).toLongLong();
    EXPECT_EQ(messageColumn(r->rowid(), QStringLiteral("threadid")).toLongLong(), merged) << qPrintable(id);
    EXPECT_EQ(inThreads, merged) << qPrintable(id);
    EXPECT_EQ(r->threadid(), merged) << qPrintable(id);
  }
  const qint64 subject = messageColumn(p2->rowid(), QStringLiteral("threadidSubj")).toLongLong();
  EXPECT_GT(subject, 0);
  // When p1 was stored there was no second message with its subject. The id of the thread that p2
  // opens has to be written back to the row of p1.
  EXPECT_EQ(messageColumn(p1->rowid(), QStringLiteral("threadidSubj")).toLongLong(), subject);
}

TEST_F(IntakeTest, ChangeKeyAndMeetingAreWrittenOnlyWhenPresent) {
  account->settings().keyProvider = 200;
  // The control without either value: its columns must stay NULL, which differs from an empty
  // string or an empty map.
  LightModelPtr plain = message(QStringLiteral("<c1@x>"), QStringLiteral("2024-05-01T10:00:00Z"));
  LightModelPtr withBoth = message(QStringLiteral("<c2@x>"), QStringLiteral("2024-05-01T09:00:00Z"));
  withBoth->extReal()->changeKey.set(QStringLiteral("CK1"));
  withBoth->extReal()->meeitng.set(QVariantMap{{QStringLiteral("start"), 5}});
  add({plain, withBoth});
  EXPECT_TRUE(messageColumn(plain->rowid(), QStringLiteral("changekey")).isNull());
  EXPECT_TRUE(messageColumn(plain->rowid(), QStringLiteral("meeting")).isNull());
  EXPECT_EQ(messageColumn(withBoth->rowid(), QStringLiteral("changekey")).toString(), QStringLiteral("CK1"));
  // The meeting is read back through the full detail and not from the column, so the map has to
  // survive being stored and read: the 5 under "start" comes out again.
  const auto full = messages->details().ExtendFullMessageForRowid(*withBoth);
  ASSERT_TRUE(full->meeting.has_value());
  EXPECT_EQ(full->meeting->toMap().value(QStringLiteral("start")).toLongLong(), 5);
}

TEST_F(IntakeTest, BodiesArriveWithPopMessagesAndAttachmentFilesStayInTheirFolder) {
  account->settings().keyProvider = 100;
  LightModelPtr r = message(QStringLiteral("<pop@x>"), QStringLiteral("2024-05-01T10:00:00Z"));
  r->extReal()->plainBody.set(QStringLiteral("plain text"));
  r->extReal()->htmlBody.set(QStringLiteral("<p>Html <b>text</b></p>"));
  r->extReal()->_excerpt.set(QStringLiteral("plain"));
  auto inside = AttachmentModel::init();
  inside->setInternalx(0);
  // Both parts bring a path of their own and the same data. The only difference is that one path
  // lies under the attachment folder and the other beside it, so the place alone decides which
  // file is written.
  inside->setPath(attachDir() + QStringLiteral("/pop/a.txt"));
  inside->setData(QByteArray("data"));
  auto outside = AttachmentModel::init();
  outside->setInternalx(0);
  outside->setPath(dir.path() + QStringLiteral("/escaped.txt"));
  outside->setData(QByteArray("data"));
  r->extReal()->attachments.set(QList<AttachmentPtr>{inside, outside});
  add({r});
  EXPECT_EQ(r->excerptLoaded(), 1);
  const auto body = messages->details().ExtendBodiesForRowid(*r);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->plainBody.value_or(QString()), QStringLiteral("plain text"));
  // The excerpt goes into the Message row, apart from the plain text, which comes back from the
  // stored bodies.
  EXPECT_EQ(messageColumn(r->rowid(), QStringLiteral("excerpt")).toString(), QStringLiteral("plain"));
  EXPECT_TRUE(QFileInfo::exists(attachDir() + QStringLiteral("/pop/a.txt")));
  EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/escaped.txt")));
}

TEST_F(IntakeTest, PartsWithoutAPlaceGoToTheRowFolderUnderSafeNames) {
  account->settings().keyProvider = 100;
  // The Message-ID contains parent steps, and so do the names of the parts. The files belong in
  // the folder named after the row id, which takes nothing from either.
  LightModelPtr r = message(QStringLiteral("<../../rows@x>"), QStringLiteral("2024-05-01T10:00:00Z"));
  // Builds a part with an empty path, which leaves the choice of folder and file name to the
  // intake.
  auto part = [](const QString& name, const QString& cid, qint64 internal, const QByteArray& data) {
    auto a = AttachmentModel::init();
    a->setFileName(name);
    a->setContentId(cid);
    a->setInternalx(internal);
    a->setData(data);
    a->setPath(QString());
    return a;
  };
  // The first two parts share a file name but not their data, so the second needs a name of its
  // own. The third has no file name, only a content id that contains parent steps too.
  const QList<AttachmentPtr> parts{part(QStringLiteral("../../x.desktop"), {}, 0, "one"), part(QStringLiteral("../../x.desktop"), {}, 0, "two"),
                                   part({}, QStringLiteral("../../img"), 1, "png")};
  r->extReal()->attachments.set(parts);
  add({r});
  const QString folder = MessageRows::attachmentFolderForRow(attachDir(), r->rowid());
  ASSERT_FALSE(folder.isEmpty());
  for (const AttachmentPtr& a : parts) {
    const QString path = a->path().value_or(QString());
    EXPECT_TRUE(PathLiesUnder(path, folder)) << path.toStdString();
    // Lying somewhere under the folder is not enough: the file must be directly in it, so the
    // slashes of the name may not have turned into subfolders.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath()) << path.toStdString();
  }
  EXPECT_NE(parts[0]->path(), parts[1]->path());
  // Reading the second file shows that the two parts with the same name did not end up in one
  // file.
  QFile second(parts[1]->path().value_or(QString()));
  ASSERT_TRUE(second.open(QIODevice::ReadOnly));
  EXPECT_EQ(second.readAll(), QByteArray("two"));
  // Nothing lands beside the row folders.
  EXPECT_EQ(QDir(attachDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QString::number(r->rowid())});
}

// A store rebuilt beside its attachments hands out row ids whose folders still hold files: a new
// row's parts avoid them. A row above every folder there is placed under the plain names.
TEST_F(IntakeTest, PartsOfANewRowAvoidFilesLeftInItsFolder) {
  account->settings().keyProvider = 100;
  // Fills the folders of row ids 1 to 3 before any message is stored, so that the first rows of
  // the new store meet files they did not write.
  for (int rowid = 1; rowid <= 3; ++rowid) {
    const QString left = MessageRows::attachmentFolderForRow(attachDir(), rowid);
    ASSERT_TRUE(QDir().mkpath(left));
    QFile file(left + QStringLiteral("/x.pdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("left behind");
  }
  // The part has a name but neither data nor a path; only the path chosen for it is compared
  // afterwards.
  auto withPart = [&](const QString& id) {
    LightModelPtr r = message(id, QStringLiteral("2024-05-01T10:00:00Z"));
    auto a = AttachmentModel::init();
    a->setFileName(QStringLiteral("x.pdf"));
    a->setInternalx(0);
    a->setPath(QString());
    r->extReal()->attachments.set(QList<AttachmentPtr>{a});
    return std::pair{r, a};
  };
  const auto [first, firstPart] = withPart(QStringLiteral("<left@x>"));
  add({first});
  // Guards the premise: with a row id above 3 the folder would have been empty and the next check
  // would say nothing about avoiding files.
  ASSERT_LE(first->rowid(), 3);
  const QString folder = MessageRows::attachmentFolderForRow(attachDir(), first->rowid());
  // The name x.pdf is taken by the file left behind, so the number goes between the name and its
  // extension.
  EXPECT_EQ(firstPart->path().value_or(QString()), folder + QStringLiteral("/x_1.pdf"));
  QList<LightModelPtr> later;
  QList<AttachmentPtr> laterParts;
  // With the first message this makes five different row ids, so at least two of them lie above 3
  // and the plain name is covered as well as the numbered one.
  for (int i = 0; i < 4; ++i) {
    const auto [r, a] = withPart(QStringLiteral("<later%1@x>").arg(i));
    later << r;
    laterParts << a;
    add({r});
  }
  for (qsizetype i = 0; i < later.size(); ++i) {
    const QString own = MessageRows::attachmentFolderForRow(attachDir(), later[i]->rowid());
    const QString name = later[i]->rowid() <= 3 ? QStringLiteral("/x_1.pdf") : QStringLiteral("/x.pdf");
    EXPECT_EQ(laterParts[i]->path().value_or(QString()), own + name) << later[i]->rowid();
  }
}

}  // namespace
}  // namespace skylark::testing

namespace skylark::testing {
namespace {

TEST_F(IntakeTest, SearchRowsLostToAStopAfterTheMessageRowsAreIndexedAtTheNextOpening) {
  LightModelPtr a = message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T08:00:00Z"), QStringLiteral("Quarterly figures"));
  LightModelPtr b = message(QStringLiteral("<b@x>"), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("Quarterly plans"));
  add({a, b});
  // Waits until both search rows are written. A row still in the queue would be written after the
  // deletion below and fill the gap the test needs.
  store->search().Flush();
  // As if the program stopped after the message rows committed and before the search row of the
  // last one (a, the older, has the higher row id) did.
  ASSERT_GT(a->rowid(), b->rowid());
  ASSERT_TRUE(store->dbMultiSearch()->Generic(QStringLiteral("delete from Search where docid = ?"), {a->rowid()}, a->rowid()));
  // Checks the starting point: both subjects contain the word, but only the message whose search
  // row was kept is found.
  ASSERT_EQ(store->search().SearchForSearchModels({SearchTerm::text(QStringLiteral("quarterly"))})->ids.size(), 1);
  restart();
  // The missing row is queued while the store opens, so the queue has to be emptied before the
  // search can be relied on.
  store->search().Flush();
  QList<qint64> ids = store->search().SearchForSearchModels({SearchTerm::text(QStringLiteral("figures"))})->ids;
  EXPECT_EQ(ids, (QList<qint64>{a->rowid()}));
  // Both messages are found again and neither twice, so the row that was still there was not
  // indexed a second time.
  EXPECT_EQ(store->search().SearchForSearchModels({SearchTerm::text(QStringLiteral("quarterly"))})->ids.size(), 2);
}

TEST_F(IntakeTest, AMessageIsSearchableOnceItsIntakeReturnedASecondEarlier) {
  LightModelPtr a = message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T08:00:00Z"), QStringLiteral("Harbour"));
  add({a});
  // Waits 50 ms longer than the age from which a search must include a queued row, so the message
  // is past that limit when the search starts.
  QThread::msleep(FullTextSearch::kSearchableAfterMs + 50);
  // No flush: the search itself waits for rows queued that long ago.
  EXPECT_EQ(store->search().SearchForSearchModels({SearchTerm::text(QStringLiteral("harbour"))})->ids, (QList<qint64>{a->rowid()}));
}

}  // namespace
}  // namespace skylark::testing

namespace skylark::testing {
namespace {

TEST_F(IntakeTest, FolderMapsOfManyMessagesAreWrittenTogetherAndCollectedWhileACollectorLives) {
  // The store is closed while the setting changes and opened again with it. At 2 the three
  // messages no longer fit into one shard, which is what the joint write below is meant to span.
  close();
  account->settings().bunch = 2;
  open();
  QList<LightModelPtr> records;
  for (int i = 0; i < 3; ++i) {
    records << message(QStringLiteral("<m%1@x>").arg(i), QStringLiteral("2024-05-01T0%1:00:00Z").arg(i + 1), QStringLiteral("s"),
                       {}, {}, QStringLiteral("ann@example.org"), 10 + i);
  }
  ASSERT_EQ(add(records).inserted.size(), 3);
  MessageRows& rows = messages->rows();
  {
    // While this object lives, a changed folder map is not written to its row; the record is noted
    // instead, and take() hands over what was noted. Whoever collects has to do the writing.
    MessageRows::FolderMapCollector collect(rows);
    for (const LightModelPtr& r : records) r->AddFolderx(archive, 50, 2);  // each stores its map: collected
    const QList<LightModelPtr> collected = collect.take();
    EXPECT_EQ(collected.size(), 3);
    for (const LightModelPtr& r : records) {
      // Each record already has the archive in memory, but its row still shows the inbox alone, so
      // nothing was written behind the collector's back.
      EXPECT_EQ(UnarchiveFolderUids(messageColumn(r->rowid(), QStringLiteral("uidfolderid")).toByteArray()).map.size(), 1);
    }
    EXPECT_TRUE(rows.UpdateMessagesForFolderUid(collected));  // two shards, one transaction each
  }
  for (const LightModelPtr& r : records) {
    // The collector is gone by now and the joint write is done: each row holds inbox and archive,
    // in both shards.
    EXPECT_EQ(UnarchiveFolderUids(messageColumn(r->rowid(), QStringLiteral("uidfolderid")).toByteArray()).map.size(), 2);
  }
}

}  // namespace
}  // namespace skylark::testing

namespace skylark::testing {
namespace {

// A stop between the message rows' commit and their search rows': the next open indexes them,
// after its caller has returned, and a waiting catch-up answers how many it queued.
TEST_F(IntakeTest, SearchRowsMissingAtOpenAreIndexedAfterTheOpenReturned) {
  ASSERT_EQ(add({message(QStringLiteral("<c1@x>"), QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("first")),
                 message(QStringLiteral("<c2@x>"), QStringLiteral("2024-05-01T11:00:00Z"), QStringLiteral("second"))})
                .inserted.size(),
            2);
  // Lets the queue write both rows first, so the deletion below really removes them and none
  // arrives late.
  store->search().Flush();
  // The store is looked up at each call and not captured once, so the count also works on the
  // store that restart() opens.
  const auto searchRows = [this] {
    return store->dbMultiSearch()->SelectAll(QStringLiteral("select docid from Search")).size();
  };
  ASSERT_EQ(searchRows(), 2);
  ASSERT_TRUE(store->dbMultiSearch()->Generic(QStringLiteral("delete from Search")));
  restart();  // queues the catch-up and returns
  store->search().Flush();
  EXPECT_EQ(searchRows(), 2);
  // The second gap is made while the store stays open, so this time the catch-up is called by the
  // test itself and not by an opening.
  ASSERT_TRUE(store->dbMultiSearch()->Generic(QStringLiteral("delete from Search")));
  // The last argument asks the call to wait. It returns 2, one for each missing row, and the count
  // right after it needs no Flush.
  EXPECT_EQ(store->search().CatchUp(store->dbMultiMessage(), store->dbMultiBody(), true), 2);
  EXPECT_EQ(searchRows(), 2);
}

}  // namespace
}  // namespace skylark::testing
