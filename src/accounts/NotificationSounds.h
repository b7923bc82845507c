// New-mail sounds: a sound name from the settings (or an imported settings file) is taken by its
// file name alone and looked up in the program's own sound folders, so no setting can make the
// program open a file elsewhere; the sound itself is played through a port, since the player
// needs Qt Multimedia, which the headless layers do not link.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace skylark {

// Plays a sound file at a volume from 0 to 1. The default plays nothing (a headless run, tests);
// the program installs one on Qt Multimedia.
class NotificationSoundPlayer {
 public:
  virtual ~NotificationSoundPlayer() = default;
  virtual bool play(const QString& /*path*/, double /*volume*/) { return false; }
};

class NotificationSounds {
 public:
  // The volume of the program's own sounds.
  static constexpr double kVolume = 0.3;

  // Our folders, first match wins: the user's "Sounds" in the data folder, then the sounds
  // installed with the program (share/skylark/sounds beside the executable's folder).
  static QStringList defaultFolders(const QString& dataRoot);
  // The file for `name` in `folders`, by its file name alone ("x", "x.wav" or "x.ogg"), a
  // regular file whose real path lies inside that folder; empty when there is none.
  static QString resolve(const QString& name, const QStringList& folders);
};

}  // namespace skylark
