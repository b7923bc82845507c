// New-mail sounds through QSoundEffect.
#include "app/window/SoundEffectPlayer.h"

#include <QAudioOutput>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QMetaObject>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

#include "platform/foundation/DataFolder.h"

namespace skylark {

void SoundEffectPlayer::prepareProcess() {
  // Qt picks its media back end once, at the first player: ffmpeg, which plays the compressed
  // files alone, where the GStreamer back end needs plug-ins a desktop may lack (and fails hard
  // without them). A choice made in the environment stays.
  if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

SoundEffectPlayer::SoundEffectPlayer() = default;
SoundEffectPlayer::~SoundEffectPlayer() = default;  // the effects are children

bool SoundEffectPlayer::play(const QString& path, double volume) {
  if (path.isEmpty()) return false;
  QPointer<SoundEffectPlayer> self(this);
  QMetaObject::invokeMethod(this, [self, path, volume] {
    if (self) self->playOnMain(path, volume);
  }, Qt::AutoConnection);
  return true;
}

QString SoundEffectPlayer::bundledSound(const QString& name) {
  // The base name only, whatever the extension ("sent.aif" is the sent sound).
  const QString base = QFileInfo(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))).completeBaseName();
  if (base.isEmpty()) return {};
  const QString path = QStringLiteral(":/skylark/sounds/") + base + QStringLiteral(".wav");
  return QFile::exists(path) ? path : QString();
}

void SoundEffectPlayer::playSound(const QString& name, std::optional<double> volume) {
  // The user's and the installed sounds first; the program's own tones when neither has one.
  QString path = NotificationSounds::resolve(name, NotificationSounds::defaultFolders(DataFolder::root()));
  if (path.isEmpty()) path = bundledSound(name);
  if (!path.isEmpty()) play(path, volume.value_or(1.0));
}

bool SoundEffectPlayer::needsMediaPlayer(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("aif") || suffix == QLatin1String("aiff") || suffix == QLatin1String("mp3") ||
         suffix == QLatin1String("m4a");
}

void SoundEffectPlayer::playMediaOnMain(const QString& path, double volume) {
  QMediaPlayer* player = players_.value(path);
  if (!player) {
    if (players_.size() >= kMostEffects) {
      qDeleteAll(players_);
      players_.clear();
    }
    player = new QMediaPlayer(this);
    player->setAudioOutput(new QAudioOutput(player));
    player->setSource(QUrl::fromLocalFile(path));
    players_.insert(path, player);
  }
  player->audioOutput()->setVolume(float(volume));
  // Played again from its start, as a sound effect is.
  if (player->playbackState() == QMediaPlayer::PlayingState) player->setPosition(0);
  player->play();
}

void SoundEffectPlayer::playOnMain(const QString& path, double volume) {
  if (needsMediaPlayer(path)) return playMediaOnMain(path, volume);
  QSoundEffect* effect = effects_.value(path);
  if (!effect) {
    // Sound names come from a handful of choices; the bound only keeps a run from piling up
    // loaded files if they change often.
    if (effects_.size() >= kMostEffects) {
      qDeleteAll(effects_);
      effects_.clear();
    }
    effect = new QSoundEffect(this);
    effect->setSource(path.startsWith(QLatin1String(":/")) ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path));
    effects_.insert(path, effect);
  }
  effect->setVolume(float(volume));
  effect->play();
}

}  // namespace skylark
