// Writing messages out as .eml files.
#include "ui/list/MessageExport.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/LightModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SafePath.h"

namespace skylark {

namespace {

const QString kNoSubject = QStringLiteral("This message has no subject.");
const QString kExtension = QStringLiteral(".eml");

Error failure(const QString& text) { return Error(kSkylarkErrorDomain, 1, text); }

// Writes every byte to the descriptor; false on the first failure.
bool writeAll(int fd, const QByteArray& bytes) {
  // write may take fewer bytes than asked, so `at` moves on by what was really taken and the loop
  // sends the rest.
  qsizetype at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure too, otherwise the loop could spin without
    // progress.
    if (n <= 0) return false;
    at += n;
  }
  return true;
}

}  // namespace

QString MessageExport::fileName(const QString& subject) {
  QString base = subject;
  // Control characters and separators go; leading dots (hidden files) and blanks too.
  for (QChar& c : base) {
    // Each such character becomes an underscore, so "a/b" gives "a_b". A leading tab is already an
    // underscore when blanks are stripped below, and stays.
    if (c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QLatin1Char('\\')) c = QLatin1Char('_');
  }
  qsizetype start = 0;
  while (start < base.size() && (base[start] == QLatin1Char('.') || base[start].isSpace())) ++start;
  base = base.mid(start).trimmed();
  if (base.isEmpty()) base = kNoSubject;
  // The limit leaves room for the extension: 200 - 4 = 196 bytes for the subject part.
  const int baseBytes = kMaxNameBytes - int(kExtension.size());
  QString safe = SafePathComponent(base, baseBytes);
  return safe + kExtension;
}

namespace {

// "stem_n.ext" for the n-th repeat of a name; the name itself for n = 0.
QString numbered(const QString& safe, int n) {
  if (n == 0) return safe;
  // Only a dot after the first character starts an extension: "Hi.eml" with n = 2 gives
  // "Hi_2.eml", while ".eml" with n = 1 gives ".eml_1".
  const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? safe.left(dot) : safe;
  const QString ext = dot > 0 ? safe.mid(dot) : QString();
  return QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(ext);
}

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Puts the complete file at `to` unless something is there already (EEXIST then).
int placeWithoutReplacing(const QByteArray& from, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS mean the flag or the call is not supported here; every other error, EEXIST
  // included, goes to the caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the exclusive rename: a hard link is just as exclusive.
  if (::link(from.constData(), to.constData()) != 0) return errno;
  ::unlink(from.constData());
  return 0;
}

}  // namespace

QStringList MessageExport::plannedNames(const QList<LightModelPtr>& messages) {
  QStringList names;
  // For each file name, the next number to try.
  QHash<QString, int> seen;
  for (const LightModelPtr& message : messages) {
    const QString safe = SafePathComponent(fileName(message ? message->subjectString() : QString()), 255);
    QString name;
    // `n` refers to the entry in `seen`, so numbers passed over are not tried again. The search of
    // `names` catches a subject that looks numbered already: "A", "A_1", "A" give A.eml, A_1.eml,
    // A_2.eml.
    for (int& n = seen[safe];; ++n) {
      name = numbered(safe, n);
      if (!names.contains(name)) break;
    }
    ++seen[safe];
    names.append(name);
  }
  return names;
}

std::optional<QString> MessageExport::writeNew(const QString& folder, const QString& name, const QByteArray& bytes,
                                               Error* error) {
  const QString safe = SafePathComponent(name, 255);
  // The bytes go to a hidden file of the folder first: a failure half way leaves no message file.
  QByteArray part = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".skylark-export-XXXXXX")));
  // mkostemp replaces the X's inside `part`, which from here on is the real path. Being in the
  // target folder, the file can be renamed into place without crossing file systems.
  const int fd = ::mkostemp(part.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = failure(QStringLiteral("%1: %2").arg(safe, systemError(errno)));
    return std::nullopt;
  }
  // mkostemp makes it 0600; a message file gets the usual mode.
  const bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  // Kept before close, which may overwrite errno.
  const int savedErrno = errno;
  // close can report a late write error, so its failure also counts against the file.
  const bool closed = ::close(fd) == 0;
  if (!ok || !closed) {
    ::unlink(part.constData());
    if (error) *error = failure(QStringLiteral("%1: %2").arg(safe, systemError(ok ? errno : savedErrno)));
    return std::nullopt;
  }
  // The name is claimed by the placing itself, with no separate check beforehand. Only EEXIST
  // moves on to the next number; any other error ends the attempt.
  for (int n = 0; n < 100000; ++n) {
    const QString candidate = numbered(safe, n);
    const int placed = placeWithoutReplacing(part, QFile::encodeName(QDir(folder).filePath(candidate)));
    if (placed == EEXIST) continue;
    if (placed != 0) {
      ::unlink(part.constData());
      if (error) *error = failure(QStringLiteral("%1: %2").arg(candidate, systemError(placed)));
      return std::nullopt;
    }
    return candidate;
  }
  ::unlink(part.constData());
  if (error) *error = failure(QStringLiteral("%1: no free name").arg(safe));
  return std::nullopt;
}

// Answers a copy taken under the lock, since the worker may be appending meanwhile.
MessageExport::Result MessageExport::Job::result() const {
  std::lock_guard lock(mutex_);
  return result_;
}

std::shared_ptr<MessageExport::Job> MessageExport::start(QList<LightModelPtr> messages, QStringList names, QString folder,
                                                         RawSource source, Heard heard, bool createFolder) {
  auto job = std::make_shared<Job>();
  // Set before the work is queued, because total() reads it without a lock.
  job->total_ = messages.size();
  // The block holds the job, so it outlives the caller's pointer. `heard` sees the job as it is
  // when the main queue gets there, which may be further on than when it was posted.
  auto tell = [job, heard] {
    if (heard) MainQueue::shared()->async([job, heard] { heard(*job); });
  };
  ConcurrentQueue::global(QueuePriority::Default)
      ->async([job, tell, messages = std::move(messages), names = std::move(names), folder = std::move(folder),
               source = std::move(source), createFolder] {
        QString folderError;
        // mkdir makes the last level only and also fails when the path exists; the reason then
        // goes into each message's failure line.
        if (createFolder && ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) folderError = systemError(errno);
        for (qsizetype i = 0; i < messages.size(); ++i) {
          const LightModelPtr& message = messages[i];
          const QString name = i < names.size() ? names[i] : fileName(message ? message->subjectString() : QString());
          Error error;
          std::optional<QString> written;
          if (!folderError.isEmpty()) {
            error = failure(QStringLiteral("%1: %2").arg(name, folderError));
          } else {
            const std::optional<QByteArray> raw = source && message ? source(message) : std::nullopt;
            // Empty data counts as a failure, so no empty file is written.
            if (raw && !raw->isEmpty()) written = writeNew(folder, name, *raw, &error);
            else error = failure(QStringLiteral("%1: the message's data could not be had").arg(name));
          }
          {
            std::lock_guard lock(job->mutex_);
            if (written) job->result_.written.append(*written);
            else job->result_.failures.append(error.description);
          }
          // Counted after the result is stored: whoever reads done() first finds at least that
          // many entries in result().
          job->done_.fetch_add(1);
          // The last message is left to the call after the loop: three messages give three calls,
          // an empty list gives one.
          if (i + 1 < messages.size()) tell();
        }
        // Set before the last call, so that `heard` finds finished() true there.
        job->finished_.store(true);
        tell();
      });
  return job;
}

}  // namespace skylark
