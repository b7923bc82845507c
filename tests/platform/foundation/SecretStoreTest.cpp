// The secret store: the file back end's round trip, its file modes, and damaged or mismatched files
// that must fail without losing the stored items; the Secret Service back end where one answers.
#include "platform/foundation/SecretStoreFile.h"
#include "platform/foundation/SecretStoreService.h"

#include <gtest/gtest.h>

#include "support/RequirePeer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <functional>

using namespace skylark;

namespace {

// Tests both secret store back ends through set(), get() and remove(). The file store works on
// real files in a temporary directory: two store objects on one folder must see each other's
// changes, and each kind of damage must give an error and leave the store file's bytes alone.
// contents() and overwrite() go behind the store's back to inspect or break those files. The
// service test first asks whether a Secret Service answers.
QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE returns from the function it stands in, so this helper has to return void; the
// caller carries on with the test marked as failed.
void overwrite(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

}  // namespace

TEST(SecretStoreFileTest, RoundTripsItemsAndKeepsBothFilesOwnerOnly) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("General");  // created by the store on first save
  SecretStoreFile store(folder);
  // Looking up an item before anything was saved is not an error. The pair of error.ok() and
  // found() tells "not stored" from "could not be read".
  SecretLookup missing = store.get("Skylark", "r_a@example.com_a");
  EXPECT_TRUE(missing.error.ok());
  EXPECT_FALSE(missing.found());

  ASSERT_TRUE(store.set("Skylark", "r_a@example.com_a", "incoming secret").ok());
  ASSERT_TRUE(store.set("Skylark", "s_a@example.com_a", QStringLiteral(u"outgoing ✓")).ok());
  // A second set() under the same service and account replaces the secret, as the reopened store
  // shows.
  ASSERT_TRUE(store.set("Skylark", "r_a@example.com_a", "changed").ok());

  // A second object on the same folder shows that the items do not live just in the first one's
  // memory.
  SecretStoreFile reopened(folder);
  EXPECT_EQ(reopened.get("Skylark", "r_a@example.com_a").secret, QString("changed"));
  EXPECT_EQ(reopened.get("Skylark", "s_a@example.com_a").secret, QStringLiteral(u"outgoing ✓"));
  EXPECT_FALSE(reopened.get("Other", "r_a@example.com_a").found());

  ASSERT_TRUE(reopened.remove("Skylark", "s_a@example.com_a").ok());
  EXPECT_TRUE(reopened.remove("Skylark", "never stored").ok());
  // The removal went through the other object, so an answer remembered from this one's own set()
  // would fail here.
  EXPECT_FALSE(store.get("Skylark", "s_a@example.com_a").found());
  EXPECT_TRUE(store.get("Skylark", "r_a@example.com_a").found());

  const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  for (const QString& path : {store.storePath(), store.keyPath()}) {
    // Qt reports the user bits alongside the owner bits; group and other must have nothing.
    const auto perms = QFile::permissions(path);
    EXPECT_EQ(perms & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), ownerOnly) << path.toStdString();
  }
  // "changed" is a secret stored at this moment, so finding it in the raw bytes would mean it was
  // written in the clear.
  EXPECT_FALSE(contents(store.storePath()).contains("changed"));
}

TEST(SecretStoreFileTest, DamagedFilesOrAWrongKeyAreErrorsAndKeepTheOldFile) {
  struct Case {
    const char* name;
    std::function<void(const SecretStoreFile&)> damage;
  } cases[] = {
      {"flipped byte", [](const SecretStoreFile& s) {
         QByteArray b = contents(s.storePath());
         // Flips a single bit near the end and keeps the length, so a check of the size alone
         // would not notice.
         b[b.size() - 3] = char(b[b.size() - 3] ^ 0x40);
         overwrite(s.storePath(), b);
       }},
      {"truncated", [](const SecretStoreFile& s) { overwrite(s.storePath(), contents(s.storePath()).left(20)); }},
      {"other key", [](const SecretStoreFile& s) { overwrite(s.keyPath(), QUuid::createUuid().toRfc4122() + QUuid::createUuid().toRfc4122()); }},
      {"short key", [](const SecretStoreFile& s) { overwrite(s.keyPath(), "short"); }},
      {"key removed", [](const SecretStoreFile& s) { QFile::remove(s.keyPath()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    SecretStoreFile store(dir.path());
    ASSERT_TRUE(store.set("Skylark", "r_a", "one").ok());
    ASSERT_TRUE(store.set("Skylark", "s_a", "two").ok());
    c.damage(store);
    // Taken after the damage: the store must keep these broken bytes, not repair them or start a
    // new file.
    const QByteArray damaged = contents(store.storePath());

    SecretLookup read = store.get("Skylark", "r_a");
    EXPECT_FALSE(read.error.ok());
    EXPECT_FALSE(read.found());
    // The error text must not carry the secret that was stored.
    EXPECT_FALSE(read.error.description.contains("one"));
    // Neither a save nor a removal may write over what could not be read.
    EXPECT_FALSE(store.set("Skylark", "r_a", "").ok());
    EXPECT_FALSE(store.remove("Skylark", "s_a").ok());
    EXPECT_EQ(contents(store.storePath()), damaged);
  }
}

TEST(SecretStoreServiceTest, RoundTripsThroughTheSecretService) {
  if (!SecretStoreService::available()) SKYLARK_MISSING_PEER("no Secret Service answers on the session bus");
  SecretStoreService store;
  // The service keeps items beyond this process, so a fresh UUID keeps the test away from real
  // entries and from leftovers of an interrupted run.
  const QString account = "test_" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  EXPECT_FALSE(store.get("SkylarkTest", account).found());
  ASSERT_TRUE(store.set("SkylarkTest", account, "service secret").ok());
  EXPECT_EQ(store.get("SkylarkTest", account).secret, QString("service secret"));
  ASSERT_TRUE(store.remove("SkylarkTest", account).ok());
  // After the removal the lookup is again a plain "not stored", without an error.
  SecretLookup gone = store.get("SkylarkTest", account);
  EXPECT_TRUE(gone.error.ok());
  EXPECT_FALSE(gone.found());
}
