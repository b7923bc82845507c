// Attachment records and files against a real store: names, hostile Content-IDs and file names
// kept inside the message's folder, unique names, a re-download reusing its files, records that
// share a Message-ID kept apart, and a download where a later folder succeeds.
#include "backends/imap/ImapAttachments.h"

#include "ImapContentFixture.h"
#include "model/AttachmentModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/SafePath.h"
#include "platform/mail/MCOAttachment.h"
#include "store/MessageRows.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// An empty cid leaves the Content-ID unset, so the part carries none instead of an empty one.
MCOPartPtr part(const QByteArray& data, const QString& name, const QString& type, const QString& cid = {}) {
  auto a = std::make_shared<MCOAttachment>();
  a->setData(data);
  a->setFilename(name);
  a->setMimeType(type);
  if (!cid.isEmpty()) a->setContentID(cid);
  return a;
}

// Sorted by name, so two listings of an unchanged folder compare equal. Only names are compared: a
// file rewritten in place would not show.
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }

TEST_F(ImapContentTest, NamesPathsAndUniqueFilesStayInsideTheMessagesFolder) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = imapSession(70);
  auto session = imapSession(70);
  const FolderPtr inbox = serverFolder(*admin, QStringLiteral("AttachNames"));
  const LightModelPtr lm = stored(*admin, *session, inbox, {imapTestMessage(QStringLiteral("parts"))})[0];
  ASSERT_TRUE(lm);
  // The body names the hostile Content-ID, so the part that carries it counts as shown inside the
  // message. No part carries pic@x: a reference without a part must add nothing to the list.
  const QString html = QStringLiteral("<img src=\"cid:../../evil\"><img src=\"cid:pic@x\">");
  // The checks below find each record by its position here, so a part added in the middle shifts
  // the indexes 0 to 6 they use.
  const QList<MCOPartPtr> parts{
      part("cal", {}, QStringLiteral("TEXT/Calendar")),
      part("??", {}, QStringLiteral("application/octet-stream")),
      part("one", QStringLiteral("a.pdf"), QStringLiteral("application/pdf")),
      part("two", QStringLiteral("a.pdf"), QStringLiteral("application/pdf")),
      part("esc", QStringLiteral("../../../outside.txt"), QStringLiteral("text/plain")),
      part("img", QStringLiteral("shown.png"), QStringLiteral("image/png"), QStringLiteral("../../evil")),
      part("notref", QStringLiteral("kept.png"), QStringLiteral("image/png"), QStringLiteral("unreferenced@x")),
  };
  const QList<AttachmentPtr> list = attachments.ParseAttachment(html, parts, lm, inbox, ImapAttachments::kModeBoth);
  ASSERT_EQ(list.size(), 7);
  EXPECT_EQ(list[0]->fileName(), QStringLiteral("calendar.vcs"));
  EXPECT_EQ(list[1]->fileName(), QStringLiteral("Unknown Name"));
  EXPECT_TRUE(list[5]->IsInternal());
  EXPECT_FALSE(list[6]->IsInternal()) << "a Content-ID the body does not name is an attachment";

  const QString dir = MessageRows::attachmentFolderForRow(attachDir(), lm->rowid());
  for (const AttachmentPtr& a : list) {
    // A record without a path gives an empty string, which fails the existence check for that
    // record and lets the loop go on to the others.
    const QString path = a->path().value_or(QString());
    EXPECT_TRUE(PathLiesUnder(path, dir)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }
  EXPECT_TRUE(list[2]->path()->endsWith(QStringLiteral("/a.pdf")));
  // The number goes before the extension, so the second a.pdf keeps its type: a.pdf, then a_1.pdf.
  EXPECT_TRUE(list[3]->path()->endsWith(QStringLiteral("/a_1.pdf")));
  // Both a.pdf parts hold three bytes, so this shows that a size is recorded, not which part the
  // file came from.
  EXPECT_EQ(list[3]->size(), 3);
  EXPECT_EQ(hooks.attachmentLists.size(), 1);

  // A second download of the same parts reuses the files it wrote.
  const QStringList before = filesIn(dir);
  // The mode differs from the first call, yet all seven records are expected again, the inline
  // image included.
  const QList<AttachmentPtr> again = attachments.ParseAttachment(html, parts, lm, inbox, ImapAttachments::kModeExternal);
  // A fresh unique name for either a.pdf would add a file here and make the two listings differ.
  EXPECT_EQ(filesIn(dir), before);
  ASSERT_EQ(again.size(), 7);
  // Equal listings alone would also pass if the two a.pdf records had swapped files, so each path
  // is compared by position.
  EXPECT_EQ(again[2]->path(), list[2]->path());
  EXPECT_EQ(again[3]->path(), list[3]->path());
}

// Both records end up with the same Message-ID and a part with the same Content-ID, so only the
// row id in the folder's path can keep their files apart.
TEST_F(ImapContentTest, RecordsSharingAMessageIdKeepFilesOfTheirOwn) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = imapSession(70);
  auto session = imapSession(70);
  const FolderPtr inbox = serverFolder(*admin, QStringLiteral("AttachMine"));
  const FolderPtr other = serverFolder(*admin, QStringLiteral("AttachTheirs"));
  const LightModelPtr mine = stored(*admin, *session, inbox, {imapTestMessage(QStringLiteral("mine"))})[0];
  // A stranger's message that copied the Message-ID is a record of its own.
  const LightModelPtr theirs = stored(*admin, *session, other, {imapTestMessage(QStringLiteral("theirs"))})[0];
  ASSERT_TRUE(mine && theirs && mine != theirs);
  DetailPtr copied = LightModelExtension::initWithLightModel(theirs);
  copied->fullLoaded.store(true);
  copied->messageId.set(mine->messageId());
  theirs->set_realExt(copied);
  // Without this the test could pass with two different Message-IDs and prove nothing.
  ASSERT_EQ(theirs->messageId(), mine->messageId());
  const QString html = QStringLiteral("<img src=\"cid:logo@x\">");
  attachments.ParseAttachment(html, {part("MINE", {}, QStringLiteral("image/png"), QStringLiteral("logo@x"))}, mine, inbox,
                              ImapAttachments::kModeInternal);
  // Runs after the first record's file is written: were the folder shared, this call could
  // overwrite MINE or hand back its path.
  const QList<AttachmentPtr> t = attachments.ParseAttachment(
      html, {part("THEIRS", {}, QStringLiteral("image/png"), QStringLiteral("logo@x"))}, theirs, other,
      ImapAttachments::kModeInternal);
  ASSERT_EQ(t.size(), 1);
  // The part has no file name, so its file is expected under its Content-ID.
  QFile mineFile(MessageRows::attachmentFolderForRow(attachDir(), mine->rowid()) + QStringLiteral("/logo@x"));
  ASSERT_TRUE(mineFile.open(QIODevice::ReadOnly));
  EXPECT_EQ(mineFile.readAll(), "MINE");
  EXPECT_NE(t[0]->path(), QString(mineFile.fileName()));
}

TEST_F(ImapContentTest, DownloadWritesAttachmentsAndALaterFolderSuccessClearsTheError) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = imapSession(71);
  auto session = imapSession(71);
  const FolderPtr inbox = serverFolder(*admin, QStringLiteral("AttachFirst"));
  const FolderPtr other = serverFolder(*admin, QStringLiteral("AttachSecond"));
  const QByteArray rich = richMessage(QStringLiteral("download"), "dl-1@example.org");
  const LightModelPtr lm = stored(*admin, *session, inbox, {rich})[0];
  ASSERT_TRUE(lm);
  uint32_t uid = 0;
  // The same bytes go into the second folder on the server, and the uid the append reports ties
  // that copy to the existing record. One record then lies in two folders, which gives the
  // download a second place to try.
  ASSERT_TRUE(admin->appendMessage(other->name(), rich, 0, &uid).ok());
  lm->AddFolderReal(other, uid, 0);

  // The inbox looks renumbered: that folder fails, the other one gives the message.
  const qint64 validity = inbox->uidValidity();
  // Only the local value changes, so it no longer agrees with the one the server reports for this
  // folder.
  inbox->setUidValidity(validity + 7);
  const Error e = attachments.FetchAttachments(*session, lm);
  inbox->setUidValidity(validity);
  EXPECT_TRUE(e.ok()) << e.description.toStdString();
  const QString dir = MessageRows::attachmentFolderForRow(attachDir(), lm->rowid());
  // A cleared error alone would not show that anything was fetched; the file does.
  EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/a.pdf")));

  // The claim goes by row id: the first call takes it, the second is refused, and after
  // endDownload a third succeeds. Each successful begin needs its own end, or later downloads of
  // that message stay refused.
  EXPECT_TRUE(attachments.beginDownload(lm->rowid()));
  EXPECT_FALSE(attachments.beginDownload(lm->rowid())) << "one download per message at a time";
  attachments.endDownload(lm->rowid());
  EXPECT_TRUE(attachments.beginDownload(lm->rowid()));
  attachments.endDownload(lm->rowid());
}

}  // namespace
