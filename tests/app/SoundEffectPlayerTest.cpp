// The new-mail sound player: the effect for a file is made on the main thread, at volume 0.3,
// also when a background thread asks.
#include "app/window/SoundEffectPlayer.h"

#include <QCoreApplication>
#include <QFile>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QtEndian>
#include <QTemporaryDir>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

// Checks how the player sets up its playback objects and what the bundled sounds contain. A
// background thread asks for a sound, the test then pumps the main queue until effectFor or
// mediaPlayerFor finds the object for that path, and only then looks at its thread and source. The
// bundled files are read as resources and parsed by readWav, without playing them.
TEST(SoundEffectPlayer, PlaysOurFileAtTheNotificationVolume) {
  QTemporaryDir dir;
  // The file is never written. play accepts the path all the same, so this covers the set-up of
  // the effect and not its sound.
  const QString path = dir.filePath(QStringLiteral("notif2.wav"));
  SoundEffectPlayer player;
  EXPECT_FALSE(player.play(QString(), NotificationSounds::kVolume));
  std::thread background([&] { EXPECT_TRUE(player.play(path, NotificationSounds::kVolume)); });
  // Joining before pumping also shows that play doesn't wait for the main thread; if it did, this
  // join would hang.
  background.join();
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return player.effectFor(path) != nullptr; }, std::chrono::seconds(5)));
  QSoundEffect* effect = player.effectFor(path);
  EXPECT_EQ(effect->thread(), QCoreApplication::instance()->thread());
  EXPECT_EQ(effect->source(), QUrl::fromLocalFile(path));
  EXPECT_FLOAT_EQ(effect->volume(), 0.3f);
}

// The parts of a WAV header a player needs, read from the bytes.
struct WavFormat {
  quint16 format = 0, channels = 0, bits = 0;
  quint32 rate = 0, dataBytes = 0;
};
// Returns nothing for a damaged file or one without a usable "fmt " chunk. A missing "data" chunk
// is no error and leaves dataBytes at 0.
std::optional<WavFormat> readWav(const QByteArray& data) {
  if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE") return std::nullopt;
  // The size field counts what follows the first 8 bytes: a file of 1044 bytes must say 1036.
  if (qFromLittleEndian<quint32>(data.constData() + 4) != quint32(data.size() - 8)) return std::nullopt;
  WavFormat f;
  bool fmt = false;
  for (qsizetype at = 12; at + 8 <= data.size();) {
    const QByteArray id = data.mid(at, 4);
    const quint32 size = qFromLittleEndian<quint32>(data.constData() + at + 4);
    // Checked before the body is read, so a chunk that claims more than the file holds ends the
    // parse.
    if (at + 8 + qsizetype(size) > data.size()) return std::nullopt;
    const char* body = data.constData() + at + 8;
    // The reads below reach up to byte 16 of the body, hence the minimum size.
    if (id == "fmt " && size >= 16) {
      f.format = qFromLittleEndian<quint16>(body);
      f.channels = qFromLittleEndian<quint16>(body + 2);
      f.rate = qFromLittleEndian<quint32>(body + 4);
      f.bits = qFromLittleEndian<quint16>(body + 14);
      fmt = true;
    } else if (id == "data") {
      f.dataBytes = size;
    }
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14, and so does a
    // size of 6.
    at += 8 + size + (size & 1);
  }
  if (!fmt) return std::nullopt;
  return f;
}

TEST(SoundEffectPlayer, TheSendSoundsAreBundledPcmWavs) {
  for (const char* name : {"sent", "error"}) {
    QFile file(QStringLiteral(":/skylark/sounds/%1.wav").arg(QLatin1String(name)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    const std::optional<WavFormat> wav = readWav(file.readAll());
    ASSERT_TRUE(wav) << name;
    EXPECT_EQ(wav->format, 1) << "PCM";
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->bits, 16);
    EXPECT_EQ(wav->rate, 44100u);
    // Bytes divided by bytes per second: 44100 * 1 * 16 / 8 = 88200, so 44100 data bytes last 0.5
    // s.
    const double seconds = double(wav->dataBytes) / (wav->rate * wav->channels * wav->bits / 8);
    EXPECT_GT(seconds, 0.1) << name;
    EXPECT_LT(seconds, 1.0) << name;
  }
}

TEST(SoundEffectPlayer, TheRulesSystemSoundNamesAreBundledTones) {
  for (const char* name : {"Bottle", "Basso", "Blow", "Frog", "Funk", "Glass", "Hero", "Morse", "Ping", "Pop", "Purr", "Sosumi",
                           "Submarine", "Tink"}) {
    const QString path = SoundEffectPlayer::bundledSound(QLatin1String(name));
    ASSERT_FALSE(path.isEmpty()) << name;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    const std::optional<WavFormat> wav = readWav(file.readAll());
    ASSERT_TRUE(wav) << name;
    EXPECT_EQ(wav->format, 1) << name;
    // readWav accepts a file that is all header, so the sound data is checked here.
    EXPECT_GT(wav->dataBytes, 0u) << name;
  }
}

TEST(SoundEffectPlayer, CompressedAndAiffFilesPlayThroughTheMediaPlayer) {
  QTemporaryDir dir;
  SoundEffectPlayer player;
  // "ding.M4A" shows that the case of the suffix doesn't matter.
  for (const char* name : {"ding.mp3", "ding.M4A", "ding.aif", "ding.aiff"}) EXPECT_TRUE(SoundEffectPlayer::needsMediaPlayer(QLatin1String(name))) << name;
  EXPECT_FALSE(SoundEffectPlayer::needsMediaPlayer(QStringLiteral("ding.wav")));
  const QString path = dir.filePath(QStringLiteral("ding.mp3"));
  std::thread background([&] { EXPECT_TRUE(player.play(path, 0.5)); });
  background.join();
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return player.mediaPlayerFor(path) != nullptr; }, std::chrono::seconds(5)));
  EXPECT_EQ(player.mediaPlayerFor(path)->thread(), QCoreApplication::instance()->thread());
  EXPECT_EQ(player.mediaPlayerFor(path)->source(), QUrl::fromLocalFile(path));
  // A path gets one kind of player: with a media player there is no effect for it.
  EXPECT_EQ(player.effectFor(path), nullptr);
}

TEST(SoundEffectPlayer, TheChosenExitSoundFallsBackToTheBundledTone) {
  // "sent.aif" is the exit sound's default name; no sound folder holds it here.
  EXPECT_EQ(SoundEffectPlayer::bundledSound(QStringLiteral("sent.aif")), QStringLiteral(":/skylark/sounds/sent.wav"));
  // Folder parts of a name are dropped, so it can't lead out of the bundled sounds.
  EXPECT_EQ(SoundEffectPlayer::bundledSound(QStringLiteral("../../error.wav")), QStringLiteral(":/skylark/sounds/error.wav"));
  EXPECT_TRUE(SoundEffectPlayer::bundledSound(QStringLiteral("Nonesuch")).isEmpty());
  EXPECT_TRUE(SoundEffectPlayer::bundledSound(QString()).isEmpty());

  SoundEffectPlayer player;
  player.playSound(QStringLiteral("sent.aif"), NotificationSounds::kVolume);
  // The effect is found under the path the name resolved to, not under "sent.aif".
  const QString path = QStringLiteral(":/skylark/sounds/sent.wav");
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return player.effectFor(path) != nullptr; }, std::chrono::seconds(5)));
  QSoundEffect* effect = player.effectFor(path);
  // A resource path needs a qrc URL here; a local file URL would point at the disk.
  EXPECT_EQ(effect->source(), QUrl(QStringLiteral("qrc:/skylark/sounds/sent.wav")));
  // The effect decodes the resource.
  MainQueue::shared()->pumpUntil([&] { return effect->status() == QSoundEffect::Ready || effect->status() == QSoundEffect::Error; },
                                 std::chrono::seconds(5));
  // The wait also ends on Error, so a failed decode shows up here at once and not after 5 s.
  EXPECT_EQ(effect->status(), QSoundEffect::Ready);
}

}  // namespace
}  // namespace skylark
