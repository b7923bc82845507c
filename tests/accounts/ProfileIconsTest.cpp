// The profile-picture library: its order, additions without duplicates, unique file names,
// files it must not read (dot files, non-pictures, oversized pictures, a FIFO), keys stable
// across a restart, and the user's pictures loaded off the calling thread.
#include <QBuffer>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

#include "accounts/ProfileIcons.h"
#include "platform/foundation/MainQueue.h"
#include "support/PrivateBus.h"

namespace skylark {
namespace {

// Drives ProfileIconController with small one-colour pictures in temporary folders and compares
// the entries it lists, the files it leaves and the keys it gives. The library tests go through
// loaded(), which starts a load and pumps the main queue until its callback has run; after that
// content() can be inspected. keyOf() is the link between a picture, its entry and its file, so
// the tests use it to predict names and to find entries again. The last two tests load no library:
// one asks a fake AccountsService on a private bus, the other checks keyOf() alone.
QImage picture(QRgb colour, int w = 40, int h = 30) {
  QImage i(w, h, QImage::Format_ARGB32);
  i.fill(colour);
  return i;
}

// The format is given outright because Qt would otherwise guess it from the suffix, and ".face"
// names none. PNG is lossless, so a key worked out from the picture in memory still fits the file
// read back.
bool save(const QImage& image, const QString& path, const char* format = "PNG") { return image.save(path, format); }

// Loads the library and waits for its background part.
std::shared_ptr<ProfileIconController> loaded(const QString& folder, const QString& identity = {}) {
  // The path is captured by value, so the callback does not depend on this function's arguments
  // still being alive when it is called.
  auto library = ProfileIconController::create(folder, [identity] { return identity; });
  // Atomic, so the wait below is valid whichever thread runs the callback.
  std::atomic<bool> done{false};
  library->Load([&] { done = true; });
  // Pumping lets work posted to the main queue run while the test waits; a plain sleep would hold
  // it up. Twenty seconds is a limit, not a delay.
  MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(20));
  EXPECT_TRUE(done.load());
  return library;
}

QStringList keys(const QList<ProfileIconModel>& entries) {
  QStringList out;
  for (const ProfileIconModel& e : entries) out << e.key;
  return out;
}

TEST(ProfileIcons, AFreshFolderGivesTheBuiltInPicturesInOrderAndMakesTheFolder) {
  QTemporaryDir dir;
  // Neither level exists yet, so the load has to make "Icons" as well as "myIcons".
  const QString folder = dir.filePath("Icons/myIcons");
  const auto library = loaded(folder);
  EXPECT_TRUE(QFileInfo(folder).isDir());
  const QList<ProfileIconModel> all = library->content();
  // 21 "prof" pictures and 4 provider pictures. With prof1 at index 0, prof21 is at index 20 and
  // the providers begin at 21.
  ASSERT_EQ(all.size(), 25);
  EXPECT_EQ(all[0].key, "prof1");
  EXPECT_EQ(all[20].key, "prof21");
  EXPECT_EQ(keys(all.mid(21)), (QStringList{"provider_yahoo", "provider_gmail", "provider_aol", "provider_icloud"}));
  for (const ProfileIconModel& e : all) {
    EXPECT_EQ(e.image.size(), QSize(128, 128)) << e.key.toStdString();
    EXPECT_EQ(e.provider, e.key.startsWith("provider_"));
    // The corner is about 90 pixels from the centre of a 128-pixel square, well outside a circle
    // of radius 64.
    EXPECT_EQ(qAlpha(e.image.pixel(0, 0)), 0) << "round: the corners are clear";
  }
  EXPECT_EQ(library->IconsWithoutProviders().size(), 21);
  // One draw proves little. If the choice were made evenly from all 25 pictures, 50 draws would
  // miss the 4 provider ones only about once in 6,000 runs.
  for (int i = 0; i < 50; ++i) {
    const QImage random = library->RandomIcon();
    bool builtIn = false;
    for (const ProfileIconModel& e : library->IconsWithoutProviders()) builtIn = builtIn || e.image == random;
    EXPECT_TRUE(builtIn) << "never a provider picture";
  }
  EXPECT_EQ(library->GetImageforKey("prof3"), all[2].image);
  // An empty or blank key gives a null image, not a default picture.
  EXPECT_TRUE(library->GetImageforKey("").isNull());
  EXPECT_TRUE(library->GetImageforKey("   ").isNull());
}

TEST(ProfileIcons, AdditionsKeepOneEntryPerPictureAndFreeFileNames) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("myIcons");
  const auto library = loaded(folder);
  // Found by the avatar search twice: one entry, one file.
  const QImage found = picture(qRgb(200, 10, 10));
  // The call returns the picture as the library holds it, so equal results show that the second
  // call came back to the first entry.
  const QImage first = library->AddProfileImage(found);
  const QImage second = library->AddProfileImage(found);
  EXPECT_EQ(first, second);
  EXPECT_EQ(library->content().size(), 26);
  const QString key = ProfileIconController::keyOf(found);
  const QString written = QDir(folder).filePath(key + ".png");
  // The entry is listed at once but the file may follow later. Waiting here also makes sure it is
  // on disk before the second library reads the folder.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return QFileInfo::exists(written); }, std::chrono::seconds(10)));
  // Picked by the user, under a name the folder already holds: "_1" before the extension.
  const QString picked = dir.filePath("me.png");
  ASSERT_TRUE(save(picture(qRgb(10, 200, 10)), picked));
  // Written behind the library's back, after it loaded, so the clash can only be noticed by
  // looking at the disk. The other colour makes it a different picture, not a duplicate.
  ASSERT_TRUE(save(picture(qRgb(1, 2, 3)), QDir(folder).filePath("me.png")));
  const auto entry = library->AddMyImagePath(picked);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath("me_1.png")));
  // The picked picture was 40 by 30; an entry holds it in the same square size as the built-in
  // ones.
  EXPECT_EQ(entry->image.size(), QSize(128, 128));
  // Not a picture: nothing added, nothing written.
  QFile text(dir.filePath("notes.png"));
  // The name ends in .png, so only reading the content can show that this is no picture.
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a picture");
  text.close();
  const auto before = library->content().size();
  EXPECT_FALSE(library->AddMyImagePath(text.fileName()));
  EXPECT_EQ(library->content().size(), before);
  EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath("notes.png")));

  // The next start reads the same keys back from the files.
  const auto again = loaded(folder);
  const QStringList after = keys(again->content());
  // One file is named after its key and the other is me_1.png, yet each picture comes back under
  // the key it had when it was added.
  EXPECT_TRUE(after.contains(key));
  EXPECT_TRUE(after.contains(entry->key));
}

TEST(ProfileIcons, TheFolderIsReadWithinTheCapsAndNeverBlocks) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("myIcons");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(save(picture(qRgb(9, 9, 9)), QDir(folder).filePath(".hidden.png")));
  ASSERT_TRUE(save(picture(qRgb(0, 0, 255)), QDir(folder).filePath("good.png")));
  // Only 10,000 pixels in all, so a limit on area or file size would let it pass; the width alone
  // rules it out.
  ASSERT_TRUE(save(picture(qRgb(0, 255, 0), 5000, 2), QDir(folder).filePath("wide.png"))) << "past 4,096 pixels a side";
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A load
  // that opened it would hang, and the wait in loaded() would run out.
  ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(folder).filePath("pipe.png")).constData(), 0600), 0);
  QFile junk(QDir(folder).filePath("junk.png"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  // Begins like a PNG file, so a look at the first bytes is not enough; decoding has to fail.
  junk.write("\x89PNG garbage");
  junk.close();
  // The identity picture, as AccountsService or ~/.face gives it.
  const QString face = dir.filePath(".face");
  ASSERT_TRUE(save(picture(qRgb(255, 255, 0)), face));
  const auto library = loaded(folder, face);
  const QList<ProfileIconModel> all = library->content();
  ASSERT_EQ(all.size(), 27) << "the built-in ones, the identity and good.png only";
  // 25 built-in entries fill indexes 0 to 24, then comes the identity, then the folder's pictures.
  EXPECT_EQ(all[25].key, "identity");
  EXPECT_EQ(all[26].key, ProfileIconController::keyOf(picture(qRgb(0, 0, 255))));
  // Without an identity picture there is no such entry.
  EXPECT_FALSE(keys(loaded(folder, dir.filePath("missing"))->content()).contains("identity"));
}

// AccountsService as the system bus serves it: the user's object and its IconFile property.
class FakeAccountsService : public QDBusVirtualObject {
 public:
  // What the fake answers with: the one user name it knows and the path it reports as that user's
  // icon.
  QString user, icon;
  QString introspect(const QString&) const override { return {}; }
  // Returning true tells Qt that the message was answered here; false leaves it unhandled.
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    if (m.member() == QLatin1String("FindUserByName")) {
      // value(0) yields an invalid QVariant when the argument is missing, which reads as an empty
      // name instead of running past the list.
      if (m.arguments().value(0).toString() != user) {
        c.send(m.createErrorReply(QStringLiteral("org.freedesktop.Accounts.Error.Failed"), QStringLiteral("no such user")));
      } else {
        // The reply names the path this object is itself registered at, so the property request
        // that follows arrives here too.
        c.send(m.createReply(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/Accounts")))));
      }
      return true;
    }
    // Get takes the interface first and the property second, hence index 1. The interface is not
    // compared.
    if (m.member() == QLatin1String("Get") && m.arguments().value(1).toString() == QLatin1String("IconFile")) {
      // The D-Bus Properties interface returns a value wrapped in a variant, so a bare string
      // would have the wrong signature.
      c.send(m.createReply(QVariant::fromValue(QDBusVariant(icon))));
      return true;
    }
    return false;
  }
};

TEST(ProfileIcons, TheSystemUsersPictureComesFromAccountsServiceElseTheFaceFile) {
  testing::PrivateBus bus;
  QString why;
  if (!bus.start(&why)) SKYLARK_MISSING_PEER(why.toStdString());
  QTemporaryDir dir;
  const QString icon = dir.filePath("alice.png"), home = dir.filePath("home");
  ASSERT_TRUE(QDir().mkpath(home));
  ASSERT_TRUE(save(picture(qRgb(1, 1, 1)), icon));
  auto* service = bus.add(QStringLiteral("org.freedesktop.Accounts"), QStringLiteral("/org/freedesktop/Accounts"), new FakeAccountsService);
  ASSERT_TRUE(service);
  service->user = "alice";
  service->icon = icon;
  // The home folder has no .face yet, so this path can only have come from the service.
  EXPECT_EQ(ProfileIconController::systemUserPicture("alice", home, bus.address()), icon);
  // No such user, or an icon that is no file: the home folder's .face; without it, none.
  EXPECT_TRUE(ProfileIconController::systemUserPicture("bob", home, bus.address()).isEmpty());
  ASSERT_TRUE(save(picture(qRgb(2, 2, 2)), home + "/.face"));
  EXPECT_EQ(ProfileIconController::systemUserPicture("bob", home, bus.address()), home + "/.face");
  // The user is still known, but the file was never made: an answer from the service counts only
  // if its file exists.
  service->icon = dir.filePath("gone.png");
  EXPECT_EQ(ProfileIconController::systemUserPicture("alice", home, bus.address()), home + "/.face");
}

TEST(ProfileIcons, KeysAreTheSameAfterAPngRoundTrip) {
  // The decoded PNG may come back in another pixel format, so the key must rest on size and
  // colours, not on the memory layout.
  QImage i(7, 5, QImage::Format_RGB32);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) i.setPixel(x, y, qRgb(x * 30, y * 40, 99));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(i.save(&buffer, "PNG"));
  EXPECT_EQ(ProfileIconController::keyOf(i), ProfileIconController::keyOf(QImage::fromData(png)));
  // Scaling to 8 by 5 adds a single column, and even that must give another key.
  EXPECT_NE(ProfileIconController::keyOf(i), ProfileIconController::keyOf(i.scaled(8, 5)));
}

}  // namespace
}  // namespace skylark
