// The write-beside-and-rename of the files the store keeps beside its rows.
#include "platform/foundation/ReplaceFile.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skylark {

namespace {

bool writeAll(int fd, const QByteArray& data) {
  const char* p = data.constData();
  qint64 left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

bool isFolder(const QByteArray& path) {
  struct stat st {};
  return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool makeFolderFor(const QString& path) {
  if (path.isEmpty()) return false;
  const QByteArray native = QFile::encodeName(path);
  static std::mutex oneAtATime;
  int made = -1, error = 0;
  {
    const std::lock_guard<std::mutex> lock(oneAtATime);
    made = ::mkdir(native.constData(), 0777);
    error = made == 0 ? 0 : errno;
  }
  if (made == 0) return true;
  if (error == EEXIST) return isFolder(native);
  // A missing level above: rare (the account's folder is made once), so the plain way.
  return error == ENOENT && QDir().mkpath(path);
}

std::optional<qint64> replaceFileWith(const QString& path, const QByteArray& data) {
  if (path.isEmpty()) return std::nullopt;
  // A name of this process and call: two writers of one path (or two programs) never share one.
  static std::atomic<quint64> serial{0};
  const QByteArray target = QFile::encodeName(path);
  const QByteArray beside = target + ".tmp-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(++serial);
  int fd = -1;
  do {
    fd = ::open(beside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  const bool written = writeAll(fd, data);
  // Linux closes the descriptor even when close is interrupted.
  const bool closed = ::close(fd) == 0 || errno == EINTR;
  if (!written || !closed || ::rename(beside.constData(), target.constData()) != 0) {
    ::unlink(beside.constData());
    return std::nullopt;
  }
  return data.size();
}

}  // namespace skylark
