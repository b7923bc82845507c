// All-or-nothing file writes.
#include "send/DurableFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skylark::DurableFile {

namespace {

Error fileError(const QString& what, const QString& path) {
  return Error(QStringLiteral("com.skylark.file"), errno ? errno : EIO,
               QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

}  // namespace

Error syncFolder(const QString& folder, const Synced& synced) {
  const QByteArray name = QFile::encodeName(folder);
  const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fileError(QStringLiteral("Cannot open folder"), folder);
  const int r = ::fsync(fd);
  const Error e = r == 0 ? Error() : fileError(QStringLiteral("Cannot sync folder"), folder);
  ::close(fd);
  if (e.ok() && synced) synced(folder);
  return e;
}

Error makeFolder(const QString& folder, const Synced& synced) {
  // The folders to make, the outermost first.
  QStringList missing;
  for (QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); !QFileInfo::exists(f);) {
    missing.prepend(f);
    const QString parent = QFileInfo(f).absolutePath();
    if (parent == f) break;
    f = parent;
  }
  for (const QString& f : std::as_const(missing)) {
    if (::mkdir(QFile::encodeName(f).constData(), 0700) != 0 && errno != EEXIST)
      return fileError(QStringLiteral("Cannot make folder"), f);
    if (Error e = syncFolder(QFileInfo(f).absolutePath(), synced)) return e;
  }
  return {};
}

static QString temporaryFor(const QFileInfo& info) {
  return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
         QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
}

// The common end of both writes: the temporary's bytes synced through `fd` (closed here), the
// rename over the destination, then its folder synced. The temporary goes on any failure.
static Error syncAndRename(int fd, const QString& temp, const QString& path, const Synced& synced) {
  const QByteArray tempName = QFile::encodeName(temp);
  if (::fsync(fd) != 0) {
    const Error e = fileError(QStringLiteral("Cannot sync"), temp);
    ::close(fd);
    ::unlink(tempName.constData());
    return e;
  }
  ::close(fd);
  if (synced) synced(temp);
  if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
    const Error e = fileError(QStringLiteral("Cannot rename"), temp);
    ::unlink(tempName.constData());
    return e;
  }
  return syncFolder(QFileInfo(path).absolutePath(), synced);
}

Error writeWith(const QString& path, const std::function<Error(const QString& temporary)>& fill, const Synced& synced) {
  const QString temp = temporaryFor(QFileInfo(path));
  const QByteArray tempName = QFile::encodeName(temp);
  if (Error e = fill(temp)) {
    ::unlink(tempName.constData());
    return e;
  }
  const int fd = ::open(tempName.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fileError(QStringLiteral("Cannot open"), temp);
  return syncAndRename(fd, temp, path, synced);
}

Error write(const QString& path, const QByteArray& bytes, const Synced& synced) {
  const QString temp = temporaryFor(QFileInfo(path));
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
  return syncAndRename(fd, temp, path, synced);
}

}  // namespace skylark::DurableFile
