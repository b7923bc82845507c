// Writing a file beside its path and renaming it over: the whole new bytes or the old file,
// nothing left beside it, the permissions of a plain new file; the folders for such files.
#include "platform/foundation/ReplaceFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <thread>
#include <vector>

namespace skylark {
namespace {

// Checks replaceFileWith() and makeFolderFor() by looking at the real directory afterwards. This
// helper lists hidden names too, so a temporary file left behind shows up, and contents() reads
// the bytes back. Successful writes are compared by returned size, content and listing, while
// failed ones must leave the listing as it was. The last test calls both functions from several
// threads that share a parent folder.
QStringList entries(const QString& dir) { return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name); }

// An unreadable file gives a marker text, so it cannot pass for the empty file that one case
// expects.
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
  // The rows run in order on one path, each replacing the file before it: 100000 bytes, then 5, 0
  // and 300000. The shrinking steps would reveal old bytes left at the end.
  const Case cases[] = {
      {"a new file", QByteArray(100000, 'a')},
      {"a shorter replacement", QByteArray("short")},
      {"an empty replacement", QByteArray()},
      {"a longer replacement", QByteArray(300000, 'z')},
  };
  for (const Case& c : cases) {
    // Writing nothing succeeds with an optional that holds 0, so the optional is tested before its
    // value.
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
  // The mask can only be read by setting it, so it is changed for a moment and put straight back.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const QString path = dir.filePath(QStringLiteral("a.txt"));
  ASSERT_TRUE(replaceFileWith(path, "x"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  // With a mask of 022 this expects 0666 & ~022 = 0644. A file still carrying the 0600 that
  // mkstemp() gives would fail.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(ReplaceFile, FoldersAreMadeWithTheirMissingLevelsAndFoundWhenThere) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(replaceFileWith(dir.filePath(QStringLiteral("plain")), "x"));
  struct Case {
    const char* what;
    const char* path;
    bool made;
  };
  // Order matters: the second "17" finds the folder made by the first and must still succeed.
  const Case cases[] = {
      {"a new folder", "17", true},
      {"the same folder again", "17", true},
      {"missing levels above", "a/b/42", true},
      {"a file in the way", "plain", false},
      {"below a file", "plain/1", false},
  };
  for (const Case& c : cases) {
    const QString path = dir.filePath(QString::fromLatin1(c.path));
    // The answer and the disk must agree, so a refusal may not leave a folder behind either.
    EXPECT_EQ(makeFolderFor(path), c.made) << c.what;
    EXPECT_EQ(QFileInfo(path).isDir(), c.made) << c.what;
  }
  EXPECT_FALSE(makeFolderFor(QString()));
}

TEST(ReplaceFile, WorkersMakingFoldersInOneParentEachGetTheirsAndTheShared) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  constexpr int kWorkers = 4, kEach = 200;
  std::vector<int> made(kWorkers, 0);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        // Own names never overlap: worker 0 takes 0 to 199 and worker 3 takes 600 to 799.
        const QString own = dir.filePath(QString::number(w * kEach + i));
        // Every worker also asks for folders the others make at the same time.
        const QString shared = dir.filePath(QStringLiteral("shared/%1").arg(i));
        // Each worker writes only its own element of made, and the vector is not resized, so no
        // lock is needed. One failed step leaves the count below kEach.
        if (makeFolderFor(own) && makeFolderFor(shared) && replaceFileWith(own + QStringLiteral("/f"), "x")) ++made[w];
      }
    });
  for (std::thread& t : workers) t.join();
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(made[w], kEach) << "worker " << w;
  // 4 * 200 own folders and "shared" make 801 entries. "shared" itself holds 200, as the four
  // workers ask for the same names there.
  EXPECT_EQ(entries(dir.path()).size(), kWorkers * kEach + 1);
  EXPECT_EQ(entries(dir.filePath(QStringLiteral("shared"))).size(), kEach);
}

}  // namespace
}  // namespace skylark
