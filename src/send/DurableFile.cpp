// All-or-nothing file writes.
#include "send/DurableFile.h"

#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace skylark::DurableFile {

namespace {

Error fileError(const QString& what, const QString& path) {
  return Error(QStringLiteral("com.skylark.file"), errno ? errno : EIO,
               QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

}  // namespace

Error syncFolder(const QString& folder) {
  const QByteArray name = QFile::encodeName(folder);
  const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fileError(QStringLiteral("Cannot open folder"), folder);
  const int r = ::fsync(fd);
  const Error e = r == 0 ? Error() : fileError(QStringLiteral("Cannot sync folder"), folder);
  ::close(fd);
  return e;
}

Error write(const QString& path, const QByteArray& bytes) {
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  const QString temp = folder + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                       QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
  const QByteArray tempName = QFile::encodeName(temp);
  const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fileError(QStringLiteral("Cannot create"), temp);
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const Error e = fileError(QStringLiteral("Cannot write"), temp);
      ::close(fd);
      ::unlink(tempName.constData());
      return e;
    }
    p += n;
    left -= n;
  }
  if (::fsync(fd) != 0) {
    const Error e = fileError(QStringLiteral("Cannot sync"), temp);
    ::close(fd);
    ::unlink(tempName.constData());
    return e;
  }
  ::close(fd);
  if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
    const Error e = fileError(QStringLiteral("Cannot rename"), temp);
    ::unlink(tempName.constData());
    return e;
  }
  return syncFolder(folder);
}

}  // namespace skylark::DurableFile
