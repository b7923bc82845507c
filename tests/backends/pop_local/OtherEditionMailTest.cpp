// Old mail of another installed edition, from fixture editions the test writes into a temporary
// home: a POP account's pairs and a local account's store come over into the accounts made here,
// the edition's files keep their bytes and times, and an attachment path that climbs out of the
// edition's attachments folder is refused and named.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QTemporaryDir>

#include "../../ops/LocalAccountHarness.h"
#include "backends/pop_local/EditionImport.h"
#include "backends/pop_local/PopTestSupport.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "store/DbBody.h"
#include "store/DbMsg.h"
#include "store/DbRfc.h"
#include "store/StoreArchives.h"
#include "store/StoreSchema.h"

namespace skylark {
namespace {

// Every entry under the folder with its bytes' digest, size and modification time.
QStringList fingerprint(const QString& folder) {
  QStringList out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info(path);
    QByteArray digest;
    if (info.isFile()) {
      QFile f(path);
      digest = f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex() : "unreadable";
    }
    out << QStringLiteral("%1 %2 %3 %4")
               .arg(path.mid(folder.size()), QString::fromLatin1(digest))
               .arg(info.size())
               .arg(info.lastModified().toMSecsSinceEpoch());
  }
  out.sort();
  return out;
}

QStringList subjects(const FolderPtr& folder) {
  QStringList out;
  if (folder)
    for (const LightModelPtr& m : folder->Messages()) out << m->subjectString();
  out.sort();
  return out;
}

ProviderPtr offlinePop() {
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderPop);
  p->setMail(QStringLiteral("old@example.org"));
  p->setRUser(QStringLiteral("old"));
  p->setRServer(QStringLiteral("192.0.2.1"));  // TEST-NET: never reached
  p->setRPort(110);
  return p;
}

TEST(OtherEditionMail, APopStoreComesOverAndTheEditionIsUntouched) {
  QTemporaryDir home;
  const QString account = home.filePath(QStringLiteral(".local/share/Skylark Beta/old@example.org_1"));
  const QString rfc = account + QStringLiteral("/Rfc");
  poptest::writePair(rfc, 0, 1, poptest::datedMessage(1, "old"), QStringList{"Inbox"}, 2, QStringLiteral("OLD-1"));
  poptest::writePair(rfc, 0, 2, poptest::datedMessage(2, "old"), QStringList{"Inbox", "Receipts"}, 0, QStringLiteral("OLD-2"));
  poptest::writePair(rfc, 1, 501, "no headers, no id", std::nullopt);
  const QStringList before = fingerprint(home.path());

  poptest::PopFixture f;
  ASSERT_TRUE(f.open(offlinePop()));
  QList<std::array<qint64, 3>> told;
  const EditionImportSummary s = EditionImport::importPop(f.account, account, [&](qint64 i, qint64 x, qint64 t) { told.append({i, x, t}); });
  ASSERT_TRUE(s.error.ok()) << s.error.description.toStdString();
  EXPECT_EQ(s.imported, 2);
  EXPECT_EQ(s.failed, 1);
  EXPECT_EQ(s.total, 3);
  ASSERT_FALSE(told.isEmpty());
  EXPECT_EQ(told.last(), (std::array<qint64, 3>{2, 1, 3}));
  EXPECT_EQ(subjects(f.inbox()), (QStringList{"old 1", "old 2"}));
  EXPECT_EQ(subjects(f.account->isFolderPresentName(QStringLiteral("Receipts"))), QStringList{"old 2"});
  // The server ids are known here, so the first check fetches none of them again.
  const auto ledger = f.ledger();
  EXPECT_TRUE(ledger.contains(QStringLiteral("OLD-1")) && ledger.contains(QStringLiteral("OLD-2")));
  EXPECT_EQ(fingerprint(home.path()), before);

  // No store there: the error of an account folder with nothing to read.
  const EditionImportSummary none = EditionImport::importPop(f.account, home.filePath(QStringLiteral("nowhere")));
  EXPECT_EQ(none.error.code, EditionImport::kNoDatabase);
  EXPECT_EQ(none.error.description, QStringLiteral("No rfc path found"));
}

// The edition's local store as this program writes it: folder rows in Data, message rows in a
// shard of Message, bodies in a shard of Body, sources in Rfc.
struct LocalEdition {
  QString account;
  qint64 inbox = 0, work = 0;
  explicit LocalEdition(const QString& folder) : account(folder) {
    QDir().mkpath(account + QStringLiteral("/Message"));
    QDir().mkpath(account + QStringLiteral("/Body"));
    auto data = DbQuill::initWithName<DbQuill>(StoreSchema::kData, account, false);
    EXPECT_TRUE(StoreSchema::CreateTable(*data, StoreSchema::kFolder,
                                         QStringLiteral("idx INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                                                        "standardFolderid INTEGER NOT NULL, infox BLOB"),
                                         {}, true));
    inbox = data->GenericLastRowid(QStringLiteral("insert into Folder (name, standardFolderid) values ('Inbox', 1)"));
    work = data->GenericLastRowid(QStringLiteral("insert into Folder (name, standardFolderid) values ('Work', 0)"));
    (void)data->CloseDb();
  }
  // One message row in the given folders; its source in Rfc when `source` is set, else its bodies.
  void add(qint64 idx, const QString& id, const QString& subject, const QList<qint64>& folders, const QByteArray& source,
           const QList<AttachmentPtr>& attachments = {}) {
    auto shard = DbQuill::initWithNameFullPath<DbMsg>(StoreSchema::kMessage, account + QStringLiteral("/Message/Message_0_1_10000.db"), false);
    const auto map = std::make_shared<LightModel>();
    for (qint64 f : folders) {
      FolderPtr folder = FolderModel::init();
      folder->setRowid(f);
      map->AddFolderx(folder, idx, 2);
    }
    const QByteArray none = ArchiveNothing();
    EXPECT_GE(shard->GenericLastRowid(
                  QStringLiteral("insert into Message (idx, messageid, subject, uidfolderid, senderMailInt, senderAddr, "
                                 "senderDate, rcvDate, replyTox, tox, ccx, bccx, referencex, inReplyTox, attachmentsInternal, "
                                 "attachmentsExternal) values (?,?,?,?,0,?,?,?,?,?,?,?,?,?,?,?)"),
                  {idx, id, subject, map->ArchivedFolderUids(),
                   ArchiveAddress(AddressModel::initWithMailName(QStringLiteral("sender@example.org"), QStringLiteral("Sender"))),
                   1717400000 + idx, 1717400000 + idx, none, none, none, none, none, none, none, ArchiveAttachments(attachments)}),
              0);
    (void)shard->CloseDb();
    if (!source.isEmpty()) {
      auto rfc = DbQuill::initWithName<DbRfc>(StoreSchema::kRfc, account, false);
      EXPECT_TRUE(rfc->Generic(QStringLiteral("insert into Rfc (idx, rfc) values (?,?)"), {idx, QString::fromUtf8(source)}));
      (void)rfc->CloseDb();
      return;
    }
    auto body = DbQuill::initWithNameFullPath<DbBody>(StoreSchema::kBody, account + QStringLiteral("/Body/Body_0_1_10000.db"), false);
    EXPECT_TRUE(body->Generic(QStringLiteral("insert into Body (idx, plainBody, htmlBody) values (?,?,'')"),
                              {idx, QStringLiteral("The body of %1.").arg(subject)}));
    (void)body->CloseDb();
  }
};

AttachmentPtr attachment(const QString& path, const QString& name) {
  AttachmentPtr a = AttachmentModel::init();
  a->setPath(path);
  a->setFileName(name);
  return a;
}

TEST(OtherEditionMail, ALocalStoreComesOverWithoutAClimbingAttachment) {
  accountstest::AccountEnv env;
  QTemporaryDir home;
  const QString data = home.filePath(QStringLiteral(".local/share/Skylark Beta"));
  const QString folder = data + QStringLiteral("/archive@offline.skylark_1");
  {
    LocalEdition edition(folder);
    edition.add(1, QStringLiteral("kept.1@example.org"), QStringLiteral("kept source"), {edition.inbox, edition.work}, testing::localMessage(QStringLiteral("kept"), 1));
    // Recorded on another machine: found in this edition's own attachments folder.
    QDir().mkpath(folder + QStringLiteral("/AttachmentsNg/2"));
    QFile report(folder + QStringLiteral("/AttachmentsNg/2/report.txt"));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("quarterly figures\n");
    report.close();
    // A path that climbs out to a file that exists: never read.
    QDir().mkpath(home.filePath(QStringLiteral(".local/share/.ssh")));
    QFile key(home.filePath(QStringLiteral(".local/share/.ssh/id_rsa")));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    key.close();
    const QString climbing = QStringLiteral("/home/someone/.local/share/Skylark Beta/archive@offline.skylark_1/AttachmentsNg/../../../.ssh/id_rsa");
    ASSERT_TRUE(QFileInfo(folder + QStringLiteral("/AttachmentsNg/../../../.ssh/id_rsa")).isFile());
    edition.add(2, QStringLiteral("built@old.example.org"), QStringLiteral("built from rows"), {edition.work}, {},
                {attachment(QStringLiteral("/home/someone/x/AttachmentsNg/2/report.txt"), QStringLiteral("report.txt")),
                 attachment(climbing, QStringLiteral("id_rsa"))});
  }
  const QStringList before = fingerprint(home.path());

  testing::LocalAccountHarness local;
  ASSERT_TRUE(local.open());
  const EditionImportSummary s = EditionImport::importLocal(local.account, folder);
  ASSERT_TRUE(s.error.ok()) << s.error.description.toStdString();
  EXPECT_EQ(s.total, 2);
  EXPECT_EQ(s.imported, 2);
  EXPECT_EQ(s.failed, 0);
  ASSERT_EQ(s.refused.size(), 1);
  EXPECT_TRUE(s.refused.first().endsWith(QStringLiteral("AttachmentsNg/../../../.ssh/id_rsa")));
  EXPECT_TRUE(s.text().contains(QStringLiteral(".ssh/id_rsa"))) << s.text().toStdString();
  const FolderPtr work = local.account->isFolderPresentName(QStringLiteral("Work"));
  EXPECT_EQ(subjects(local.account->GetStandardFolder(kFolderInbox)), QStringList{"kept 1"});
  EXPECT_EQ(subjects(work), (QStringList{"built from rows", "kept 1"}));
  // The built message carries the attachment found inside the edition, and not the key.
  for (const LightModelPtr& m : work->Messages()) {
    if (m->subjectString() != QStringLiteral("built from rows")) continue;
    const auto source = m->rfcDataBuild();
    ASSERT_TRUE(source.has_value());
    EXPECT_TRUE(source->contains(QByteArray("quarterly figures\n").toBase64()));
    EXPECT_FALSE(source->contains(QByteArray("-----BEGIN OPENSSH").toBase64().left(12)));
    EXPECT_FALSE(source->contains("id_rsa"));
  }
  EXPECT_EQ(fingerprint(home.path()), before);

  // A path inside stays, one that climbs is refused, whatever the text before the marker.
  EXPECT_FALSE(EditionImport::attachmentPath(folder, QStringLiteral("/x/AttachmentsNg/2/report.txt")).isEmpty());
  for (const char* bad : {"/x/AttachmentsNg/../Rfc.db", "/x/AttachmentsNg/2/../../Data.db", "/x/AttachmentsNg//2/report.txt",
                          "/x/AttachmentsNg/2/missing.txt", "/x/no marker/report.txt"})
    EXPECT_TRUE(EditionImport::attachmentPath(folder, QString::fromLatin1(bad)).isEmpty()) << bad;

  const EditionImportSummary none = EditionImport::importLocal(local.account, home.filePath(QStringLiteral("nowhere")));
  EXPECT_EQ(none.error.code, EditionImport::kNoDatabase);
  EXPECT_EQ(none.error.description, QStringLiteral("No Database found"));
}

}  // namespace
}  // namespace skylark
