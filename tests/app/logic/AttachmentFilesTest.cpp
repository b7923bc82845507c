/*
 * Runs AttachmentFiles against real files in temporary folders that are removed when a test ends.
 * The tests follow an attachment through choosing a free name, copying over a target, making a
 * read-only copy and shortening a spreadsheet path. Results are judged by the returned path or
 * Error together with what the helpers read back from disk, so a copy that reports success but
 * leaves wrong bytes still fails.
 */
#include "app/logic/AttachmentFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace skylark {
namespace {

// A failed ASSERT_TRUE returns from this helper only, and the calling test goes on. The bytes are
// flushed when f is destroyed, so they are on disk once the call returns.
void writeFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// A file that cannot be opened reads as empty, so comparing with known non-empty text also catches
// a missing file.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(AttachmentFiles, NamesFromMailStayInsideTheFolderAndAreNumbered) {
  QTemporaryDir dir;
  const QString folder = dir.path();
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"report.pdf", "report.pdf"}, {"../../etc/passwd", "passwd"}, {"..", "__"}, {"a/b\\c.txt", "c.txt"},
  };
  // Nothing is written to the folder inside this loop, so no name is taken and none gets a number.
  // Both slash and backslash count as separators: "a/b\c.txt" comes out as "c.txt".
  for (const Case& c : cases) {
    const QString target = AttachmentFiles::freeTarget(QString::fromUtf8(c.name), folder);
    EXPECT_EQ(target, folder + QLatin1Char('/') + QString::fromUtf8(c.expected)) << c.name;
  }
  writeFile(folder + "/report.pdf", "1");
  EXPECT_EQ(AttachmentFiles::freeTarget("report.pdf", folder), folder + "/report_1.pdf");
}

TEST(AttachmentFiles, SavingOntoTheSourceLosesNothing) {
  QTemporaryDir dir;
  const QString source = dir.filePath("report.pdf");
  writeFile(source, "original");
  EXPECT_TRUE(AttachmentFiles::copyReplacing(source, source).ok());
  EXPECT_TRUE(AttachmentFiles::copyReplacing(source, dir.path() + "/./report.pdf").ok());
  // The target can be the source under another name: the same path, a path with "/./", a symbolic
  // link or a hard link. Paths alone cannot reveal the hard link.
  ASSERT_TRUE(QFile::link(source, dir.filePath("link.pdf")));
  EXPECT_TRUE(AttachmentFiles::copyReplacing(source, dir.filePath("link.pdf")).ok());
  ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(dir.filePath("hard.pdf")).constData()), 0);
  EXPECT_TRUE(AttachmentFiles::copyReplacing(source, dir.filePath("hard.pdf")).ok());
  EXPECT_EQ(readFile(source), QByteArray("original"));
}

TEST(AttachmentFiles, ReplacingCopyKeepsTheSourceAndTheOldTargetOnFailure) {
  QTemporaryDir dir;
  const QString source = dir.filePath("new.txt"), target = dir.filePath("old.txt");
  writeFile(source, "new");
  writeFile(target, "old");
  ASSERT_TRUE(AttachmentFiles::copyReplacing(source, target).ok());
  EXPECT_EQ(readFile(target), QByteArray("new"));
  EXPECT_EQ(readFile(source), QByteArray("new"));
  // A missing source leaves the target as it was.
  writeFile(target, "old");
  const Error missing = AttachmentFiles::copyReplacing(dir.filePath("gone.txt"), target);
  EXPECT_EQ(missing.code, 30000);
  EXPECT_EQ(missing.description, "File " + dir.filePath("gone.txt") + " does not exist");
  EXPECT_EQ(readFile(target), QByteArray("old"));
  // No temporary file is left beside the target.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(AttachmentFiles, ReadOnlyCopiesGetFreeNames) {
  QTemporaryDir dir, tmp;
  const QString source = dir.filePath("report.pdf");
  writeFile(source, "pdf");
  Error err;
  const QString first = AttachmentFiles::readOnlyCopy(source, tmp.path(), &err);
  const QString second = AttachmentFiles::readOnlyCopy(source, tmp.path(), &err);
  EXPECT_EQ(first, tmp.filePath("report.pdf"));
  EXPECT_EQ(second, tmp.filePath("report_1.pdf"));
  for (const QString& copy : {first, second}) {
    // On Unix, Qt also reports the current user's own rights in separate User flags, so the
    // comparison is masked to owner, group and other.
    const auto unixBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(copy).permissions() & unixBits, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_EQ(readFile(copy), QByteArray("pdf"));
  }
  EXPECT_TRUE(QFileInfo::exists(source));
}

TEST(AttachmentFiles, LongSpreadsheetPathsAreCutBeforeTheirExtension) {
  QTemporaryDir dir;
  const QString folder = dir.path();
  // Folder, slash and padding add up to exactly 240 characters. With ".xlsx" the path has 245, and
  // the expected cut keeps 230 of the stem, giving 235. The extension is matched in either case
  // and kept as typed.
  const QString stem = folder + QLatin1Char('/') + QString(240 - folder.size() - 1, QLatin1Char('n'));
  for (const char* ext : {"xlsx", "XLS"}) {
    const QString path = stem + QLatin1Char('.') + QLatin1String(ext);
    const QString cut = AttachmentFiles::spreadsheetSafePath(path);
    EXPECT_EQ(cut, stem.left(230) + QLatin1Char('.') + QLatin1String(ext));
  }
  const QString docx = stem + ".docx";
  EXPECT_EQ(AttachmentFiles::spreadsheetSafePath(docx), docx);
  EXPECT_EQ(AttachmentFiles::spreadsheetSafePath(folder + "/short.xlsx"), folder + "/short.xlsx");
  // A cut name that is taken is numbered again rather than written over.
  writeFile(stem.left(230) + ".xlsx", "taken");
  const QString again = AttachmentFiles::spreadsheetSafePath(stem + ".xlsx");
  EXPECT_NE(again, stem.left(230) + ".xlsx");
  EXPECT_TRUE(again.startsWith(folder + "/"));
  EXPECT_FALSE(QFileInfo::exists(again));
}

}  // namespace
}  // namespace skylark
