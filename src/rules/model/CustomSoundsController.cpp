/*
 * Keeps an in-memory list of the sound files in one folder and lists, adds, removes and plays
 * them. Disk work is queued on a serial worker, and its result is posted back to the main queue,
 * where the list and its generation count are changed. Jobs hold a weak reference to the
 * controller or copies of what they need, so one still queued does not keep the controller alive.
 * The generation count ties the two sides together: a listing is taken over only if no add or
 * remove changed the list since the load was asked for.
 */
#include "rules/model/CustomSoundsController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "accounts/NotificationSounds.h"
#include "core/LogSink.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {

// Uses the same "Rules" context as rulecodes::localized, so both draw on one set of translations.
QString tr(const char* english) { return QCoreApplication::translate("Rules", english); }

Error soundError(int code, const QString& text) { return Error(kSkylarkErrorDomain, code, text); }

// A copy under way is written under this hidden prefix, so no listing ever shows it.
constexpr char kPartialPrefix[] = ".adding-";

// A directory listing bigger than this is not read to its end: the first kMostSounds of what was
// read are listed. Keeps a folder filled by other means from costing without bound.
constexpr int kMostEntriesRead = 100000;

// A folder that is unset, absent or unreadable gives an empty list, not an error. Names are
// gathered first, then sorted, cut and turned into sounds.
QList<CustomSoundPtr> listFolder(const QString& folder) {
  QList<CustomSoundPtr> sounds;
  if (folder.isEmpty()) return sounds;
  const QByteArray encoded = QFile::encodeName(folder);
  const int dirFd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return sounds;
  // On success the stream owns dirFd and closedir closes it; the descriptor is closed by hand only
  // when fdopendir fails.
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return sounds;
  }
  QStringList names;
  int read = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Each entry counts here, hidden ones and folders too, so the bound is on the reading itself
    // and not on the sounds found.
    if (++read > kMostEntriesRead) break;
    if (entry->d_name[0] == '.') continue;  // hidden files, "." and "..", copies under way
    // Never through a link: a link to "/" or a loop is no sound.
    if (entry->d_type != DT_REG) {
      // Some file systems do not report a type in the listing; only then is the entry itself
      // examined, without following a link.
      if (entry->d_type != DT_UNKNOWN) continue;
      struct stat st {};
      if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    names << QFile::decodeName(entry->d_name);
  }
  ::closedir(dir);
  // Names equal but for case, such as "Bell.wav" and "bell.wav", fall back to an exact comparison.
  // The order is thus the same at each listing, which samePaths relies on.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
  });
  // Cut after sorting, so the names kept are the first in name order among those read, not
  // whichever the directory returned first.
  if (names.size() > CustomSoundsController::kMostSounds) names.resize(CustomSoundsController::kMostSounds);
  const QDir base(folder);
  sounds.reserve(names.size());
  for (const QString& name : names) sounds << CustomSoundModel::initWithPath(base.filePath(name));
  return sounds;
}

// Copies left by a run that ended mid-copy; only called from the worker, so none is running.
void removePartialCopies(const QString& folder) {
  QDir dir(folder);
  // The prefix begins with a dot, so without QDir::Hidden the filter would match nothing.
  for (const QString& name : dir.entryList({QString::fromLatin1(kPartialPrefix) + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System))
    dir.remove(name);
}

// Compares paths position by position. Each listing makes new objects, so comparing pointers would
// report a change at every load of a non-empty folder.
bool samePaths(const QList<CustomSoundPtr>& a, const QList<CustomSoundPtr>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (a[i]->path() != b[i]->path()) return false;
  return true;
}

// Whether the first bytes are those of a sound the player takes: RIFF WAVE, FORM AIFF or AIFC,
// an ID3 tag or an MPEG audio frame, an MP4 file type box.
bool looksLikeSound(const unsigned char* b, ssize_t n) {
  // Bytes 4 to 7 hold a size and are skipped. Each test checks n first, so a short file or a
  // failed read (n is -1) matches nothing.
  if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WAVE", 4) == 0) return true;
  if (n >= 12 && std::memcmp(b, "FORM", 4) == 0 && (std::memcmp(b + 8, "AIFF", 4) == 0 || std::memcmp(b + 8, "AIFC", 4) == 0))
    return true;
  if (n >= 3 && std::memcmp(b, "ID3", 3) == 0) return true;
  // Eleven set sync bits, then layer bits that are not zero. 0xFF 0xFB passes (0xFB & 0x06 is 2);
  // 0xFF 0xF1 has layer bits 0 and is refused.
  if (n >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x06) != 0) return true;
  if (n >= 8 && std::memcmp(b + 4, "ftyp", 4) == 0) return true;
  return false;
}

// Writes what `in` holds to `out`.
bool copyAll(int in, int out, const CustomSoundsController::CopyProgress& progress) {
  // Reads up to 1 MiB at a time. When the reads fill the buffer, a 2.5 MiB file reports 1048576,
  // 2097152 and 2621440 bytes; an empty one reports nothing and succeeds. On failure errno is left
  // for the caller's message.
  static constexpr size_t kChunk = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  qint64 written = 0;
  for (;;) {
    const ssize_t got = ::read(in, buffer.get(), kChunk);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take fewer bytes than asked, so the rest is written from where it stopped before
    // the next read reuses the buffer.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.get() + done, size_t(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += put;
    }
    written += got;
    if (progress) progress(written);
  }
}

// Renames without replacing: false with errno EEXIST when the name is taken.
bool renameNoReplace(int dirFd, const char* from, const char* to) {
  if (::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) return true;
  // Only an unsupported flag or call leads to the hard link below; other failures, a taken name
  // among them, return at once with errno intact.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails on a taken name just the same.
  if (::linkat(dirFd, from, dirFd, to, 0) != 0) return false;
  ::unlinkat(dirFd, from, 0);
  return true;
}

// The copy itself (worker): into a hidden name opened exclusively, synced, then renamed.
Error copyIn(const QString& folder, const QString& source, const CustomSoundsController::CopyProgress& progress) {
  // Expects a source that checkSource has accepted. Each return path closes the descriptors opened
  // so far, and the error's code tells the step: 4 the folder, 2 the source, 5 a taken name, 6 the
  // copy.
  const QString name = QFileInfo(source).fileName();
  if (folder.isEmpty() || !QDir().mkpath(folder)) return soundError(4, tr("The Sounds folder could not be made."));
  const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return soundError(2, tr("“%1” could not be read.").arg(name));
  const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    ::close(in);
    return soundError(4, tr("The Sounds folder could not be made."));
  }
  const QByteArray partial = QByteArray(kPartialPrefix) + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".part";
  // O_EXCL makes the open fail if the random name exists, so no other file is overwritten. Opening
  // and renaming both go through dirFd, which keeps them in the same directory.
  const int out = ::openat(dirFd, partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  Error error;
  if (out < 0) {
    error = soundError(6, tr("“%1” could not be copied into the Sounds folder: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
  } else {
    // Synced before the rename, so the final name is not given to content that has yet to reach
    // the disk.
    const bool written = copyAll(in, out, progress) && ::fsync(out) == 0;
    // Kept before close, which may set errno itself and so spoil the message.
    const int writeErrno = errno;
    ::close(out);
    if (!written) {
      error = soundError(6, tr("“%1” could not be copied into the Sounds folder: %2").arg(name, QString::fromLocal8Bit(std::strerror(writeErrno))));
    } else if (!renameNoReplace(dirFd, partial.constData(), QFile::encodeName(name).constData())) {
      error = errno == EEXIST ? soundError(5, tr("The Sounds folder already holds “%1”.").arg(name))
                              : soundError(6, tr("“%1” could not be copied into the Sounds folder: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
    } else {
      ::fsync(dirFd);
    }
    // Runs after the message is built, since unlinkat may change errno. After a successful rename
    // the hidden name is gone and nothing needs removing.
    if (!error.ok()) ::unlinkat(dirFd, partial.constData(), 0);
  }
  ::close(dirFd);
  ::close(in);
  return error;
}

}  // namespace

const QStringList& CustomSoundsController::soundSuffixes() {
  static const QStringList suffixes{QStringLiteral("aif"), QStringLiteral("aiff"), QStringLiteral("mp3"), QStringLiteral("wav"),
                                    QStringLiteral("m4a")};
  return suffixes;
}

// The constructor is private, so make_shared cannot reach it. Load and AddCustomSound call
// weak_from_this, which needs an object owned by a shared_ptr.
std::shared_ptr<CustomSoundsController> CustomSoundsController::create(QString folder, CopyProgress progress) {
  return std::shared_ptr<CustomSoundsController>(new CustomSoundsController(std::move(folder), std::move(progress)));
}

CustomSoundsController::CustomSoundsController(QString folder, CopyProgress progress)
    : folder_(std::move(folder)), progress_(std::move(progress)), worker_(SerialQueue::create(QStringLiteral("rules.sounds"))) {}

CustomSoundsController::~CustomSoundsController() = default;

Error CustomSoundsController::checkSource(const QString& source) {
  const QString name = QFileInfo(source).fileName();
  // listFolder skips names with a leading dot, so such a file would be copied in and then vanish
  // from the list at the next load.
  if (name.isEmpty() || name.startsWith(u'.')) return soundError(1, tr("A sound's file name cannot start with a dot."));
  // A pipe or a device never ends a copy: regular files only, and no larger than what plays.
  struct stat st {};
  // Checked before the open below, because opening a pipe for reading would wait for a writer.
  if (::stat(QFile::encodeName(source).constData(), &st) != 0 || !S_ISREG(st.st_mode))
    return soundError(2, tr("“%1” could not be read.").arg(name));
  if (st.st_size > CustomSoundModel::kMostBytes) return soundError(3, tr("“%1” is larger than 50 MB.").arg(name));
  const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return soundError(2, tr("“%1” could not be read.").arg(name));
  unsigned char head[12] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (!looksLikeSound(head, n)) return soundError(1, tr("“%1”: this file is not a sound Skylark can play.").arg(name));
  return Error::none();
}

void CustomSoundsController::Load(std::function<void()> done) {
  std::weak_ptr<CustomSoundsController> weak = weak_from_this();
  // If this is 3 and a removal makes it 4 before the result arrives, the listing may still hold
  // the removed file, so it is dropped and read again.
  const quint64 generation = generation_;
  worker_->async([weak, generation, folder = folder_, done = std::move(done)]() mutable {
    removePartialCopies(folder);
    QList<CustomSoundPtr> sounds = listFolder(folder);
    MainQueue::shared()->async([weak, generation, sounds = std::move(sounds), done = std::move(done)]() mutable {
      const auto self = weak.lock();
      // The list changed while the folder was read (a removal whose file went after the read):
      // read again, after that change's own work on the worker.
      if (self && self->generation_ != generation) return self->Load(std::move(done));
      if (self) self->replaceList(std::move(sounds));
      if (done) done();
    });
  });
}

void CustomSoundsController::replaceList(QList<CustomSoundPtr> sounds) {
  const bool changed = !samePaths(sounds, data_);
  data_ = std::move(sounds);
  // Set even when the listing equals the old list, so an empty folder also counts as loaded.
  loaded_ = true;
  if (changed) announce();
}

void CustomSoundsController::announce() { NotificationCenter::defaultCenter().postAsync(Notification(kCustomSoundsTableChanged)); }

void CustomSoundsController::AddCustomSound(const QString& source, std::function<void(Error)> done) {
  std::weak_ptr<CustomSoundsController> weak = weak_from_this();
  worker_->async([weak, folder = folder_, progress = progress_, source, done = std::move(done)]() mutable {
    Error error = checkSource(source);
    if (error.ok()) error = copyIn(folder, source, progress);
    const QString target = QDir(folder).filePath(QFileInfo(source).fileName());
    MainQueue::shared()->async([weak, error = std::move(error), target, done = std::move(done)]() mutable {
      if (error.ok())
        if (const auto self = weak.lock()) {
          ++self->generation_;
          // Appended at the end, whatever its name; the next load puts it in name order and, if
          // that moves it, announces a change.
          self->data_ << CustomSoundModel::initWithPath(target);
          self->announce();
        }
      if (done) done(std::move(error));
    });
  });
}

void CustomSoundsController::RemoveCustomSound(const CustomSoundPtr& sound, std::function<void()> done) {
  // A system sound has no file here, so there is nothing to remove and `done` runs at once, before
  // the call returns.
  if (!sound || sound->systemSound()) {
    if (done) done();
    return;
  }
  const QString path = sound->path();
  // Raised before the file is deleted, so a listing already under way cannot bring the entry back.
  ++generation_;
  const qsizetype before = data_.size();
  // Matched by path, since a load may have replaced the caller's object with a new one for the
  // same file.
  data_.removeIf([&](const CustomSoundPtr& s) { return s->path() == path; });
  if (data_.size() != before) announce();
  const QString name = QFileInfo(path).fileName();
  worker_->async([folder = folder_, name, done = std::move(done)]() mutable {
    if (!name.isEmpty() && !folder.isEmpty()) {
      QFile file(QDir(folder).filePath(name));
      // If the file stays on disk after a failure, the next load lists it again.
      if (!file.remove())
        SystemLog(kLogWordError, QStringLiteral("[CustomSoundsController] Cannot remove sound %1 %2").arg(file.fileName(), file.errorString()));
    }
    if (done) MainQueue::shared()->async(std::move(done));
  });
}

// Does the work of CustomSoundModel::Play in two halves: the look-up on the worker, the player
// call on the main queue. The sound and ports are captured by value, so they outlast the call; a
// missing sound ends silently.
void CustomSoundsController::PlaySound(const CustomSoundPtr& sound, const RuleSoundPorts& ports) {
  if (!sound || !ports.player) return;
  worker_->async([sound, ports] {
    const QString path = sound->resolvedPath(ports);
    if (path.isEmpty()) return;
    MainQueue::shared()->async([player = ports.player, path] { player->play(path, 1.0); });
  });
}

// Goes through the worker first, so jobs queued earlier have posted their own results by then. A
// load that has to repeat itself queues a new job, which this does not wait for.
void CustomSoundsController::afterQueued(std::function<void()> block) {
  worker_->async([block = std::move(block)]() mutable { MainQueue::shared()->async(std::move(block)); });
}

}  // namespace skylark
