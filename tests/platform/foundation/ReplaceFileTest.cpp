// Writing a file beside its path and renaming it over: the whole new bytes or the old file,
// nothing left beside it, the permissions of a plain new file.
#include "platform/foundation/ReplaceFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace skylark {
namespace {

QStringList entries(const QString& dir) { return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name); }

QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

TEST(ReplaceFile, WritesNewAndReplacedFilesWholeAndLeavesNothingBeside) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("r1.pdf"));
  struct Case {
    const char* what;
    QByteArray data;
  };
  const Case cases[] = {
      {"a new file", QByteArray(100000, 'a')},
      {"a shorter replacement", QByteArray("short")},
      {"an empty replacement", QByteArray()},
      {"a longer replacement", QByteArray(300000, 'z')},
  };
  for (const Case& c : cases) {
    const std::optional<qint64> n = replaceFileWith(path, c.data);
    ASSERT_TRUE(n) << c.what;
    EXPECT_EQ(*n, c.data.size()) << c.what;
    EXPECT_EQ(contents(path), c.data) << c.what;
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("r1.pdf")}) << c.what;
  }
}

TEST(ReplaceFile, AFileThatCannotBeWrittenLeavesTheFolderAsItWas) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // No such folder.
  EXPECT_FALSE(replaceFileWith(dir.filePath(QStringLiteral("missing/r1.pdf")), "x"));
  // The path is a folder: the rename over it fails, and the bytes written beside go again.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken")));
  EXPECT_FALSE(replaceFileWith(dir.filePath(QStringLiteral("taken")), "x"));
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("taken"))).isDir());
  EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("taken")});
  EXPECT_FALSE(replaceFileWith(QString(), "x"));
}

TEST(ReplaceFile, TheFileHasThePermissionsOfAPlainNewFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const QString path = dir.filePath(QStringLiteral("a.txt"));
  ASSERT_TRUE(replaceFileWith(path, "x"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

}  // namespace
}  // namespace skylark
