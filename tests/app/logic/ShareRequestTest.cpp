// Share requests as `skylark --share` makes them: a folder of their own per request, copies under
// free names, the text of standard input, folders and FIFOs refused at once with their reasons;
// and the program's side, which takes only a request folder of the share root.
#include "shared/extension_data/ShareRequest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "app/logic/LaunchArguments.h"

namespace skylark {
namespace {

// Missing parent folders are made first, so a test can name a file in a folder that doesn't exist
// yet. The path comes back so that a call can stand where the path is needed. The file closes as f
// goes, so the bytes are on disk for whoever opens the path next.
QString put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}

TEST(ShareRequest, EachRequestHasAFolderOfItsOwnWithCopiesAndText) {
  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("SharedData/Share"));
  // Two sources share one base name, so their copies collide in the request folder and the second
  // needs another name.
  const QString a = put(dir.filePath(QStringLiteral("one/a.txt")), "first");
  const QString b = put(dir.filePath(QStringLiteral("two/a.txt")), "second");
  const QString folder = dir.filePath(QStringLiteral("a folder"));
  QDir().mkpath(folder);
  put(folder + QStringLiteral("/inside.txt"), "x");
  const QString fifo = dir.filePath(QStringLiteral("pipe"));
  // Opening a FIFO to read normally blocks until a writer comes, and none does here. The request
  // has to look at the type before it opens the source, or the test would hang.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

  // Accepted and refused sources alternate, so both results must keep the order of the list: a and
  // b in files; folder, fifo and the missing path in problems.
  const ShareRequest first = ShareRequest::make(root, {a, folder, fifo, b, dir.filePath(QStringLiteral("gone"))}, "A line\n");
  ASSERT_FALSE(first.folder.isEmpty());
  EXPECT_EQ(QFileInfo(first.folder).path(), root);
  QStringList names;
  for (const QString& f : first.files) names << QFileInfo(f).fileName();
  EXPECT_EQ(names, (QStringList{"a.txt", "a_1.txt"}));
  ASSERT_EQ(first.problems.size(), 3);
  EXPECT_EQ(first.problems[0], folder + QStringLiteral(": Folders can't be attached."));
  EXPECT_EQ(first.problems[1], fifo + QStringLiteral(": not a regular file; it can't be attached."));
  EXPECT_TRUE(first.problems[2].contains(QStringLiteral("no such file")));
  // The text of standard input lies in a file called .text, which entryList leaves out unless
  // QDir::Hidden is given.
  EXPECT_EQ(QDir(first.folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{".text", "a.txt", "a_1.txt"}))
      << "nothing of the folder was copied";
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(first.folder).constData(), &info), 0);
  // The mask drops the file type bits from st_mode. What remains must be 0700: the copies are open
  // to their owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A second share never meets the first one's files.
  const ShareRequest second = ShareRequest::make(root, {b}, {});
  // In a folder of its own the name a.txt is free again, so b needs no suffix this time; and with
  // empty text no .text file is written.
  EXPECT_NE(second.folder, first.folder);
  EXPECT_EQ(QDir(second.folder).entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"});

  const ShareRequest::Read read = ShareRequest::read(first.folder, root);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.text, QStringLiteral("A line\n"));
  ASSERT_EQ(read.files.size(), 2);
  // Index 1 is a_1.txt. Its bytes must be those of b, which shows that the renamed copy has the
  // right source.
  QFile copy(read.files[1]);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), QByteArray("second"));
  // Only a request folder directly under the root is read.
  EXPECT_FALSE(ShareRequest::read(dir.filePath(QStringLiteral("one")), root).ok);
  EXPECT_FALSE(ShareRequest::read(root, root).ok);
  // From SharedData/Share/<request>, three steps up lead to the temporary folder. The string still
  // begins with the root, so comparing text prefixes alone would accept it.
  EXPECT_FALSE(ShareRequest::read(first.folder + QStringLiteral("/../../.."), root).ok);
}

TEST(ShareRequest, TheLaunchForwardsTheRequestFolderInPlaceOfTheFiles) {
  const QStringList arguments{QStringLiteral("--share"), QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("--show")};
  EXPECT_EQ(ShareRequest::named(arguments, QStringLiteral("/home/u")), (QStringList{"/home/u/a.pdf", "/home/u/b.pdf"}));
  // The option and its two files shrink to --shared and the folder, while --show, which belongs to
  // neither, stays behind them.
  const QStringList forwarded = ShareRequest::forwarded(arguments, QStringLiteral("/d/SharedData/Share/r1"));
  EXPECT_EQ(forwarded, (QStringList{"--shared", "/d/SharedData/Share/r1", "--show"}));
  const LaunchArguments parsed = LaunchArguments::parse(forwarded, QStringLiteral("/"));
  EXPECT_EQ(parsed.shared, QStringList{QStringLiteral("/d/SharedData/Share/r1")});
  EXPECT_TRUE(parsed.files.isEmpty());
  EXPECT_TRUE(parsed.attach.isEmpty());
  EXPECT_EQ(ShareRequest::freeName(QStringLiteral("/nonexistent"), QStringLiteral("x.tar.gz")), QStringLiteral("x.tar.gz"));
}

// Request folders left for more than a day go at start; newer ones and loose files stay.
TEST(ShareRequest, RequestsLeftForADayAreRemoved) {
  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("Share"));
  const ShareRequest old = ShareRequest::make(root, {}, "old");
  const ShareRequest fresh = ShareRequest::make(root, {}, "fresh");
  put(root + QStringLiteral("/loose.txt"), "x");
  const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
  // A minute beyond the limit keeps the old folder clear of the boundary, while the fresh one is a
  // whole day inside it. The times are set after make, since writing a file into a folder renews
  // its modification time.
  const timespec then{static_cast<time_t>(dayAgo.toSecsSinceEpoch() - 60), 0};
  const timespec times[2] = {then, then};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(old.folder).constData(), times, 0), 0);
  EXPECT_EQ(ShareRequest::removeStale(root, dayAgo), 1);
  EXPECT_FALSE(QFileInfo::exists(old.folder));
  EXPECT_TRUE(QFileInfo::exists(fresh.folder));
  EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/loose.txt")));
}

}  // namespace
}  // namespace skylark
