// Durable files and folders: a new folder has its entry synced in each parent it was made in,
// outermost first, and a folder already there costs no sync; a write syncs its file before the
// rename and its folder after.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "send/DurableFile.h"

using namespace skylark;

TEST(DurableFile, ANewFolderHasItsEntrySyncedInEachParentItWasMadeIn) {
  QTemporaryDir dir;
  const QString root = QDir::cleanPath(dir.path());
  struct Case {
    const char* name;
    QString folder;
    QStringList synced;  // in order
  };
  const Case cases[] = {
      {"one folder", root + QStringLiteral("/a"), {root}},
      {"two new levels", root + QStringLiteral("/b/c"), {root, root + QStringLiteral("/b")}},
      {"under a folder already there", root + QStringLiteral("/b/d"), {root + QStringLiteral("/b")}},
      {"a folder already there", root + QStringLiteral("/b/c"), {}},
  };
  for (const Case& c : cases) {
    QStringList seen;
    EXPECT_TRUE(DurableFile::makeFolder(c.folder, [&](const QString& p) { seen << p; }).ok()) << c.name;
    EXPECT_TRUE(QFileInfo(c.folder).isDir()) << c.name;
    EXPECT_EQ(seen, c.synced) << c.name;
  }
  // A path through a file cannot be made, and says where.
  QFile file(root + QStringLiteral("/file"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const Error e = DurableFile::makeFolder(root + QStringLiteral("/file/x"));
  EXPECT_FALSE(e.ok());
  EXPECT_TRUE(e.description.contains(QStringLiteral("/file/x")));
}

TEST(DurableFile, AWriteSyncsItsFileBeforeTheRenameAndItsFolderAfter) {
  QTemporaryDir dir;
  const QString root = QDir::cleanPath(dir.path());
  const QString path = root + QStringLiteral("/outgoing.eml");
  QStringList seen;
  QStringList presentAtSync;  // whether the target existed at each sync
  ASSERT_TRUE(DurableFile::write(path, "bytes", [&](const QString& p) {
                seen << p;
                presentAtSync << (QFile::exists(path) ? QStringLiteral("there") : QStringLiteral("not yet"));
              }).ok());
  ASSERT_EQ(seen.size(), 2);
  EXPECT_TRUE(seen[0].startsWith(root + QStringLiteral("/.outgoing.eml.")) && seen[0].endsWith(QStringLiteral(".tmp"))) << "the temporary file";
  EXPECT_EQ(seen[1], root);
  EXPECT_EQ(presentAtSync, (QStringList{QStringLiteral("not yet"), QStringLiteral("there")}));
}
