#include "platform/foundation/RegularFile.h"

#include <QFile>
#include <QObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace skylark {

namespace {

QString megabytes(qint64 cap) {
  return cap >= 1024 * 1024 ? QObject::tr("%1 MB").arg(cap / (1024 * 1024)) : QObject::tr("%1 bytes").arg(cap);
}

// Opened without blocking and checked on the descriptor: -1 with the reason, or the open file
// (blocking again) and its size.
int openRegular(const QString& path, qint64 cap, qint64* size, QString* error) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = QObject::tr("cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = QObject::tr("is not a regular file");
  } else if (st.st_size > cap) {
    *error = QObject::tr("is larger than %1").arg(megabytes(cap));
  } else {
    // A regular file never blocks; the non-blocking flag only guarded the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *size = qint64(st.st_size);
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

qint64 regularFileSize(const QString& path, qint64 cap, QString* error) {
  QString why;
  qint64 size = -1;
  const int fd = openRegular(path, cap, &size, &why);
  if (fd >= 0) ::close(fd);
  if (error) *error = why;
  return fd >= 0 ? size : -1;
}

RegularFileRead readRegularFile(const QString& path, qint64 cap) {
  RegularFileRead r;
  qint64 size = 0;
  const int fd = openRegular(path, cap, &size, &r.error);
  if (fd < 0) return r;
  // One byte more than its size: a file that grew since is seen, and read up to the cap.
  r.data.resize(qsizetype(size) + 1);
  qint64 got = 0;
  while (got <= cap) {
    if (got == r.data.size()) r.data.resize(qsizetype(std::min<qint64>(cap + 1, std::max<qint64>(4096, got * 2))));
    const ssize_t n = ::read(fd, r.data.data() + got, size_t(r.data.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = QObject::tr("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
      break;
    }
    if (n == 0) break;
    got += n;
  }
  r.data.truncate(qsizetype(got));
  if (r.error.isEmpty() && got > cap) r.error = QObject::tr("is larger than %1").arg(megabytes(cap));
  if (!r.error.isEmpty()) r.data.clear();
  ::close(fd);
  return r;
}

}  // namespace skylark
