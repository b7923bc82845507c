// The program's sound player on Qt Multimedia: one QSoundEffect per WAV file (or bundled
// resource), one QMediaPlayer per compressed or AIFF file (aif, aiff, mp3, m4a), made and played
// on the main thread whatever thread asks.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include "accounts/NotificationSounds.h"
#include "app/logic/Desktop.h"

class QMediaPlayer;
class QSoundEffect;

namespace skylark {

class SoundEffectPlayer : public QObject, public NotificationSoundPlayer, public SoundPlayer {
  Q_OBJECT
 public:
  // Before the application exists: the environment is set here, never once threads run (the
  // desktop's settings thread reads it at any moment, and setenv beside getenv can crash).
  static void prepareProcess();
  SoundEffectPlayer();
  ~SoundEffectPlayer() override;

  // Queues the sound on the main thread; false only for an empty path.
  bool play(const QString& path, double volume) override;
  // The program's sound of that name from its sound folders, else the bundled tone of that base
  // name ("sent", "error"), at its own volume when none is given.
  void playSound(const QString& name, std::optional<double> volume) override;
  // The bundled sound for a name, as a resource path; empty when there is none.
  static QString bundledSound(const QString& name);
  // Main thread: the effect that plays `path`, or null before it was first asked for.
  QSoundEffect* effectFor(const QString& path) const { return effects_.value(path); }
  // Main thread: the media player that plays `path`, or null.
  QMediaPlayer* mediaPlayerFor(const QString& path) const { return players_.value(path); }
  // Whether the file plays through the media player rather than as a sound effect.
  static bool needsMediaPlayer(const QString& path);

  static constexpr int kMostEffects = 16;  // sound files kept loaded

 private:
  void playOnMain(const QString& path, double volume);
  void playMediaOnMain(const QString& path, double volume);
  QHash<QString, QSoundEffect*> effects_;
  QHash<QString, QMediaPlayer*> players_;
};

}  // namespace skylark
