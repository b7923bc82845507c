// The sound of a Play Sound action: one of the system sound names (played as the program's own
// tone of that name) or a file of the user's Sounds folder. A stored path is only ever taken by
// its file name inside that folder, so a rule read from elsewhere cannot make the player open a
// device, a pipe or a file outside it.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/ArchiveWriter.h"

namespace skylark {

class NotificationSoundPlayer;

// Where sounds are found and how they are played.
struct RuleSoundPorts {
  std::shared_ptr<NotificationSoundPlayer> player;
  QString soundsFolder;  // the user's Sounds folder in the data folder
  // The program's tone for a system sound name; empty when it has none.
  std::function<QString(const QString& name)> systemTone;
};

class CustomSoundModel final : public Archivable {
 public:
  static inline const QString kClassName = QStringLiteral("CustomSoundModel");
  // The largest custom sound file that plays: what the Sounds panel admits.
  static constexpr qint64 kMostBytes = 50LL * 1024 * 1024;

  static std::shared_ptr<CustomSoundModel> initWithSystemSound(const QString& name);
  static std::shared_ptr<CustomSoundModel> initWithPath(const QString& path);
  static std::shared_ptr<CustomSoundModel> initWithCoder(ArchiveReader& coder);

  // Absent reads as false: a custom sound.
  bool systemSound() const { return systemSound_.value_or(false); }
  QString path() const { return path_.value_or(QString()); }
  QString systemSoundName() const { return systemSoundName_.value_or(QString()); }
  // The system sound's name, or the custom file's name without its last extension.
  QString fileName() const;
  QString description() const { return fileName(); }

  // The file that plays: the tone of a system sound, or the regular file of that name in the
  // Sounds folder, at most kMostBytes; empty when there is none (the sound shows as missing).
  QString resolvedPath(const RuleSoundPorts& ports) const;
  bool isMissing(const RuleSoundPorts& ports) const { return resolvedPath(ports).isEmpty(); }
  // Plays once found; a sound not found plays nothing and is looked for again next time.
  bool Play(const RuleSoundPorts& ports) const;
  void Stop() const {}  // a sound that started plays to its end

  bool isEqualToCustomSound(const CustomSoundModel& other) const;

  QString archiveClassName() const override { return kClassName; }
  void encodeWithCoder(ArchiveWriter& coder) const override;

 private:
  std::optional<bool> systemSound_;
  std::optional<QString> path_, systemSoundName_;
};

using CustomSoundPtr = std::shared_ptr<CustomSoundModel>;

}  // namespace skylark
