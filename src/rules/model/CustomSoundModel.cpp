// System and custom sounds of the Play Sound action.
#include "rules/model/CustomSoundModel.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "accounts/NotificationSounds.h"

namespace skylark {

// The path is set to an empty string rather than left absent, so encodeWithCoder writes all three
// keys for a sound made here; initWithPath does the same with the name.
std::shared_ptr<CustomSoundModel> CustomSoundModel::initWithSystemSound(const QString& name) {
  auto s = std::make_shared<CustomSoundModel>();
  s->systemSoundName_ = name;
  s->systemSound_ = true;
  s->path_ = QString();
  return s;
}

std::shared_ptr<CustomSoundModel> CustomSoundModel::initWithPath(const QString& path) {
  auto s = std::make_shared<CustomSoundModel>();
  s->systemSoundName_ = QString();
  s->systemSound_ = false;
  s->path_ = path;
  return s;
}

// A key the archive lacks leaves its field absent: the accessors then give false or an empty
// string, and encoding again leaves that key out.
std::shared_ptr<CustomSoundModel> CustomSoundModel::initWithCoder(ArchiveReader& coder) {
  auto s = std::make_shared<CustomSoundModel>();
  if (const ArchiveValue v = coder.decode("path"); !v.isNull()) s->path_ = v.toString();
  if (const ArchiveValue v = coder.decode("systemSound"); !v.isNull()) s->systemSound_ = v.toBool();
  if (const ArchiveValue v = coder.decode("systemSoundName"); !v.isNull()) s->systemSoundName_ = v.toString();
  return s;
}

void CustomSoundModel::encodeWithCoder(ArchiveWriter& coder) const {
  if (systemSound_) coder.encode("systemSound", *systemSound_);
  if (systemSoundName_) coder.encode("systemSoundName", *systemSoundName_);
  if (path_) coder.encode("path", *path_);
}

QString CustomSoundModel::fileName() const {
  if (systemSound()) return systemSoundName();
  const QString name = QFileInfo(path()).fileName();
  // Only the last extension goes: "ding.v2.wav" gives "ding.v2". A dot at index 0 or no dot at all
  // (-1) keeps the whole name, so the title is not cut to nothing.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 ? name.left(dot) : name;
}

QString CustomSoundModel::resolvedPath(const RuleSoundPorts& ports) const {
  if (systemSound()) return ports.systemTone ? ports.systemTone(systemSoundName()) : QString();
  if (ports.soundsFolder.isEmpty()) return {};
  // The stored directory is dropped before the look-up: "/elsewhere/ding.wav" is searched for as
  // "ding.wav" in soundsFolder.
  const QString found = NotificationSounds::resolve(QFileInfo(path()).fileName(), {ports.soundsFolder});
  if (found.isEmpty()) return {};
  // A pipe blocks the player and a device never ends: regular files only, and not huge ones.
  struct stat st {};
  // The stat call comes first, since st holds the file's type and size only once it has succeeded.
  // A file of exactly kMostBytes still plays.
  if (::stat(QFile::encodeName(found).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMostBytes) return {};
  return found;
}

bool CustomSoundModel::Play(const RuleSoundPorts& ports) const {
  if (!ports.player) return false;
  // Looked up at every play: the file may have been removed or replaced since (the player keeps
  // what it loaded by path).
  const QString path = resolvedPath(ports);
  // An empty path covers each way the look-up can fail, so the player is never handed one.
  return !path.isEmpty() && ports.player->play(path, 1.0);
}

bool CustomSoundModel::isEqualToCustomSound(const CustomSoundModel& other) const {
  if (this == &other) return true;
  if (systemSound()) return systemSoundName() == other.systemSoundName();
  return path() == other.path();
}

}  // namespace skylark
