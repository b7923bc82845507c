/*
 * Does the file work on a worker queue and hands each result back through the main queue. Adding
 * and removing share `onWorker`, which carries an Error from the job to the caller; listing and
 * playing post their own jobs because they produce something else. The jobs capture copies of the
 * folder path rather than the object, so they touch none of its members from the worker.
 */
#include "rules/editor/CustomSoundsFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "accounts/NotificationSounds.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {

QString tr(const char* english) { return QCoreApplication::translate("Rules", english); }

// The code tells which step refused: 1 to 6 come from `add` in the order of its checks, 7 and 8
// from `remove`.
Error soundError(int code, const QString& text) { return Error(kSkylarkErrorDomain, code, text); }

}  // namespace

// Lower case and without the dot, because `add` lowers the file's suffix before looking it up:
// "Ding.WAV" is compared as "wav".
const QStringList& CustomSoundsFolder::soundSuffixes() {
  static const QStringList suffixes{QStringLiteral("aif"), QStringLiteral("aiff"), QStringLiteral("mp3"), QStringLiteral("wav"),
                                    QStringLiteral("m4a")};
  return suffixes;
}

std::shared_ptr<CustomSoundsFolder> CustomSoundsFolder::create(QString folder) {
  // The constructor is private, which std::make_shared could not call.
  return std::shared_ptr<CustomSoundsFolder>(new CustomSoundsFolder(std::move(folder)));
}

CustomSoundsFolder::CustomSoundsFolder(QString folder)
    : folder_(std::move(folder)), worker_(SerialQueue::create(QStringLiteral("rules.sounds"))) {}

// `work` runs off the main thread and must not touch the interface; `done` may be empty.
void CustomSoundsFolder::onWorker(std::function<Error()> work, std::function<void(Error)> done) {
  worker_->async([work = std::move(work), done = std::move(done)]() mutable {
    Error error = work();
    MainQueue::shared()->async([done = std::move(done), error = std::move(error)]() mutable {
      if (done) done(std::move(error));
    });
  });
}

void CustomSoundsFolder::list(std::function<void(QList<CustomSoundPtr>)> answer) {
  worker_->async([folder = folder_, answer = std::move(answer)]() mutable {
    QList<CustomSoundPtr> sounds;
    const QDir dir(folder);
    // An empty path would make QDir mean the current directory and list unrelated files, so it
    // gives an empty list instead.
    if (!folder.isEmpty())
      for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) sounds << CustomSoundModel::initWithPath(dir.filePath(name));
    MainQueue::shared()->async([answer = std::move(answer), sounds = std::move(sounds)]() mutable { answer(std::move(sounds)); });
  });
}

void CustomSoundsFolder::add(const QString& source, std::function<void(Error)> done) {
  onWorker(
      [folder = folder_, source] {
        const QFileInfo from(source);
        if (!soundSuffixes().contains(from.suffix().toLower()))
          return soundError(1, tr("“%1” is not a sound file (aif, aiff, mp3, wav or m4a).").arg(from.fileName()));
        // A pipe or a device never ends a copy: regular files only, and no larger than what plays.
        struct stat st {};
        // stat follows symbolic links, so a link to a regular file is accepted and a link to a
        // device is not.
        if (::stat(QFile::encodeName(source).constData(), &st) != 0 || !S_ISREG(st.st_mode))
          return soundError(2, tr("“%1” could not be read.").arg(from.fileName()));
        // A file of exactly kMostBytes still passes.
        if (st.st_size > CustomSoundModel::kMostBytes)
          return soundError(3, tr("“%1” is larger than 50 MB.").arg(from.fileName()));
        if (folder.isEmpty() || !QDir().mkpath(folder)) return soundError(4, tr("The Sounds folder could not be made."));
        const QString target = QDir(folder).filePath(from.fileName());
        // QFile::copy never overwrites either; asking first lets the user read that the name is
        // taken rather than a general copy failure.
        if (QFileInfo::exists(target)) return soundError(5, tr("The Sounds folder already holds “%1”.").arg(from.fileName()));
        if (!QFile::copy(source, target)) return soundError(6, tr("“%1” could not be copied into the Sounds folder.").arg(from.fileName()));
        return Error::none();
      },
      std::move(done));
}

void CustomSoundsFolder::remove(const CustomSoundPtr& sound, std::function<void(Error)> done) {
  // No sound and a system sound both become an empty name, refused in the job, so `done` still
  // hears of it. Otherwise only the last part of the path counts: "/a/b/ding.wav" deletes
  // "ding.wav" in this folder.
  const QString name = sound && !sound->systemSound() ? QFileInfo(sound->path()).fileName() : QString();
  onWorker(
      [folder = folder_, name] {
        if (name.isEmpty() || folder.isEmpty()) return soundError(7, tr("Only a custom sound can be removed."));
        QFile file(QDir(folder).filePath(name));
        if (!file.remove()) return soundError(8, tr("Cannot remove sound %1: %2").arg(name, file.errorString()));
        return Error::none();
      },
      std::move(done));
}

// Nothing is reported back: without a sound, a player or a resolved path, it simply stays silent.
void CustomSoundsFolder::play(const CustomSoundPtr& sound, const RuleSoundPorts& ports) {
  if (!sound || !ports.player) return;
  worker_->async([sound, ports] {
    const QString path = sound->resolvedPath(ports);
    if (path.isEmpty()) return;
    MainQueue::shared()->async([player = ports.player, path] { player->play(path, 1.0); });
  });
}

}  // namespace skylark
