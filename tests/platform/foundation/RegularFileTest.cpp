// Reading a file someone else named: only a regular file under the cap is read, whole; a FIFO, a
// device, a folder, a dangling link or a missing file gives its reason at once, without blocking.
#include "platform/foundation/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace skylark {
namespace {

// Runs readRegularFile() and regularFileSize() over one table of paths, so both must accept the
// same files and give the same reason for refusing the rest. The special files are made first in a
// temporary directory; each row then checks the data and error of the read, and after that the
// size.
TEST(RegularFile, OnlyARegularFileUnderTheCapIsRead) {
  QTemporaryDir dir;
  // The QFile is destroyed on return, which flushes and closes it, so the bytes are in place
  // before a row is read.
  const auto make = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  const QString fifo = dir.filePath(QStringLiteral("pipe"));
  // Nobody opens this FIFO for writing, so a plain blocking open for reading would hang the test
  // rather than fail it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString dangling = dir.filePath(QStringLiteral("dangling"));
  ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nothing")), dangling));
  const QString target = make(QStringLiteral("target.txt"), "through a link");
  const QString link = dir.filePath(QStringLiteral("link"));
  ASSERT_TRUE(QFile::link(target, link));
  const struct Case {
    const char* what;
    QString path;
    // Inclusive: 10 bytes pass a cap of 10, 11 do not.
    qint64 cap;
    QByteArray data;  // what is read; empty with an error
    // The start of the expected message; empty means the read must succeed.
    const char* error;
  } cases[] = {
      {"a file", make(QStringLiteral("a.txt"), "hello"), 100, "hello", ""},
      {"an empty file", make(QStringLiteral("empty"), ""), 100, "", ""},
      {"exactly the cap", make(QStringLiteral("cap"), QByteArray(10, 'x')), 10, QByteArray(10, 'x'), ""},
      {"one byte over the cap", make(QStringLiteral("over"), QByteArray(11, 'x')), 10, "", "is larger than 10 bytes"},
      {"a link to a file", link, 100, "through a link", ""},
      {"a FIFO", fifo, 100, "", "is not a regular file"},
      {"a device", QStringLiteral("/dev/zero"), 100, "", "is not a regular file"},
      {"a folder", dir.path(), 100, "", "is not a regular file"},
      {"a dangling link", dangling, 100, "", "cannot be opened"},
      {"a missing file", dir.filePath(QStringLiteral("missing")), 100, "", "cannot be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RegularFileRead read = readRegularFile(c.path, c.cap);
    EXPECT_EQ(read.data, c.data);
    EXPECT_EQ(read.ok(), QByteArray(c.error).isEmpty()) << read.error.toStdString();
    if (!read.ok()) {
      EXPECT_TRUE(read.error.startsWith(QString::fromUtf8(c.error))) << read.error.toStdString();
    }
    QString why;
    const qint64 size = regularFileSize(c.path, c.cap, &why);
    EXPECT_EQ(why, read.error);
    // Failure is -1 because 0 is a valid answer, the size of the empty file.
    EXPECT_EQ(size, read.ok() ? qint64(c.data.size()) : -1);
  }
}

}  // namespace
}  // namespace skylark
