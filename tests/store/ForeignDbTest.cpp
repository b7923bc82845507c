// Reading another program's database: its rows come back, also those still in its write-ahead
// log, and the file, its log and its folder are byte for byte what they were, nothing made beside
// them; a missing file or one that is not a database is refused.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "store/DbConnection.h"
#include "store/ForeignDb.h"

namespace skylark {
namespace {

// Every file of the folder with a digest of its bytes.
QStringList fingerprint(const QString& folder) {
  QStringList out;
  for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
    QFile file(f.absoluteFilePath());
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    out << f.fileName() + QStringLiteral(" ") + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  }
  return out;
}

TEST(ForeignDb, ReadsTheRowsAndLeavesEveryFileAsItWas) {
  struct Case {
    const char* name;
    bool wal, running;  // running: the other program has the file open, its last rows in the log
  };
  for (const Case c : {Case{"a plain file", false, false}, Case{"a file in log mode, closed", true, false},
                       Case{"a file whose last rows are in its log", true, true}}) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Data.db"));
    Error e;
    auto writer = std::make_unique<DbConnection>(path, &e);
    ASSERT_TRUE(e.ok());
    if (c.wal) {
      ASSERT_TRUE(writer->executeUpdate(QStringLiteral("PRAGMA journal_mode = WAL")));
      ASSERT_TRUE(writer->executeUpdate(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
    }
    ASSERT_TRUE(writer->executeUpdate(QStringLiteral("create table Accounts (idx integer primary key, mail text)")));
    for (const char* mail : {"one@example.org", "two@example.org", "three@example.org"})
      ASSERT_TRUE(writer->executeUpdate(QStringLiteral("insert into Accounts (mail) values (?)"), {QString::fromLatin1(mail)}));
    // The other program is still running: with a log its rows are there and not in the file.
    if (!c.running) ASSERT_FALSE(writer->close());
    EXPECT_EQ(QFile::exists(path + QStringLiteral("-wal")), c.running);
    const QStringList before = fingerprint(dir.path());

    Error opened;
    auto db = ForeignDb::open(path, &opened);
    ASSERT_TRUE(db) << opened.description.toStdString();
    EXPECT_EQ(db->readFromCopy(), c.running);
    EXPECT_TRUE(db->hasTable(QStringLiteral("Accounts")));
    EXPECT_FALSE(db->hasTable(QStringLiteral("Folder")));
    Error read;
    const DbRows rows = db->select(QStringLiteral("select mail from Accounts order by idx"), {}, &read);
    EXPECT_TRUE(read.ok()) << read.description.toStdString();
    QStringList mails;
    for (const DbRow& r : rows) mails << r.value(QStringLiteral("mail")).toString();
    EXPECT_EQ(mails, (QStringList{"one@example.org", "two@example.org", "three@example.org"}));
    Error write;
    (void)db->select(QStringLiteral("delete from Accounts"), {}, &write);
    EXPECT_FALSE(write.ok()) << "a statement that writes fails";
    EXPECT_EQ(db->select(QStringLiteral("select count(*) as n from Accounts"), {}, &read).value(0).value(QStringLiteral("n")).toInt(), 3);
    db.reset();
    EXPECT_EQ(fingerprint(dir.path()), before) << "nothing made, nothing changed beside the file";
    if (writer->isOpen()) ASSERT_FALSE(writer->close());
  }
}

TEST(ForeignDb, RefusesAMissingFileAndOneThatIsNoDatabase) {
  QTemporaryDir dir;
  Error e;
  EXPECT_FALSE(ForeignDb::open(dir.filePath(QStringLiteral("none.db")), &e));
  EXPECT_FALSE(e.ok());
  EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "a missing file is not made";
  QFile text(dir.filePath(QStringLiteral("notes.db")));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  ASSERT_GT(text.write(QByteArray(4096, 'x')), 0);
  text.close();
  const QStringList before = fingerprint(dir.path());
  EXPECT_FALSE(ForeignDb::open(text.fileName(), &e));
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(fingerprint(dir.path()), before);
}

}  // namespace
}  // namespace skylark
