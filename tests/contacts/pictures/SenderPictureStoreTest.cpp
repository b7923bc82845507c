// The sender pictures' file: what is set is painted at once and found again after a restart,
// hostile bytes keep nothing, and a reset leaves an empty, whole file.
#include "contacts/pictures/SenderPictureStore.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryDir>

#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

QByteArray jpeg(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "jpeg").write(image);
  return bytes;
}

// Runs the call and the main-thread blocks it queues until its answer comes.
Error await(const std::function<void(SenderPictureStore::Done)>& call) {
  bool answered = false;
  Error result;
  call([&](Error e) {
    result = std::move(e);
    answered = true;
  });
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return answered; }, std::chrono::seconds(20)));
  return result;
}

TEST(SenderPictureStore, ASetPictureIsPaintedForTheAddressInAnyCaseAndSurvivesARestart) {
  QTemporaryDir dir;
  auto store = SenderPictureStore::create(dir.path());
  QStringList changed;
  store->setChanged([&](const QString& mail) { changed << mail; });
  ASSERT_TRUE(await([&](auto done) { store->load(done); }).ok());
  EXPECT_FALSE(store->hasPicture(QStringLiteral("greta.vogel@example.com")));

  const Error set = await([&](auto done) {
    store->setPicture(QStringLiteral(" Greta.Vogel@Example.COM "), jpeg(1024, 512, QColor(200, 40, 40)), done);
  });
  ASSERT_TRUE(set.ok()) << set.description.toStdString();
  EXPECT_EQ(changed.value(changed.size() - 1), QStringLiteral("greta.vogel@example.com"));
  const QImage painted = store->pictureFor(QStringLiteral("greta.vogel@example.com"));
  ASSERT_FALSE(painted.isNull());
  EXPECT_EQ(painted.width(), SenderPictureStore::kPaintSide);  // scaled once, off the main thread
  EXPECT_GT(qRed(painted.pixel(10, 10)), 150);
  EXPECT_TRUE(store->pictureFor(QStringLiteral("other@example.com")).isNull());
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(SenderPictureStore::kFileName)));

  // A candidate image already in memory replaces it.
  QImage green(64, 64, QImage::Format_RGB32);
  green.fill(Qt::green);
  ASSERT_TRUE(await([&](auto done) { store->setPictureImage(QStringLiteral("greta.vogel@example.com"), green, done); }).ok());
  EXPECT_GT(qGreen(store->pictureFor(QStringLiteral("greta.vogel@example.com")).pixel(5, 5)), 200);

  auto again = SenderPictureStore::create(dir.path());
  ASSERT_TRUE(await([&](auto done) { again->load(done); }).ok());
  EXPECT_TRUE(again->hasPicture(QStringLiteral("GRETA.VOGEL@example.com")));
  EXPECT_GT(qGreen(again->pictureFor(QStringLiteral("greta.vogel@example.com")).pixel(5, 5)), 200);
  EXPECT_EQ(again->size(), 1);
}

TEST(SenderPictureStore, HostileBytesKeepNothingAndSayWhy) {
  QTemporaryDir dir;
  auto store = SenderPictureStore::create(dir.path());
  ASSERT_TRUE(await([&](auto done) { store->load(done); }).ok());
  const QList<QByteArray> hostile = {QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>"), QByteArray("II*\0", 4),
                                     QByteArray(), jpeg(64, 64, Qt::blue).left(200)};
  for (const QByteArray& bytes : hostile) {
    const Error e = await([&](auto done) { store->setPicture(QStringLiteral("a@example.com"), bytes, done); });
    EXPECT_FALSE(e.ok());
    EXPECT_FALSE(e.description.isEmpty());
  }
  const Error noAddress = await([&](auto done) { store->setPicture(QStringLiteral("  "), jpeg(8, 8, Qt::red), done); });
  EXPECT_FALSE(noAddress.ok());
  EXPECT_EQ(store->size(), 0);
}

TEST(SenderPictureStore, AResetEmptiesMemoryAndTheFileAndShrinksIt) {
  QTemporaryDir dir;
  auto store = SenderPictureStore::create(dir.path());
  ASSERT_TRUE(await([&](auto done) { store->load(done); }).ok());
  for (int i = 0; i < 40; ++i) {
    const QString mail = QStringLiteral("s%1@example.com").arg(i);
    ASSERT_TRUE(await([&](auto done) { store->setPicture(mail, jpeg(300, 300, QColor(i * 5, 90, 20)), done); }).ok());
  }
  const qint64 before = QFileInfo(dir.filePath(SenderPictureStore::kFileName)).size();
  int resets = 0;
  store->setChanged([&](const QString& mail) { resets += mail.isEmpty(); });
  ASSERT_TRUE(await([&](auto done) { store->reset(done); }).ok());
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(store->size(), 0);
  EXPECT_FALSE(store->hasPicture(QStringLiteral("s3@example.com")));
  EXPECT_LT(QFileInfo(dir.filePath(SenderPictureStore::kFileName)).size(), before);

  auto again = SenderPictureStore::create(dir.path());
  ASSERT_TRUE(await([&](auto done) { again->load(done); }).ok());
  EXPECT_EQ(again->size(), 0);
}

}  // namespace
}  // namespace skylark
