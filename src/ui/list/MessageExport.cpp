// Writing messages out as .eml files.
#include "ui/list/MessageExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/LightModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/SafePath.h"

namespace skylark {

namespace {

const QString kNoSubject = QStringLiteral("This message has no subject.");
const QString kExtension = QStringLiteral(".eml");

Error failure(const QString& text) { return Error(kSkylarkErrorDomain, 1, text); }

// Writes every byte to the descriptor; false on the first failure.
bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
    if (n < 0 && errno == EINTR) continue;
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
    if (c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QLatin1Char('\\')) c = QLatin1Char('_');
  }
  qsizetype start = 0;
  while (start < base.size() && (base[start] == QLatin1Char('.') || base[start].isSpace())) ++start;
  base = base.mid(start).trimmed();
  if (base.isEmpty()) base = kNoSubject;
  const int baseBytes = kMaxNameBytes - int(kExtension.size());
  QString safe = SafePathComponent(base, baseBytes);
  return safe + kExtension;
}

std::optional<QString> MessageExport::writeNew(const QString& folder, const QString& name, const QByteArray& bytes,
                                               Error* error) {
  const QString safe = SafePathComponent(name, 255);
  const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? safe.left(dot) : safe;
  const QString ext = dot > 0 ? safe.mid(dot) : QString();
  for (int n = 0; n < 100000; ++n) {
    const QString candidate = n == 0 ? safe : QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(ext);
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(candidate));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      if (error) *error = failure(QStringLiteral("%1: %2").arg(candidate, QString::fromLocal8Bit(std::strerror(errno))));
      return std::nullopt;
    }
    const bool ok = writeAll(fd, bytes);
    const int savedErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!ok || !closed) {
      ::unlink(path.constData());
      if (error) *error = failure(QStringLiteral("%1: %2").arg(candidate, QString::fromLocal8Bit(std::strerror(savedErrno))));
      return std::nullopt;
    }
    return candidate;
  }
  if (error) *error = failure(QStringLiteral("%1: no free name").arg(safe));
  return std::nullopt;
}

MessageExport::Result MessageExport::Job::result() const {
  std::lock_guard lock(mutex_);
  return result_;
}

bool MessageExport::Job::waitRunningEvents(std::chrono::milliseconds bound,
                                            const std::function<void(qint64 done, qint64 total)>& eachSlice) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // Short slices: the window keeps drawing and answering while the files are written.
  while (!finished() && std::chrono::steady_clock::now() < deadline) {
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
    if (eachSlice) eachSlice(done(), total());
  }
  if (eachSlice) eachSlice(done(), total());
  return finished();
}

std::shared_ptr<MessageExport::Job> MessageExport::start(QList<LightModelPtr> messages, QString folder, RawSource source) {
  auto job = std::make_shared<Job>();
  job->total_ = messages.size();
  ConcurrentQueue::global(QueuePriority::Default)
      ->async([job, messages = std::move(messages), folder = std::move(folder), source = std::move(source)] {
        for (const LightModelPtr& message : messages) {
          const QString name = fileName(message ? message->subjectString() : QString());
          const std::optional<QByteArray> raw = source && message ? source(message) : std::nullopt;
          Error error;
          std::optional<QString> written;
          if (raw && !raw->isEmpty()) written = writeNew(folder, name, *raw, &error);
          else error = failure(QStringLiteral("%1: the message's data could not be had").arg(name));
          {
            std::lock_guard lock(job->mutex_);
            if (written) job->result_.written.append(*written);
            else job->result_.failures.append(error.description);
          }
          job->done_.fetch_add(1);
        }
        job->finished_.store(true);
      });
  return job;
}

}  // namespace skylark
