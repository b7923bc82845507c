// Private folders and exclusive files.
#include "model/PrivateFolder.h"

#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/ConcurrentQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skylark {

QString CreatePrivateFolder(const QString& parent) {
  if (parent.isEmpty() || !QDir().mkpath(parent)) return {};
  // mkdtemp makes the folder with mode 0700 and fails rather than reuse a name; it fills in the
  // last six characters alone.
  QByteArray pattern = QFile::encodeName(QDir(parent).absolutePath() + QStringLiteral("/skylark-XXXXXX"));
  // mkdtemp writes the chosen name into the buffer itself, so the pattern holds the real path
  // afterwards.
  if (!::mkdtemp(pattern.data())) return {};
  return QFile::decodeName(pattern);
}

bool RemovePrivateFolder(const QString& folder) {
  const QFileInfo info(folder);
  // isDir follows links, so a link has to be ruled out separately. The prefix test keeps a wrong
  // path from having its contents deleted.
  if (folder.isEmpty() || info.isSymLink() || !info.isDir() || !info.fileName().startsWith(QLatin1String("skylark-")))
    return false;
  // Links inside are removed themselves, never followed.
  return QDir(folder).removeRecursively();
}

void RemovePrivateFolderSoon(const QString& folder) {
  if (folder.isEmpty()) return;
  // The lambda holds its own copy of the path, since the caller's string may be gone when the task
  // runs.
  ConcurrentQueue::global(QueuePriority::Background)->async([folder] {
    if (!RemovePrivateFolder(folder)) qWarning("the private folder %s stays", qPrintable(folder));
  });
}

void RemovePartsFolderOf(const std::shared_ptr<LightModel>& message) {
  const DetailPtr detail = message ? message->_realExt() : nullptr;
  if (detail && detail->isEml.load()) RemovePrivateFolderSoon(detail->partsFolder.get());
}

bool WriteNewFile(const QString& path, const QByteArray& data) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  qsizetype done = 0;
  bool ok = true;
  // A write may take only part of the data, so the loop continues from done. An interrupted call
  // is repeated; a result of 0 counts as failure, or the loop could spin forever.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += n;
  }
  // close can still report a write error. The unlink below only ever meets a file made by the open
  // above, because a path already in use has returned false before.
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(name.constData());
  return ok;
}

}  // namespace skylark
