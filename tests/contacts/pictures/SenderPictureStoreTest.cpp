// The sender pictures' file: what is set is painted at once and found again after a restart,
// hostile bytes keep nothing, and a reset leaves an empty, whole file.
#include "contacts/pictures/SenderPictureStore.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QImageWriter>
#include <QTemporaryDir>

#include "contacts/pictures/PictureCache.h"
#include "platform/foundation/MainQueue.h"

#include <sqlite3.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace skylark {
namespace {

// Drives the picture store against a real SQLite file in a temporary folder, with the test's own
// thread acting as the main thread. Calls that answer later go through a helper that pumps the
// main queue until the answer is in, so the steps of a test run one after another. A restart is
// played by a second store created and loaded on the same folder. One test fills the table
// directly through SQLite to exceed the memory bound. The last two belong together: a parent
// starts this same executable as a child, which is killed around a reset, and then examines the
// file left behind.
QByteArray encodedPicture(int w, int h, QColor colour, const char* format = "jpeg") {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, format).write(image);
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
  // EXPECT, since ASSERT cannot be used in a function that returns a value: after 20 seconds
  // without an answer the test is marked failed and the Error is returned as constructed.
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
    // The spaces and capitals are deliberate: the lookups below use the trimmed, lower-case form
    // and must still find this picture.
    store->setPicture(QStringLiteral(" Greta.Vogel@Example.COM "), encodedPicture(1024, 512, QColor(200, 40, 40)), done);
  });
  ASSERT_TRUE(set.ok()) << set.description.toStdString();
  // Only the last notice is compared, so earlier ones do not matter; value() gives an empty string
  // for index -1 if none came, which fails without crashing.
  EXPECT_EQ(changed.value(changed.size() - 1), QStringLiteral("greta.vogel@example.com"));
  const QImage painted = store->pictureFor(QStringLiteral("greta.vogel@example.com"));
  ASSERT_FALSE(painted.isNull());
  EXPECT_EQ(painted.width(), SenderPictureStore::kPaintSide);  // scaled once, off the main thread
  // JPEG is lossy, so the red of 200 that went in is only expected to stay above 150.
  EXPECT_GT(qRed(painted.pixel(10, 10)), 150);
  EXPECT_TRUE(store->pictureFor(QStringLiteral("other@example.com")).isNull());
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(SenderPictureStore::kFileName)));

  // A candidate image already in memory replaces it.
  QImage green(64, 64, QImage::Format_RGB32);
  green.fill(Qt::green);
  ASSERT_TRUE(await([&](auto done) { store->setPictureImage(QStringLiteral("greta.vogel@example.com"), green, done); }).ok());
  // The first picture's green was 40 and this one's is 255, so a stale picture cannot pass.
  EXPECT_GT(qGreen(store->pictureFor(QStringLiteral("greta.vogel@example.com")).pixel(5, 5)), 200);

  auto again = SenderPictureStore::create(dir.path());
  ASSERT_TRUE(await([&](auto done) { again->load(done); }).ok());
  EXPECT_TRUE(again->hasPicture(QStringLiteral("GRETA.VOGEL@example.com")));
  EXPECT_GT(qGreen(again->pictureFor(QStringLiteral("greta.vogel@example.com")).pixel(5, 5)), 200);
  // Two sets for one address must have replaced the picture, not added a second.
  EXPECT_EQ(again->size(), 1);
}

// More senders with pictures than memory holds: every one of them is known to have one, and a
// picture not held is read when first asked for, its sender told as changed once it is in.
TEST(SenderPictureStore, APictureMemoryDoesNotHoldIsReadWhenFirstAskedFor) {
  QTemporaryDir dir;
  const int count = SenderPictureStore::kMaxHeld + 10;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.filePath(SenderPictureStore::kFileName).toUtf8().constData(), &db), SQLITE_OK);
    // The store reads this table as its own, so the columns must match what it expects. BEGIN puts
    // all the inserts into one transaction; otherwise each would be committed separately.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE pictures (key INTEGER PRIMARY KEY, mail TEXT NOT NULL, png BLOB NOT NULL); BEGIN;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO pictures (key, mail, png) VALUES (?, ?, ?)", -1, &insert, nullptr), SQLITE_OK);
    for (int i = 0; i < count; ++i) {
      const QByteArray mail = QStringLiteral("held%1@example.com").arg(i).toUtf8();
      const QByteArray bytes = encodedPicture(16, 16, QColor(20, 40, 220), "png");
      // The key must come from the store's own function, or lookups by address would miss the row.
      // The cast is there because SQLite integers are signed 64-bit.
      sqlite3_bind_int64(insert, 1, qint64(PictureIndex::keyOfMail(QString::fromUtf8(mail))));
      sqlite3_bind_text(insert, 2, mail.constData(), int(mail.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 3, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
      // A statement that has been stepped must be reset before it can be bound and run for the
      // next row.
      sqlite3_reset(insert);
    }
    // Finalized before the close, because sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(insert);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto store = SenderPictureStore::create(dir.path());
  QStringList changed;
  store->setChanged([&](const QString& mail) { changed << mail; });
  ASSERT_TRUE(await([&](auto done) { store->load(done); }).ok());
  // size() counts the pictures held in memory and stored() those in the file, so here they differ
  // by ten.
  EXPECT_EQ(store->size(), SenderPictureStore::kMaxHeld);
  EXPECT_EQ(store->stored(), count);
  // Every sender is known to have one; the first whose picture is not held draws nothing at its
  // first ask, which reads it.
  QString unheld;
  // Makes no assumption about which pictures were loaded: ten of them cannot be held, so a miss is
  // certain to turn up. The null answer that ends the loop has also started the read.
  for (int i = 0; i < count && unheld.isEmpty(); ++i) {
    const QString mail = QStringLiteral("Held%1@Example.com").arg(i);
    EXPECT_TRUE(store->hasPicture(mail)) << i;
    if (store->pictureFor(mail).isNull()) unheld = mail;
  }
  ASSERT_FALSE(unheld.isEmpty());
  const QString oldest = unheld;
  // Nothing has pumped the main queue since the first ask, so the picture cannot have arrived yet.
  // The single notice counted below shows that this second ask added none.
  EXPECT_TRUE(store->pictureFor(oldest).isNull());  // asked again while it is read: one read
  const QString told = SenderPictureStore::normalised(oldest);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return changed.contains(told); }, std::chrono::seconds(20)));
  EXPECT_EQ(changed.count(told), 1);
  const QImage read = store->pictureFor(oldest);
  ASSERT_FALSE(read.isNull());
  EXPECT_GT(qBlue(read.pixel(4, 4)), 200);
  // The picture just read had to take the place of another one.
  EXPECT_EQ(store->size(), SenderPictureStore::kMaxHeld);  // still bounded
  EXPECT_FALSE(store->hasPicture(QStringLiteral("nobody@example.com")));
  EXPECT_TRUE(store->pictureFor(QStringLiteral("nobody@example.com")).isNull());

  ASSERT_TRUE(await([&](auto done) { store->reset(done); }).ok());
  EXPECT_EQ(store->stored(), 0);
  EXPECT_FALSE(store->hasPicture(oldest));
}

TEST(SenderPictureStore, HostileBytesKeepNothingAndSayWhy) {
  QTemporaryDir dir;
  auto store = SenderPictureStore::create(dir.path());
  ASSERT_TRUE(await([&](auto done) { store->load(done); }).ok());
  // The length of the second entry is given because its last byte is zero and would otherwise be
  // taken as the end of the string. The last entry is a real JPEG cut to 200 bytes.
  const QList<QByteArray> hostile = {QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>"), QByteArray("II*\0", 4),
                                     QByteArray(), encodedPicture(64, 64, Qt::blue).left(200)};
  for (const QByteArray& bytes : hostile) {
    const Error e = await([&](auto done) { store->setPicture(QStringLiteral("a@example.com"), bytes, done); });
    EXPECT_FALSE(e.ok());
    EXPECT_FALSE(e.description.isEmpty());
  }
  // The picture is valid here, so the refusal can only come from the address, which is empty once
  // trimmed.
  const Error noAddress = await([&](auto done) { store->setPicture(QStringLiteral("  "), encodedPicture(8, 8, Qt::red), done); });
  EXPECT_FALSE(noAddress.ok());
  EXPECT_EQ(store->size(), 0);
}

TEST(SenderPictureStore, AResetEmptiesMemoryAndTheFileAndShrinksIt) {
  QTemporaryDir dir;
  auto store = SenderPictureStore::create(dir.path());
  ASSERT_TRUE(await([&](auto done) { store->load(done); }).ok());
  for (int i = 0; i < 40; ++i) {
    const QString mail = QStringLiteral("s%1@example.com").arg(i);
    ASSERT_TRUE(await([&](auto done) { store->setPicture(mail, encodedPicture(300, 300, QColor(i * 5, 90, 20)), done); }).ok());
  }
  const qint64 before = QFileInfo(dir.filePath(SenderPictureStore::kFileName)).size();
  int resets = 0;
  // A reset is announced once with an empty address, not once per sender. The handler is set after
  // the pictures, so only the reset is counted.
  store->setChanged([&](const QString& mail) { resets += mail.isEmpty(); });
  ASSERT_TRUE(await([&](auto done) { store->reset(done); }).ok());
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(store->size(), 0);
  EXPECT_FALSE(store->hasPicture(QStringLiteral("s3@example.com")));
  // SQLite normally keeps the pages of deleted rows in the file, so removing rows alone would not
  // make it smaller.
  EXPECT_LT(QFileInfo(dir.filePath(SenderPictureStore::kFileName)).size(), before);

  auto again = SenderPictureStore::create(dir.path());
  ASSERT_TRUE(await([&](auto done) { again->load(done); }).ok());
  EXPECT_EQ(again->size(), 0);
}

// The parent passes the child its folder, delay and number of extra pictures through these
// environment variables.
constexpr char kKillFolder[] = "SKYLARK_PICTURES_KILL_FOLDER";
constexpr char kKillDelay[] = "SKYLARK_PICTURES_KILL_DELAY_MS";
constexpr char kKillJustSet[] = "SKYLARK_PICTURES_KILL_JUST_SET";
constexpr int kKillPictures = 300;

QString killMail(int i) { return QStringLiteral("kill%1@example.org").arg(i); }

// Run only as the child of the test below: a reset of the store killed after the delay.
TEST(SenderPictureStoreKill, DISABLED_ChildResetsAndIsKilled) {
  const QString folder = qEnvironmentVariable(kKillFolder);
  ASSERT_FALSE(folder.isEmpty());
  auto store = SenderPictureStore::create(folder);
  ASSERT_TRUE(await([&](auto done) { store->load(done); }).ok());
  // Shows that the child really starts from the parent's pictures before anything is killed.
  ASSERT_EQ(store->size(), kKillPictures);
  // Pictures set just before the reset: the reset starts on a file just written.
  const int justSet = qEnvironmentVariableIntValue(kKillJustSet);
  // Numbering goes on after the parent's pictures, so 40 extra ones are 300 to 339 and replace
  // none.
  for (int i = kKillPictures; i < kKillPictures + justSet; ++i)
    ASSERT_TRUE(await([&](auto done) { store->setPicture(killMail(i), encodedPicture(300, 300, QColor::fromHsv(i % 360, 90, 200)), done); }).ok());
  const int delay = qEnvironmentVariableIntValue(kKillDelay);
  // The kill comes from another thread because this one is busy pumping. SIGKILL cannot be caught,
  // so no destructor or cleanup runs. With a delay of 0 it may land before the reset has begun.
  std::thread([delay] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ::kill(::getpid(), SIGKILL);
  }).detach();
  store->reset();
  // The condition is never true: this only keeps the process alive, even after the reset is done,
  // until the longest delay of 4000 ms has passed.
  MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::seconds(60));
  FAIL() << "the kill never came";
}

// A kill -9 at moments during a reset, of a file written before the child started and of one the
// child had just written to: the file opens whole afterwards (SQLite's own check) with every
// picture or none, and takes a new one.
TEST(SenderPictureStoreKill, AResetKilledMidwayLeavesAWholeFileWithAllPicturesOrNone) {
  // Each pair is the delay in milliseconds and the number of pictures the child sets just before
  // its reset.
  const std::pair<int, int> cases[] = {{0, 0}, {15, 0}, {120, 0}, {500, 0}, {1200, 0}, {4000, 0},
                                       {0, 40}, {3, 40}, {10, 40}, {40, 40}, {400, 40}};
  for (const auto& [delay, justSet] : cases) {
    QTemporaryDir dir;
    {
      auto store = SenderPictureStore::create(dir.path());
      ASSERT_TRUE(await([&](auto done) { store->load(done); }).ok());
      for (int i = 0; i < kKillPictures; ++i)
        ASSERT_TRUE(await([&](auto done) { store->setPicture(killMail(i), encodedPicture(300, 300, QColor::fromHsv(i % 360, 200, 200)), done); }).ok());
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kKillFolder), dir.path());
    environment.insert(QString::fromLatin1(kKillDelay), QString::number(delay));
    environment.insert(QString::fromLatin1(kKillJustSet), QString::number(justSet));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The filter matters: without it the child would also run this test and start children of its
    // own.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                          QStringLiteral("--gtest_filter=SenderPictureStoreKill.DISABLED_ChildResetsAndIsKilled")});
    ASSERT_TRUE(child.waitForFinished(120000));
    // Death by a signal is reported as CrashExit. A child that failed an assertion exits normally
    // and is caught here.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child was to be killed, delay " << delay;
    const QString file = dir.filePath(SenderPictureStore::kFileName);

    sqlite3* db = nullptr;
    // Opened before any store loads the folder, so the check sees the file as the kill left it.
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    std::string check;
    // A sound file gives the single row "ok"; otherwise the rows describing the damage are joined
    // for the failure message.
    sqlite3_exec(db, "PRAGMA integrity_check", [](void* out, int, char** values, char**) {
      *static_cast<std::string*>(out) += values[0] ? values[0] : "";
      return 0;
    }, &check, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(check, "ok") << "delay " << delay;

    auto store = SenderPictureStore::create(dir.path());
    ASSERT_TRUE(await([&](auto done) { store->load(done); }).ok()) << "delay " << delay;
    int kept = 0;
    for (int i = 0; i < kKillPictures + justSet; ++i) kept += store->hasPicture(killMail(i));
    // With 40 extra pictures only 0 or 340 will do; anything between means a reset half applied.
    EXPECT_TRUE(kept == 0 || kept == kKillPictures + justSet) << "delay " << delay << ": " << kept << " pictures kept";
    // size() counts what is in memory, so this also needs kMaxHeld to be at least 340 when all
    // pictures survive.
    EXPECT_EQ(store->size(), kept);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".new"))) << "delay " << delay;
    // Both outcomes pass, so the count is printed to show which one each delay led to.
    std::printf("killed %d ms into the reset (%d set just before): %d pictures kept\n", delay, justSet, kept);
    ASSERT_TRUE(await([&](auto done) { store->setPicture(QStringLiteral("after@example.org"), encodedPicture(64, 64, Qt::blue), done); }).ok());
    EXPECT_TRUE(store->hasPicture(QStringLiteral("after@example.org")));
  }
}

}  // namespace
}  // namespace skylark
