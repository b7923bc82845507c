// New-mail sounds through QSoundEffect.
#include "app/SoundEffectPlayer.h"

#include <QMetaObject>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

#include "platform/foundation/DataFolder.h"

namespace skylark {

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

void SoundEffectPlayer::playSound(const QString& name, std::optional<double> volume) {
  const QString path = NotificationSounds::resolve(name, NotificationSounds::defaultFolders(DataFolder::root()));
  if (!path.isEmpty()) play(path, volume.value_or(1.0));
}

void SoundEffectPlayer::playOnMain(const QString& path, double volume) {
  QSoundEffect* effect = effects_.value(path);
  if (!effect) {
    // Sound names come from a handful of choices; the bound only keeps a run from piling up
    // loaded files if they change often.
    if (effects_.size() >= kMostEffects) {
      qDeleteAll(effects_);
      effects_.clear();
    }
    effect = new QSoundEffect(this);
    effect->setSource(QUrl::fromLocalFile(path));
    effects_.insert(path, effect);
  }
  effect->setVolume(float(volume));
  effect->play();
}

}  // namespace skylark
