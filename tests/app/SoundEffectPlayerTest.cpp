// The new-mail sound player: the effect for a file is made on the main thread, at volume 0.3,
// also when a background thread asks.
#include "app/SoundEffectPlayer.h"

#include <QCoreApplication>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

TEST(SoundEffectPlayer, PlaysOurFileAtTheNotificationVolume) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("notif2.wav"));
  SoundEffectPlayer player;
  EXPECT_FALSE(player.play(QString(), NotificationSounds::kVolume));
  std::thread background([&] { EXPECT_TRUE(player.play(path, NotificationSounds::kVolume)); });
  background.join();
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return player.effectFor(path) != nullptr; }, std::chrono::seconds(5)));
  QSoundEffect* effect = player.effectFor(path);
  EXPECT_EQ(effect->thread(), QCoreApplication::instance()->thread());
  EXPECT_EQ(effect->source(), QUrl::fromLocalFile(path));
  EXPECT_FLOAT_EQ(effect->volume(), 0.3f);
}

}  // namespace
}  // namespace skylark
