// The write-beside-and-rename of the files the store keeps beside its rows.
#include "platform/foundation/ReplaceFile.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

}  // namespace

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
