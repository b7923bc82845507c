// The POP message files without a server: bucket paths, property-list defaults, and what a kill
// left staged placed or removed at the next open.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "backends/pop_local/PopMessageFiles.h"

namespace skylark {
namespace {

struct BucketCase {
  qint64 rowid;
  qint64 bucket;
  const char* eml;  // relative to the root; empty for none
};

TEST(PopMessageFiles, BucketsOfFiveHundredByRowId) {
  QTemporaryDir dir;
  PopMessageFiles files(dir.path());
  const BucketCase cases[] = {{1, 0, "0/1.eml"},       {500, 0, "0/500.eml"}, {501, 1, "1/501.eml"},
                              {1000, 1, "1/1000.eml"}, {1001, 2, "2/1001.eml"}, {0, -1, ""},
                              {-5, -1, ""}};
  for (const BucketCase& c : cases) {
    EXPECT_EQ(PopMessageFiles::bucketOf(c.rowid), c.bucket) << c.rowid;
    const QString expected = *c.eml ? dir.filePath(QString::fromLatin1(c.eml)) : QString();
    EXPECT_EQ(files.emlPath(c.rowid), expected) << c.rowid;
  }
  // No folder for a row id that has no bucket.
  EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("-1"))).exists());
}

TEST(PopMessageFiles, PropertyListDefaults) {
  QTemporaryDir dir;
  const PopMessageFiles::Meta missing = PopMessageFiles::readMeta(dir.filePath(QStringLiteral("none.plist")));
  EXPECT_EQ(missing.folders, QStringList{QStringLiteral("Inbox")});
  EXPECT_EQ(missing.flags, 2);
  EXPECT_TRUE(missing.uid.isEmpty());
  QFile f(dir.filePath(QStringLiteral("noflags.plist")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Folders</key><array>"
          "<string>Work/2014</string></array><key>Uid</key><string>u-7</string></dict></plist>\n");
  f.close();
  const PopMessageFiles::Meta read = PopMessageFiles::readMeta(f.fileName());
  EXPECT_EQ(read.folders, QStringList{QStringLiteral("Work/2014")});
  EXPECT_EQ(read.flags, 2);
  EXPECT_EQ(read.uid, QStringLiteral("u-7"));
}

TEST(PopMessageFiles, StagedFilesArePlacedWhenTheirIdIsKnownElseRemoved) {
  QTemporaryDir dir;
  PopMessageFiles files(dir.path());
  ASSERT_TRUE(files.Stage(QStringLiteral("known id"), "Subject: one\r\n\r\nbody\r\n").ok());
  ASSERT_TRUE(files.Stage(QStringLiteral("unknown"), "Subject: two\r\n\r\nbody\r\n").ok());
  EXPECT_EQ(files.recoverStaged({{QStringLiteral("known id"), 7}}), QList<qint64>{7});
  QFile placed(dir.filePath(QStringLiteral("0/7.eml")));
  ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
  EXPECT_EQ(placed.readAll(), QByteArray("Subject: one\r\n\r\nbody\r\n"));
  EXPECT_TRUE(QDir(files.stagingFolder()).entryList(QDir::Files).isEmpty());
  // Synced before its server copy may go; a row without its file may not.
  EXPECT_TRUE(files.syncForDeletion(7).ok());
  EXPECT_FALSE(files.syncForDeletion(8).ok());
}

}  // namespace
}  // namespace skylark
