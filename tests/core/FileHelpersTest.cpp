// Folder making and listing, free file names for hostile names from mail, size texts, folder sizes
// and the clearing of a folder that must never reach through a link.
#include "core/FileSystemHelper.h"
#include "core/QuillFile.h"
#include "platform/foundation/SafePath.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace skylark {
namespace {

using quill::GetGoodPath;

// Every test gets its own temporary folder, deleted with all its contents when the fixture goes.
// Tests name files relative to it.
class FileHelpersTest : public ::testing::Test {
 protected:
  QString path(const QString& relative) const { return dir.path() + "/" + relative; }
  // Makes the parent folders first, because opening a file does not create them. A failed ASSERT
  // leaves only this helper, not the calling test, which would go on without the file.
  void write(const QString& relative, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    QFile f(path(relative));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QTemporaryDir dir;
};

TEST_F(FileHelpersTest, CreateDirectory) {
  write("file");
  // True means only that something exists at the path. A caller that needs a folder has to check
  // for one itself.
  EXPECT_TRUE(quill::CreateDirectory(path("file")));
  EXPECT_TRUE(QFileInfo(path("file")).isFile()) << "something already there: nothing is made";
  // Filled with a made-up code to show that success leaves the caller's error alone.
  Error untouched(QStringLiteral("d"), 5);
  EXPECT_TRUE(quill::CreateDirectory(path("a/b/c"), &untouched));
  EXPECT_TRUE(QFileInfo(path("a/b/c")).isDir());
  EXPECT_EQ(untouched.code, 5);
  Error error;
  // A plain file stands where a parent folder is needed, so the path cannot be made and the error
  // must be set.
  EXPECT_FALSE(quill::CreateDirectory(path("file/below"), &error));
  EXPECT_FALSE(error.ok());
}

TEST_F(FileHelpersTest, Listings) {
  ASSERT_TRUE(QDir().mkpath(path("empty")));
  write("top/a.txt");
  write("top/.hidden");
  write("top/sub/b.txt");
  write("top/.hiddendir/c.txt");
  // An empty folder gives an empty list; a missing path or a plain file gives no value. Callers
  // can tell "nothing inside" from "could not list".
  EXPECT_EQ(quill::DirectoryList(path("empty")), QStringList());
  EXPECT_EQ(quill::DirectoryList(path("missing")), std::nullopt);
  EXPECT_EQ(quill::DirectoryList(path("top/a.txt")), std::nullopt);
  QStringList names = quill::DirectoryList(path("top")).value();
  // The order of a listing is not promised, so each one is sorted before comparing.
  names.sort();
  EXPECT_EQ(names, QStringList({"a.txt", "sub"}));
  QStringList full = quill::DirectoryList(path("top"), true).value();
  full.sort();
  EXPECT_EQ(full, QStringList({path("top/a.txt"), path("top/sub")}));

  // The recursive form treats odd input differently: a missing path gives an empty list, and a
  // file gives a list with just itself.
  EXPECT_EQ(quill::DirectoryListRecursive(path("missing")), QStringList());
  EXPECT_EQ(quill::DirectoryListRecursive(path("top/a.txt")), QStringList({path("top/a.txt")}));
  QStringList all = quill::DirectoryListRecursive(path("top")).value();
  all.sort();
  // Only files are returned, not the folders holding them. Hidden files are skipped, and so is
  // everything under a hidden folder.
  EXPECT_EQ(all, QStringList({path("top/a.txt"), path("top/sub/b.txt")}));

  // Unlike DirectoryList, this listing includes hidden entries, which makes it the one to use for
  // checking that a folder is really empty.
  QStringList every = FileSystemHelper::List(path("top")).value();
  every.sort();
  EXPECT_EQ(every, QStringList({".hidden", ".hiddendir", "a.txt", "sub"}));
  EXPECT_EQ(FileSystemHelper::List(path("missing")), std::nullopt);
}

TEST_F(FileHelpersTest, RecursiveListingDoesNotEnterLinksToFolders) {
  QTemporaryDir outside;
  // Opening for writing creates the file, and the temporary object closes it at the end of the
  // statement.
  QFile(outside.path() + "/secret").open(QIODevice::WriteOnly);
  write("tree/file");
  ASSERT_EQ(::symlink(outside.path().toLocal8Bit().constData(), path("tree/out").toLocal8Bit().constData()), 0);
  // A link back to its own parent would send a walk that follows links round in circles.
  ASSERT_EQ(::symlink(path("tree").toLocal8Bit().constData(), path("tree/loop").toLocal8Bit().constData()), 0);
  // The links are neither entered nor listed themselves.
  EXPECT_EQ(quill::DirectoryListRecursive(path("tree")), QStringList({path("tree/file")}));
}

TEST_F(FileHelpersTest, GetGoodPathNumbersTakenNames) {
  // The number goes before the last extension, so archive.tar.gz becomes archive.tar_1.gz. A
  // leading dot does not start an extension: .profile becomes .profile_1. Counting starts at 1 and
  // takes the first free number.
  const struct {
    QString name;
    QStringList taken;
    QString expected;
  } cases[] = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf"}, "report_1.pdf"},
      {"report.pdf", {"report.pdf", "report_1.pdf", "report_2.pdf"}, "report_3.pdf"},
      {"README", {"README", "README_1"}, "README_2"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar_1.gz"},
      // The number follows the first base, never the previous candidate.
      {"a_1.txt", {"a_1.txt", "a_1_1.txt"}, "a_1_2.txt"},
      {".profile", {".profile"}, ".profile_1"},
  };
  for (const auto& c : cases) {
    // A new folder for each row, so names taken in one do not count in the next.
    QTemporaryDir folder;
    for (const QString& t : c.taken) QFile(folder.path() + "/" + t).open(QIODevice::WriteOnly);
    EXPECT_EQ(GetGoodPath(c.name, folder.path()), folder.path() + "/" + c.expected) << c.name.toStdString();
  }
}

TEST_F(FileHelpersTest, GetGoodPathKeepsHostileNamesInsideTheFolder) {
  // In std::filesystem an absolute right-hand side replaces the base altogether: the reason the
  // name is never joined as given.
  EXPECT_EQ(std::filesystem::path("/base") / "/etc/passwd", std::filesystem::path("/etc/passwd"));

  const QString folder = dir.path();
  // Both slashes separate, trailing ones are ignored and only the last part is kept: "a\b//" gives
  // "b". A name made only of dots has each replaced, so ".." becomes "__", and an empty result
  // becomes "_". Control characters turn into "_" one by one. The NUL row is joined from pieces
  // because a C string would end there.
  const struct {
    QString name;
    QString expected;  // the file name inside the folder
  } cases[] = {
      {"/etc/passwd", "passwd"},
      {"../../evil.sh", "evil.sh"},
      {"..\\..\\windows\\evil.exe", "evil.exe"},
      {"C:\\Users\\me\\doc.txt", "doc.txt"},
      {"..", "__"},
      {".", "_"},
      {"", "_"},
      {"dir/", "dir"},
      {"a\\b//", "b"},
      {"///", "_"},
      {"mixed/dir\\x.pdf", "x.pdf"},
      {QString("a") + QChar(0) + "b.txt", "a_b.txt"},
      {"line\nbreak\r.txt", "line_break_.txt"},
      {"tab\there\x1b.txt", "tab_here_.txt"},
  };
  for (const auto& c : cases) {
    const QString result = GetGoodPath(c.name, folder);
    EXPECT_EQ(result, folder + "/" + c.expected) << c.name.toStdString();
    // A second check that does not depend on the expected names: whatever the result, it must lie
    // under the folder.
    EXPECT_TRUE(PathLiesUnder(result, folder)) << c.name.toStdString();
  }
  // Without a folder the result is empty, not a bare name that would land in the current
  // directory.
  EXPECT_EQ(GetGoodPath("a.txt", QString()), QString());
}

TEST_F(FileHelpersTest, GetGoodPathTreatsADanglingLinkAsTakenAndKeepsTheNumberOnLongNames) {
  // An ordinary existence test follows the link and reports nothing there. Using the name would
  // then write through the link to its target, so the link itself must count as taken.
  ASSERT_EQ(::symlink("/nonexistent/target", path("link.txt").toLocal8Bit().constData()), 0);
  EXPECT_EQ(GetGoodPath("link.txt", dir.path()), path("link_1.txt"));

  // With its extension this name is 304 bytes, over the usual limit of 255 for one file name. The
  // base must be shortened, not the extension.
  const QString longName = QString(300, QChar('n')) + ".pdf";
  const QString first = GetGoodPath(longName, dir.path());
  ASSERT_FALSE(first.isEmpty());
  EXPECT_LE(QFileInfo(first).fileName().toUtf8().size(), 255);
  EXPECT_TRUE(first.endsWith(".pdf"));
  // Takes the shortened name, so the next call has to add a number.
  QFile(first).open(QIODevice::WriteOnly);
  const QString second = GetGoodPath(longName, dir.path());
  EXPECT_NE(second, first);
  // The ending "_1.pdf" needs 6 bytes and leaves at most 249 for the base. Adding the number
  // before shortening would cut it off and give the taken name again.
  EXPECT_TRUE(second.endsWith("_1.pdf")) << second.toStdString();
  EXPECT_LE(QFileInfo(second).fileName().toUtf8().size(), 255);
}

TEST(FileSystemHelperTest, SizeTexts) {
  // The unit changes at 1023, not 1024: 1022 stays in bytes, while 1023 / 1024 = 0.999 prints as
  // 1.0 KB. The same happens at 1023 MB, shown as 1.0 GB. Zero has a text of its own without a
  // decimal.
  const std::pair<double, const char*> oneDecimal[] = {
      {0, "0 bytes"},          {512, "512.0 bytes"},       {1022, "1022.0 bytes"},
      {1023, "1.0 KB"},        {1048576, "1.0 MB"},        {1023.0 * 1024 * 1024, "1.0 GB"},
      {1099511627776.0, "1.0 TB"}, {1125899906842624.0, "1.0 PB"}, {2251799813685248.0, "2.0 PB"},
  };
  for (auto [size, text] : oneDecimal) EXPECT_EQ(FileSystemHelper::stringFromFileSize(size), text) << size;
  // Here the unit changes only above 1024, so 1024 stays in bytes and 1025 gives 1.0010 KB. The
  // largest 64-bit value, just under 2^64, divided by 2^60 rounds to 16.0000 EB.
  const std::pair<std::uint64_t, const char*> fourDecimals[] = {
      {0, "0 Bytes"},          {1024, "1024 Bytes"},          {1025, "1.0010 KB"},
      {1048576, "1024.0000 KB"}, {1048577, "1.0000 MB"},     {(1ull << 60) + 1, "1.0000 EB"},
      {~0ull, "16.0000 EB"},
  };
  for (auto [size, text] : fourDecimals) EXPECT_EQ(FileSystemHelper::Bytes(size), text) << size;
}

TEST_F(FileHelpersTest, FolderSizesCountWhatIsInsideAndNotWhatLinksPointAt) {
  QTemporaryDir outside;
  {
    QFile big(outside.path() + "/big");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Far larger than everything in the measured folder, so following either link would push a
    // total past the limits below.
    big.write(QByteArray(100000, 'b'));
  }
  write("m/a", QByteArray(1000, 'a'));
  write("m/.hidden", QByteArray(24, 'h'));
  write("m/sub/b", QByteArray(3000, 'b'));
  ASSERT_EQ(::symlink(outside.path().toLocal8Bit().constData(), path("m/out").toLocal8Bit().constData()), 0);
  ASSERT_EQ(::symlink((outside.path() + "/big").toLocal8Bit().constData(), path("m/bigLink").toLocal8Bit().constData()), 0);

  // 1000 + 24 + 3000: the hidden file counts, while folders and links add nothing.
  EXPECT_EQ(FileSystemHelper::fastFolderSizeAtPath(path("m")), 4024u);
  EXPECT_EQ(FileSystemHelper::fastFolderSizeAtPath(path("missing")), 0u);
  // Folder entries and links add their own sizes, never their targets'.
  const std::uint64_t walked = FileSystemHelper::folderSize(path("m"));
  // Only bounds are checked, because the size of a folder entry depends on the file system.
  EXPECT_GE(walked, 4024u);
  EXPECT_LT(walked, 100000u);
  EXPECT_EQ(FileSystemHelper::stringSizeFromPath(path("m")), FileSystemHelper::stringFromFileSize(double(walked)));
  const std::uint64_t du = FileSystemHelper::TaskFolderSize(path("m"));
  // For a folder the result comes in whole units of 1024 bytes and depends on how the disk stores
  // the files. For a single file, as checked below, it is the exact length.
  EXPECT_EQ(du % 1024, 0u);
  EXPECT_GT(du, 0u);
  EXPECT_LT(du, 100000u);
  EXPECT_EQ(FileSystemHelper::TaskFolderSize(path("m/a")), 1000u);
  EXPECT_EQ(FileSystemHelper::TaskFolderSize(path("missing")), 0u);

  const auto attributes = FileSystemHelper::attributesForPath(path("m/out"));
  ASSERT_TRUE(attributes);
  // The attributes describe the link itself and not the folder it points to.
  EXPECT_EQ(attributes->value(FileSystemHelper::kFileType), "symlink");
  EXPECT_EQ(FileSystemHelper::attributesForPath(path("m/a"))->value(FileSystemHelper::kFileSize), 1000);
  EXPECT_EQ(FileSystemHelper::attributesForPath(path("missing")), std::nullopt);
}

TEST(FileSystemHelperTest, VolumeNamesMatchOnlyTheExactMountPoint) {
  // The root is a mount point on every Linux system, so this holds on any machine.
  EXPECT_TRUE(FileSystemHelper::VolumeNameForPath("/").has_value());
  EXPECT_FALSE(FileSystemHelper::VolumeNameForPath("/").value().isEmpty());
  EXPECT_EQ(FileSystemHelper::VolumeNameForPath("/no/such/mount/point"), std::nullopt);
  // "//" leads to the same folder as "/", but the path is compared as text, so it matches no mount
  // point.
  EXPECT_EQ(FileSystemHelper::VolumeNameForPath("//"), std::nullopt);
}

TEST_F(FileHelpersTest, ClearingEmptiesTheFolderButNeverReachesThroughALink) {
  // Both ways of clearing must obey the same rules, so the whole scenario runs once for each.
  for (const bool list : {false, true}) {
    QTemporaryDir outside;
    // The pass before emptied this folder, so its contents are built again each time.
    write("c/a.txt");
    write("c/.hidden");
    write("c/sub/deeper/b.txt");
    QFile(outside.path() + "/keep").open(QIODevice::WriteOnly);
    // One link sits deep inside and points to a folder, the next sits at the top and points to a
    // file. Clearing must remove the links and leave their targets.
    ASSERT_EQ(::symlink(outside.path().toLocal8Bit().constData(), path("c/sub/out").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink((outside.path() + "/keep").toLocal8Bit().constData(), path("c/keepLink").toLocal8Bit().constData()), 0);
    const bool cleared = list ? FileSystemHelper::CleanContentOfDirectoryList(path("c"))
                              : FileSystemHelper::CleanContentOfDirectory(path("c"));
    EXPECT_TRUE(cleared);
    EXPECT_TRUE(QFileInfo(path("c")).isDir());
    // List shows hidden entries, so this also proves that .hidden is gone. The folder itself must
    // remain.
    EXPECT_EQ(FileSystemHelper::List(path("c")), QStringList());
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep")) << "list form " << list;
  }
}

TEST_F(FileHelpersTest, AFolderThatCannotBeListedIsNotCleared) {
  write("plainfile");
  // A missing folder, a plain file and a null path must all report failure, so that success always
  // means an emptied folder.
  for (const QString& target : {path("missing"), path("plainfile"), QString()}) {
    EXPECT_FALSE(FileSystemHelper::CleanContentOfDirectory(target)) << target.toStdString();
    EXPECT_FALSE(FileSystemHelper::CleanContentOfDirectoryList(target)) << target.toStdString();
  }
  // A plain file given in place of a folder must not be deleted.
  EXPECT_TRUE(QFileInfo::exists(path("plainfile")));
}

TEST_F(FileHelpersTest, ASubfolderThatCannotBeListedMakesTheClearingFail) {
  write("locked/inner/file");
  // With no permission bits an ordinary user can neither list nor enter the folder, though its
  // parent can still be read.
  ASSERT_EQ(::chmod(path("locked/inner").toLocal8Bit().constData(), 0), 0);
  // Must be asked before clearing, while the folder still exists with mode 0. Root passes this
  // check, and then the test proves nothing.
  const bool listable = ::access(path("locked/inner").toLocal8Bit().constData(), R_OK | X_OK) == 0;
  // The result is kept and not checked at once, so that the permissions come back before a skip or
  // a failure can end the test. The temporary folder could not be removed otherwise.
  const bool cleared = FileSystemHelper::CleanContentOfDirectory(path("locked"));
  ::chmod(path("locked/inner").toLocal8Bit().constData(), 0700);
  if (listable) GTEST_SKIP() << "permissions do not bind this user (root)";
  EXPECT_FALSE(cleared);
}

}  // namespace
}  // namespace skylark
