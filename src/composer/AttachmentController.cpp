// The composer's files: copies, archives and inline images on the file queue.
#include "composer/AttachmentController.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/logic/ApplicationServices.h"
#include "core/Localized.h"
#include "core/QuillFile.h"
#include "model/AttachmentModel.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SafePath.h"
#include "send/DurableFile.h"

namespace skylark {

namespace {

// The domain of the errors made here; the number given to fileError() tells the failing step.
const QString kComposerDomain = QStringLiteral("Composer");

Error fileError(int code, const QString& text) { return Error(kComposerDomain, code, text); }

// Progress is told at most this often (bytes), so a large copy does not flood the main thread.
constexpr qint64 kProgressStep = 4 * 1024 * 1024;

}  // namespace

AttachmentController::AttachmentController(std::shared_ptr<DispatchQueue> files, QString folder)
    : files_(std::move(files)), folder_(std::move(folder)) {}

AttachmentController::~AttachmentController() = default;

// Only records with internalx 0 are listed; the inline images, which the addInternal methods mark
// with 1, are left out.
QList<AttachmentPtr> AttachmentController::arrangedObjects() const {
  QList<AttachmentPtr> out;
  for (const AttachmentPtr& r : content_)
    if (r && r->internalx() == 0) out << r;
  return out;
}

// Unlike arrangedObjects(), this takes the inline images too, so measure() counts them.
QStringList AttachmentController::paths() const {
  QStringList out;
  for (const AttachmentPtr& r : content_)
    if (r && r->path() && !r->path()->isEmpty()) out << *r->path();
  return out;
}

// Takes the record as it is: nothing is copied into the composer's folder, and its path stays what
// the caller set.
void AttachmentController::addObject(const AttachmentPtr& record) {
  if (!record) return;
  content_ << record;
  emit changed(this);
}

// Removes the first record that is the same object or equal by model, then deletes its file on the
// file queue. The list changes at once; if the deletion fails, the record stays removed and only
// failed() tells of it.
void AttachmentController::removeObject(const AttachmentPtr& record) {
  if (!record) return;
  const auto at = std::find_if(content_.begin(), content_.end(),
                               [&](const AttachmentPtr& r) { return r == record || (r && record->isEqualToModel(*r)); });
  if (at == content_.end()) return;
  // Read before the erase, which makes the iterator invalid.
  const QString path = (*at)->path().value_or(QString());
  content_.erase(at);
  emit changed(this);
  if (path.isEmpty()) return;
  std::weak_ptr<AttachmentController> weak = weak_from_this();
  run([weak, path] {
    QFile file(path);
    // A file that is already gone counts as removed.
    if (!file.exists() || file.remove()) return;
    const QString why = file.errorString();
    MainQueue::shared()->async([weak, path, why] {
      if (const auto self = weak.lock())
        emit self->failed(self.get(), L("The file could not be removed"), QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), why));
    });
  });
}

// Shows a row for a file still being copied or zipped. The id ties later progress and the result
// to this row, since names can repeat.
quint64 AttachmentController::startPending(const QString& name, qint64 total) {
  Pending p;
  p.id = nextId_++;
  p.name = name;
  p.total = total;
  pending_ << p;
  emit changed(this);
  return p.id;
}

// The row goes and the record comes before changed() is emitted, so a listener never sees the file
// twice or not at all. On an error the record is null, and failed() follows once the row is gone.
void AttachmentController::finishPending(quint64 id, const AttachmentPtr& record, const Error& error, const QString& name) {
  pending_.removeIf([id](const Pending& p) { return p.id == id; });
  if (record) content_ << record;
  emit changed(this);
  if (!error.ok()) emit failed(this, L("%1 could not be attached").arg(name), error.description);
}

// Counts the job here and takes it off on the main queue, posted after whatever the job itself
// posted there, so jobs_ drops only behind the job's own result. The job runs even when the
// controller is gone by then; what it posts back has to check the weak pointer.
void AttachmentController::run(std::function<void()> job) {
  ++jobs_;
  std::weak_ptr<AttachmentController> weak = weak_from_this();
  files_->async([weak, job = std::move(job)] {
    job();
    MainQueue::shared()->async([weak] {
      if (const auto self = weak.lock()) --self->jobs_;
    });
  });
}

// Each source gets its row at once and its own job, so one failure does not stop the others.
// Folders are zipped, files copied; "trip" and "trip.d" would both ask for "trip.zip", and
// freePath() settles the final name.
void AttachmentController::addExternalAttachments(const QStringList& sources) {
  std::weak_ptr<AttachmentController> weak = weak_from_this();
  for (const QString& source : sources) {
    const QFileInfo info(source);
    if (!info.exists()) continue;  // a path that is gone is left out, the others still come
    const bool folder = info.isDir();
    // A folder goes as its archive: its name with the extension it had replaced by "zip".
    const QString wanted = folder ? (info.suffix().isEmpty() ? info.fileName() : info.completeBaseName()) + QStringLiteral(".zip")
                                  : info.fileName();
    // The size of a folder's archive is not known beforehand, so its total is 0.
    const quint64 id = startPending(wanted, folder ? 0 : info.size());
    // The folder and the reserved names are captured by value, so the job reads no member off the
    // main thread. The free name is looked for inside the job: on the serial queue the file before
    // it is already in place, so two sources of the same name do not choose the same target.
    run([weak, id, source, folder, wanted, into = folder_, reserved = reserved_] {
      Error error;
      QString target;
      if (into.isEmpty() || !QDir().mkpath(into)) error = fileError(20, L("The composer's folder could not be made"));
      else target = freePath(into, wanted, reserved);
      if (error.ok() && target.isEmpty()) error = fileError(21, L("No free name for %1").arg(wanted));
      if (error.ok() && folder) {
        error = ApplicationServices::Zip(source, target);
        // A failed archive may leave part of itself under the final name; copyFile() needs no such
        // step, as it removes its own temporary file.
        if (!error.ok()) QFile::remove(target);
      } else if (error.ok()) {
        qint64 told = 0;
        // told may be captured by reference because the callback runs only while copyFile() does.
        // Steps under 4 MiB are not reported: with reads of 1 MiB every fourth one is. The last
        // piece may go unreported, since finishPending() then takes the row away.
        error = copyFile(source, target, [weak, id, &told](qint64 done) {
          if (done - told < kProgressStep) return;
          told = done;
          MainQueue::shared()->async([weak, id, done] {
            const auto self = weak.lock();
            if (!self) return;
            // The row is looked up by id, as the list may have changed since the message was
            // posted.
            for (Pending& p : self->pending_)
              if (p.id == id) p.done = done;
            emit self->progressed(self.get());
          });
        });
      }
      AttachmentPtr record;
      if (error.ok()) {
        record = AttachmentModel::init();
        record->setInternalx(0);
        record->setPath(target);
        // The record shows the wanted name even when the file had to be stored under another one.
        record->setFileName(wanted);
      }
      MainQueue::shared()->async([weak, id, record, error, wanted] {
        if (const auto self = weak.lock()) self->finishPending(id, record, error, wanted);
      });
    });
  }
}

// Copies the files of existing records into this composer's folder and makes new records for them;
// the source records are left as they are. The stored name comes from the source's path, the shown
// name from the record: a file "report_1.pdf" shown as "report.pdf" keeps that shown name. A file
// that is missing fails in copyFile() and is reported through failed().
void AttachmentController::addExternalAttachmentsModels(const QList<AttachmentPtr>& records) {
  std::weak_ptr<AttachmentController> weak = weak_from_this();
  for (const AttachmentPtr& source : records) {
    const QString path = source ? source->path().value_or(QString()) : QString();
    if (path.isEmpty()) continue;
    const QString name = source->fileName().isEmpty() ? QFileInfo(path).fileName() : source->fileName();
    const quint64 id = startPending(name, QFileInfo(path).size());
    // The content type is read here, on the caller's thread, so the job does not touch the source
    // record.
    run([weak, id, path, name, type = source->contentype(), into = folder_, reserved = reserved_] {
      Error error;
      QString target;
      if (into.isEmpty() || !QDir().mkpath(into)) error = fileError(20, L("The composer's folder could not be made"));
      else target = freePath(into, QFileInfo(path).fileName(), reserved);
      if (error.ok() && target.isEmpty()) error = fileError(21, L("No free name for %1").arg(name));
      if (error.ok()) error = copyFile(path, target);
      AttachmentPtr record;
      if (error.ok()) {
        record = AttachmentModel::init();
        record->setInternalx(0);
        record->setPath(target);
        record->setFileName(name);
        record->setContentype(type);
      }
      MainQueue::shared()->async([weak, id, record, error, name] {
        if (const auto self = weak.lock()) self->finishPending(id, record, error, name);
      });
    });
  }
}

// The shared path of the inline images: make runs on the file queue and returns a finished record
// or null, then the record is added and done is called on the main queue. done gets the stored
// path, or an empty string when nothing was added or the controller is gone. The record is in the
// list before done runs, so the callback can rely on it. No pending row is shown.
void AttachmentController::addInline(std::function<AttachmentPtr(const QString&, const QStringList&, Error*)> make,
                                     std::function<void(QString)> done) {
  std::weak_ptr<AttachmentController> weak = weak_from_this();
  run([weak, make = std::move(make), done = std::move(done), into = folder_, reserved = reserved_] {
    Error error;
    AttachmentPtr record;
    if (into.isEmpty() || !QDir().mkpath(into)) error = fileError(20, L("The composer's folder could not be made"));
    else record = make(into, reserved, &error);
    MainQueue::shared()->async([weak, record, error, done] {
      const auto self = weak.lock();
      QString path;
      if (self && record) {
        self->content_ << record;
        path = record->path().value_or(QString());
        emit self->changed(self.get());
      } else if (self && !error.ok()) {
        emit self->failed(self.get(), L("The image could not be added"), error.description);
      }
      if (done) done(path);
    });
  });
}

// The bytes come from data; urlPath serves only to name the file. With either one empty, done is
// called at once, before this method returns.
void AttachmentController::addInternalAttachmentUrl(const QString& urlPath, const QByteArray& data, std::function<void(QString)> done) {
  if (data.isEmpty() || urlPath.isEmpty()) {
    if (done) done({});
    return;
  }
  addInline([urlPath, data](const QString& into, const QStringList& reserved, Error* error) -> AttachmentPtr {
    const QString target = freePath(into, inlineWanted(urlPath, {}), reserved);
    if (target.isEmpty()) return nullptr;
    // An Error tests true when it holds a failure, so this branch is the failed write.
    if (Error e = DurableFile::write(target, data)) {
      *error = e;
      return nullptr;
    }
    auto record = AttachmentModel::init();
    record->setInternalx(1);
    record->setPath(target);
    return record;
  }, std::move(done));
}

// Only an existing regular file is taken; for anything else done gets an empty string at once. The
// image is copied under its own name, without its folders.
void AttachmentController::addInternalAttachmentPath(const QString& path, std::function<void(QString)> done) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    if (done) done({});
    return;
  }
  addInline([path](const QString& into, const QStringList& reserved, Error* error) -> AttachmentPtr {
    const QString target = freePath(into, QFileInfo(path).fileName(), reserved);
    if (target.isEmpty()) return nullptr;
    if (Error e = copyFile(path, target)) {
      *error = e;
      return nullptr;
    }
    auto record = AttachmentModel::init();
    record->setInternalx(1);
    record->setPath(target);
    return record;
  }, std::move(done));
}

// Keeps the image's place below sourceFolder: "/m/in/img/a.png" with the source folder "/m/in" is
// stored as "img/a.png" in the composer's folder. The content id is carried over, so a body that
// refers to the image by it still finds it.
void AttachmentController::addInternalAttachmentModel(const AttachmentPtr& source, const QString& sourceFolder,
                                                      std::function<void(QString)> done) {
  const QString path = source ? source->path().value_or(QString()) : QString();
  if (path.isEmpty()) {
    if (done) done({});
    return;
  }
  addInline([source, path, sourceFolder](const QString& into, const QStringList& reserved, Error* error) -> AttachmentPtr {
    const QString target = freePath(into, inlineWanted(path, sourceFolder), reserved);
    if (target.isEmpty()) return nullptr;
    // addInline() made only the top folder; a kept subfolder such as "img" may not exist yet.
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
      *error = fileError(22, L("The folder for %1 could not be made").arg(QFileInfo(target).fileName()));
      return nullptr;
    }
    if (Error e = copyFile(path, target)) {
      *error = e;
      return nullptr;
    }
    auto record = AttachmentModel::init();
    record->setInternalx(1);
    record->setPath(target);
    record->setFileName(source->fileName());
    record->setContentype(source->contentype());
    record->setContentId(source->contentId());
    return record;
  }, std::move(done));
}

// Encodes into memory first and writes the file only when that worked, so a failed encoding leaves
// the old image as it was. No record changes, as the path stays the same. done is called even when
// the controller is gone.
void AttachmentController::replaceInternalAttachment(const QString& path, const QImage& image, std::function<void(Error)> done) {
  run([path, image, done = std::move(done)] {
    // The file keeps its name, so it must hold what its name says: a .png stays PNG, a .jpg JPEG.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format follows the suffix: "A.JPG" becomes "jpg" and then "jpeg", and a name without a
    // suffix is written as PNG.
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format == "jpg") format = "jpeg";
    QImageWriter writer(&buffer, format.isEmpty() ? QByteArray("png") : format);
    Error error;
    if (!writer.write(image)) error = fileError(23, L("The image could not be written as %1: %2").arg(QString::fromLatin1(format), writer.errorString()));
    else error = DurableFile::write(path, bytes);
    MainQueue::shared()->async([error, done] {
      if (done) done(error);
    });
  });
}

// Calls then on the main queue once the jobs queued so far have run and their results are in the
// list. Jobs added later are not waited for, and then is not called if the controller is gone.
void AttachmentController::whenSettled(std::function<void()> then) {
  std::weak_ptr<AttachmentController> weak = weak_from_this();
  // The queue is serial: this block runs after every job put on it before; its answer reaches the
  // main thread after theirs.
  files_->async([weak, then = std::move(then)] {
    MainQueue::shared()->async([weak, then] {
      if (weak.lock() && then) then();
    });
  });
}

// Goes to the main queue for the list of paths, since records are added there, and back to the
// file queue to read the sizes. A missing file counts as 0. done must be set, as it is called
// without a check.
void AttachmentController::measure(std::function<void(quint64)> done) {
  // After the copies asked for before: the records' files as they lie then.
  std::weak_ptr<AttachmentController> weak = weak_from_this();
  whenSettled([weak, done = std::move(done)] {
    const auto self = weak.lock();
    if (!self) return;
    self->files_->async([paths = self->paths(), done] {
      quint64 size = 0;
      for (const QString& p : paths) size += quint64(std::max<qint64>(0, QFileInfo(p).size()));
      MainQueue::shared()->async([size, done] { done(size); });
    });
  });
}

// Finds an unused path for wanted inside folder, or returns an empty string, which callers treat
// as failure. "img/a.png" leads to the subfolder "img", which is not created here; "../a.png" is
// reduced to "a.png" at the top. The path is only chosen, not claimed, so the caller must create
// the file before the next name is looked for.
QString AttachmentController::freePath(const QString& folder, const QString& wanted, const QStringList& reserved) {
  if (folder.isEmpty()) return {};
  // Subfolders of the wanted name are kept when each is one safe component.
  QStringList parts = wanted.split(u'/', Qt::SkipEmptyParts);
  QString last = parts.isEmpty() ? QString() : parts.takeLast();
  QString dir = folder;
  for (const QString& part : std::as_const(parts)) {
    if (part == QLatin1String(".") || part == QLatin1String("..") || SafePathComponent(part) != part) {
      dir = folder;  // one bad component: the name alone, at the top
      break;
    }
    dir = dir + u'/' + part;
  }
  if (last.isEmpty()) last = QStringLiteral("attachment");
  QString path = quill::GetGoodPath(last, dir, {});
  // The spool's name is taken by the message itself.
  for (int n = 1; !path.isEmpty() && reserved.contains(QFileInfo(path).fileName()) && dir == folder && n < 10000; ++n) {
    const QFileInfo info(last);
    const QString dotted = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    path = quill::GetGoodPath(QStringLiteral("%1_%2%3").arg(info.completeBaseName()).arg(n).arg(dotted), dir, {});
  }
  // A last check on the finished path, whatever the steps above made of the name: a result outside
  // the folder is refused.
  if (path.isEmpty() || !PathLiesUnder(path, folder)) return {};
  return path;
}

// Gives the path below sourceFolder when the file lies in it and each part is a safe component,
// otherwise the file name alone. A name that is empty or only dots becomes "image".
QString AttachmentController::inlineWanted(const QString& path, const QString& sourceFolder) {
  const QString clean = QDir::cleanPath(path);
  const QString base = QDir::cleanPath(sourceFolder);
  // The added slash keeps a sibling out: "/m/inbox/a.png" does not lie under "/m/in".
  if (!sourceFolder.isEmpty() && clean.startsWith(base + u'/') && clean.size() > base.size() + 1 && PathLiesUnder(clean, base)) {
    const QString rest = clean.mid(base.size() + 1);
    const QStringList parts = rest.split(u'/');
    const bool safe = std::all_of(parts.begin(), parts.end(), [](const QString& part) {
      return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..") && SafePathComponent(part) == part;
    });
    if (safe) return rest;
  }
  const QString last = QFileInfo(clean).fileName();
  if (last.isEmpty() || last == QLatin1String("..") || last == QLatin1String(".")) return QStringLiteral("image");
  return SafePathComponent(last);
}

// Copies into a hidden temporary file beside the target and renames it at the end. Being in the
// same folder, the two share a file system, so the rename is one step; it would replace a file
// already at target, which is why callers get the name from freePath(). progress is called on this
// thread with the bytes copied so far, and not at all for an empty file.
Error AttachmentController::copyFile(const QString& source, const QString& target, const std::function<void(qint64)>& progress) {
  const QByteArray from = QFile::encodeName(source);
  const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fileError(24, L("%1 could not be read: %2").arg(QFileInfo(source).fileName(), QString::fromLocal8Bit(std::strerror(errno))));
  struct stat st {};
  // Asks the open descriptor, not the path, so the file checked is the one that is read.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return fileError(25, L("%1 is not a file").arg(QFileInfo(source).fileName()));
  }
  const QFileInfo targetInfo(target);
  const QByteArray temp = QFile::encodeName(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() + u'.' +
                                            QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".part"));
  const int out = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    // The message is made before the close, which could change errno.
    const Error e = fileError(26, L("%1 could not be copied: %2").arg(targetInfo.fileName(), QString::fromLocal8Bit(std::strerror(errno))));
    ::close(in);
    return e;
  }
  qint64 done = 0;
  bool kernel = true;  // the kernel copies file to file; plain reads and writes where it cannot
  QByteArray buffer;
  Error error;
  // The size read at the start is the goal: bytes appended during the copy are left out, and an
  // empty file skips the loop and still gets its target.
  while (done < qint64(st.st_size)) {
    const size_t chunk = size_t(std::min<qint64>(qint64(st.st_size) - done, 8 * 1024 * 1024));
    ssize_t n = -1;
    if (kernel) {
      // With null offsets the call moves both descriptors' own positions, so a later switch to
      // plain reads goes on exactly at done.
      n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        // These codes mean that this way is not available for the two files, so the same chunk is
        // tried again with read and write.
        kernel = false;
        continue;
      }
    } else {
      buffer.resize(qsizetype(std::min<size_t>(chunk, 1024 * 1024)));
      n = ::read(in, buffer.data(), size_t(buffer.size()));
      // A write may take fewer bytes than offered, so it repeats until the whole block is out. A
      // failure sets n to -1, which the check below the branches reports like a failed read.
      for (ssize_t written = 0; n > 0 && written < n;) {
        const ssize_t w = ::write(out, buffer.constData() + written, size_t(n - written));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          n = -1;
          break;
        }
        written += w;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    // Zero means the source ended before the size read at the start, so the copy is given up
    // instead of being kept short.
    if (n <= 0) {
      error = fileError(26, L("%1 could not be copied: %2").arg(targetInfo.fileName(),
                                                                  n == 0 ? L("the file got shorter") : QString::fromLocal8Bit(std::strerror(errno))));
      break;
    }
    done += n;
    if (progress) progress(done);
  }
  ::close(in);
  // Closing can be the first moment a write error shows. An earlier error is kept, as it tells the
  // cause.
  if (::close(out) != 0 && error.ok()) error = fileError(26, L("%1 could not be copied").arg(targetInfo.fileName()));
  // The copy gets its name only whole: a name in the folder never stands for half a file.
  if (error.ok() && ::rename(temp.constData(), QFile::encodeName(target).constData()) != 0)
    error = fileError(26, L("%1 could not be copied: %2").arg(targetInfo.fileName(), QString::fromLocal8Bit(std::strerror(errno))));
  // After any failure the temporary file goes, so no remains are left in the folder.
  if (!error.ok()) ::unlink(temp.constData());
  return error;
}

// Adds up the files of the folder and its subfolders, hidden ones included and symbolic links left
// out. The hidden temporary file of a copy still running there counts as well.
quint64 AttachmentController::folderSize(const QString& folder) {
  if (folder.isEmpty()) return 0;
  quint64 total = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    total += quint64(std::max<qint64>(0, it.fileInfo().size()));
  }
  return total;
}

}  // namespace skylark
