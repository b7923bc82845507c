// Deleting a stored message cleans every table, its thread list and its attachment folder, and
// nothing outside that folder; a failed row deletion is reported.
#include "MessageStoreFixture.h"

#include <QDir>
#include <QFile>

#include "store/BodyStore.h"
#include "store/FullTextSearch.h"

namespace skylark::testing {
namespace {

using DeletionTest = MessageStoreTest;

// Creates the parent folders first, since opening a QFile for writing does not create them, then
// writes one byte. The ASSERT returns only from this helper: a failed open marks the test as
// failed, but the caller carries on.
void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
}

TEST_F(DeletionTest, DeletingAMessageCleansEveryTable) {
  const QString o = QStringLiteral("<orig@x>");
  LightModelPtr original = message(o, QStringLiteral("2024-05-01T08:00:00Z"), QStringLiteral("Topic"));
  LightModelPtr reply = message(QStringLiteral("<mine@x>"), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("Re: Topic"),
                                {o}, {o}, QStringLiteral("me@example.com"));
  add({original}, inbox, false);
  add({reply}, inbox, false);
  // Both ids are copied before the deletion, so the look-ups after it do not depend on what the
  // deletion leaves in the record.
  const qint64 rowid = reply->rowid();
  const qint64 thread = reply->threadid();
  ASSERT_TRUE(messages->bodies().AddBody(reply, QStringLiteral("b"), QString(), QStringLiteral("e"), true));
  ASSERT_TRUE(messages->rows().AddRfcForRowid(rowid, QStringLiteral("Subject: x\r\n\r\n")));
  // Attachments can lie in two places, a folder named after the Message-ID and one named after the
  // row id. Each gets a file here, because the deletion has to remove both.
  const QString folder = MessageRows::attachmentPath(attachDir(), QStringLiteral("<mine@x>"));
  touch(folder + QStringLiteral("/a.pdf"));
  const QString rowFolder = MessageRows::attachmentFolderForRow(attachDir(), rowid);
  touch(rowFolder + QStringLiteral("/b.pdf"));
  // The control: a file in the row folder of the other message, which must outlive the deletion of
  // the reply.
  const QString othersFolder = MessageRows::attachmentFolderForRow(attachDir(), original->rowid());
  touch(othersFolder + QStringLiteral("/c.pdf"));

  EXPECT_TRUE(messages->rows().DeleteMessageAndBodyForMessage(reply));
  EXPECT_FALSE(messageColumn(rowid, QStringLiteral("idx")).isValid());
  EXPECT_TRUE(store->dbMultiBody()->Select(QStringLiteral("select idx from Body where idx = ?"), {rowid}, rowid)->isEmpty());
  EXPECT_TRUE(store->dbMultiSearch()->SelectAll(QStringLiteral("select docid from Search where docid = %1").arg(rowid)).isEmpty());
  EXPECT_TRUE(store->dbRfc()->Select(QStringLiteral("select idx from Rfc where idx = ?"), {rowid}).isEmpty());
  EXPECT_EQ(rowidOf(QStringLiteral("<mine@x>")), -1);
  EXPECT_EQ(dataCount(StoreSchema::kReply), 0);
  EXPECT_TRUE(data(QStringLiteral("select idx from Thread where messageid = ?"), {QStringLiteral("<mine@x>")}).isEmpty());
  // Subject threads are keyed by the subject in lower case without its reply prefix, so "Topic"
  // and "Re: Topic" share the row "topic". That row may stay for the original message; what must
  // be gone is the reply's id in its archived list. No list at all counts as an empty one.
  const QByteArray present =
      data(QStringLiteral("select rowidPresent from SubjectThread where subject = ?"), {QStringLiteral("topic")})
          .value(0).value(QStringLiteral("rowidPresent")).toByteArray();
  EXPECT_FALSE(UnarchiveRowids(present).value_or(QList<qint64>()).contains(rowid));
  EXPECT_EQ(store->index().LightMessageForRowId(rowid), nullptr);
  // The test still holds the record, so the object outlives its row, but it must no longer claim
  // to be in any folder.
  EXPECT_EQ(reply->FolderUidsCount(), 0u);
  // The thread's list may have vanished or may still hold the other message; value_or accepts
  // both, and only a list that still contains the reply fails.
  EXPECT_FALSE(store->threadDict().objectForKey(thread).value_or(QList<LightModelPtr>{}).contains(reply));
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_FALSE(QFileInfo::exists(rowFolder));
  EXPECT_TRUE(QFileInfo::exists(othersFolder + QStringLiteral("/c.pdf")));
  // The other message of the thread stays.
  EXPECT_EQ(store->index().LightMessageForRowId(original->rowid()), original);
}

TEST_F(DeletionTest, AHostileMessageIdDeletesNothingOutsideTheAttachmentFolder) {
  // Two files that stand outside the attachment folder, one in a folder named like the target of
  // the ids below. They are checked after the whole loop, so damage by any one of the ids shows.
  const QString outside = dir.path() + QStringLiteral("/x");
  touch(outside + QStringLiteral("/keep.txt"));
  touch(dir.path() + QStringLiteral("/keep.txt"));
  QDir().mkpath(attachDir());
  // Ids made of parent steps, with and without angle brackets, and ids that are nothing but path
  // syntax. Each one is stored and deleted in full, so the path is built the way a real deletion
  // builds it.
  for (const QString& id : {QStringLiteral("<../../x>"), QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral("/"),
                            QStringLiteral("../../..")}) {
    LightModelPtr r = message(id, QStringLiteral("2024-05-01T08:00:00Z"));
    add({r}, inbox, false);
    EXPECT_TRUE(messages->rows().DeleteMessageAndBodyForMessage(r)) << id.toStdString();
    const QString path = MessageRows::attachmentPath(attachDir(), id);
    // An empty path is a valid answer, meaning that the id yields no folder. Anything else has to
    // lie under the attachment folder.
    EXPECT_TRUE(path.isEmpty() || PathLiesUnder(path, attachDir())) << id.toStdString();
  }
  EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
  EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/keep.txt")));
  // A path that resolved to the base itself would take every other message's files along, so the
  // base must still be there too.
  EXPECT_TRUE(QFileInfo::exists(attachDir()));
}

TEST_F(DeletionTest, AttachmentPathIsOneSafeComponentCutTo254Characters) {
  const QString base = QStringLiteral("/tmp/acc/AttachmentsNg");
  EXPECT_EQ(MessageRows::attachmentPath(base, QStringLiteral("<a@b>")), base + QStringLiteral("/<a@b>"));
  EXPECT_EQ(MessageRows::attachmentPath(base, QStringLiteral("<a/b>")), base + QStringLiteral("/<a_b>"));
  // The limit counts the whole path and not just the name: the base has 22 characters and the
  // slash one, so 231 of the 300 letters remain.
  EXPECT_EQ(MessageRows::attachmentPath(base, QString(300, QLatin1Char('m'))).size(), 254);
  EXPECT_TRUE(MessageRows::attachmentPath(base, QString()).isEmpty());
  // The cut may not leave a parent-folder name behind.
  const QString dots = QString(254 - base.size() - 1, QLatin1Char('a'));
  // Here the name starts with 254 - 22 - 1 = 231 letters, which fill the path exactly, so the two
  // added characters are what the cut removes.
  EXPECT_EQ(MessageRows::attachmentPath(base, dots + QStringLiteral("zz")), base + QLatin1Char('/') + dots);
}

TEST_F(DeletionTest, ARowThatCannotBeDeletedIsReported) {
  LightModelPtr r = message(QStringLiteral("<stuck@x>"), QStringLiteral("2024-05-01T08:00:00Z"));
  add({r});
  ASSERT_TRUE(messages->bodies().AddBody(r, QStringLiteral("b"), QString(), QStringLiteral("e"), false));
  // RAISE(ABORT) in a BEFORE DELETE trigger makes SQLite refuse the deletion of a Body row with an
  // error. This fails one step of the deletion and leaves the others able to work.
  ASSERT_TRUE(store->dbMultiBody()->Generic(
      QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON Body BEGIN SELECT RAISE(ABORT, 'no'); END")));
  EXPECT_FALSE(messages->rows().DeleteMessageAndBodyForMessage(r));
  // Every other step still ran.
  EXPECT_FALSE(messageColumn(r->rowid(), QStringLiteral("idx")).isValid());
  EXPECT_EQ(rowidOf(QStringLiteral("<stuck@x>")), -1);
}

// The placeholder clean-up at quit deletes its orphans after it has left the index queue.
TEST_F(DeletionTest, OrphansOfThePlaceholderCleanUpLeaveEveryTable) {
  LightModelPtr orphan = message(QStringLiteral("<orphan@x>"), QStringLiteral("2024-05-01T08:00:00Z"));
  LightModelPtr kept = message(QStringLiteral("<kept@x>"), QStringLiteral("2024-05-01T09:00:00Z"));
  add({orphan, kept});
  // The orphan loses its real folder and keeps only the placeholder uid, its negated row id, so
  // nothing remains once placeholders are dropped. The other record has the inbox beside its
  // placeholder and must survive.
  orphan->RemoveFolder(inbox);
  orphan->AddFolderx(archive, -orphan->rowid(), 0);
  kept->AddFolderx(archive, -kept->rowid(), 0);
  MessageIndex::TrashFakesCalls calls;
  calls.updateFolderMap = [&](const LightModelPtr& r) { return messages->rows().UpdateMessageForFolderUid(r); };
  calls.deleteOrphan = [&](const LightModelPtr& r) { return messages->rows().DeleteMessageAndBodyForMessage(r, true); };
  // The result counts the orphans, not the records that merely lost a placeholder.
  EXPECT_EQ(store->index().TrashFakes(calls), 1u);
  EXPECT_EQ(store->index().LightMessageForRowId(orphan->rowid()), nullptr);
  EXPECT_EQ(rowidOf(QStringLiteral("<orphan@x>")), -1);
  EXPECT_FALSE(messageColumn(orphan->rowid(), QStringLiteral("idx")).isValid());
  // Of inbox and archive only the inbox is left in the stored map, so the shortened map reached
  // the row and not just the record in memory.
  EXPECT_EQ(UnarchiveFolderUids(messageColumn(kept->rowid(), QStringLiteral("uidfolderid")).toByteArray()).map.size(), 1);
}

TEST_F(DeletionTest, RecordWithoutRowIdIsRefused) {
  // This record never went through the intake and so has no row id to delete by. It is refused
  // with false, just like a null record.
  LightModelPtr r = message(QStringLiteral("<none@x>"), QStringLiteral("2024-05-01T08:00:00Z"));
  EXPECT_FALSE(messages->rows().DeleteMessageAndBodyForMessage(r));
  EXPECT_FALSE(messages->rows().DeleteMessageAndBodyForMessage(nullptr));
}

TEST_F(DeletionTest, AStoredSourceIsReplacedByACorrectedOne) {
  // No message with row id 5 is stored: the source is kept by the number alone, and a second one
  // for the same number replaces the first.
  EXPECT_TRUE(messages->rows().AddRfcForRowid(5, QStringLiteral("first")));
  EXPECT_TRUE(messages->rows().AddRfcForRowid(5, QStringLiteral("second")));
  EXPECT_EQ(messages->details().ExtendRfcForRowid(5).value_or(QString()), QStringLiteral("second"));
}

TEST_F(DeletionTest, LocalFlagsAndMarksChangeTheirColumns) {
  LightModelPtr r = message(QStringLiteral("<f@x>"), QStringLiteral("2024-05-01T08:00:00Z"));
  add({r});
  EXPECT_TRUE(messages->rows().UpdateMessage(r, 3));
  EXPECT_EQ(r->localflags(), 3);
  EXPECT_EQ(messageColumn(r->rowid(), QStringLiteral("flagx")).toLongLong(), 3);
  EXPECT_TRUE(messages->rows().FakeReply(r->rowid(), 1));
  EXPECT_TRUE(messages->rows().FakeReply(r->rowid(), 0));
  EXPECT_EQ(messageColumn(r->rowid(), QStringLiteral("repliedByRowid")).toLongLong(), 0);
  LightModelPtr unsaved = LightModel::initWithAccount(account);
  // A record without a row cannot be updated, and the flags in memory must not run ahead of the
  // table: they stay 0 and do not become 9.
  EXPECT_FALSE(messages->rows().UpdateMessage(unsaved, 9));
  EXPECT_EQ(unsaved->localflags(), 0);
}

}  // namespace
}  // namespace skylark::testing
