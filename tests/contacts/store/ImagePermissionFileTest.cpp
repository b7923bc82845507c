// The remote-image permission file: its one move into the Addresses folder, and writes that are
// queued, logged once when they fail, and made good by the next change.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "contacts/store/ImagePermissionFile.h"
#include "core/LogSink.h"
#include "platform/foundation/PropertyList.h"

using namespace skylark;

namespace {

void writeMap(const QString& path, const QVariantMap& map) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  ASSERT_TRUE(PropertyList::writeFile(path, map).ok());
}

TEST(ImagePermissionFile, MovesTheOldFileOnceAndNeverOverTheNewOne) {
  const struct {
    const char* what;
    bool oldThere, newThere;
    const char* expectedKey;
    bool oldStays;
  } cases[] = {
      {"only the old file", true, false, "old@x.org", false},
      {"both files: the new one wins", true, true, "new@x.org", true},
      {"only the new file", false, true, "new@x.org", false},
      {"neither", false, false, nullptr, false},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const QString root = dir.path(), addresses = dir.path() + QStringLiteral("/Addresses");
    const QString oldPath = root + QStringLiteral("/LoadImages.plist");
    if (c.oldThere) writeMap(oldPath, {{QStringLiteral("old@x.org"), true}});
    if (c.newThere) writeMap(addresses + QStringLiteral("/LoadImages.plist"), {{QStringLiteral("new@x.org"), true}});
    const QString path = ImagePermissionFile::adopt(root, addresses);
    EXPECT_EQ(path, addresses + QStringLiteral("/LoadImages.plist")) << c.what;
    const QVariantMap map = ImagePermissionFile(path).read();
    if (c.expectedKey) {
      EXPECT_EQ(map.keys(), QStringList{QString::fromLatin1(c.expectedKey)}) << c.what;
    } else {
      EXPECT_TRUE(map.isEmpty()) << c.what;
    }
    EXPECT_EQ(QFile::exists(oldPath), c.oldStays) << c.what;
  }
}

TEST(ImagePermissionFile, AFailedWriteIsLoggedOnceAndTheNextChangeWritesEveryPermission) {
  QTemporaryDir dir;
  // The Addresses "folder" is a file: nothing can be written below it, whoever runs the test.
  const QString blocked = dir.path() + QStringLiteral("/Addresses");
  {
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  auto sink = std::make_shared<MemoryLogSink>();
  ScopedLogSink scoped(sink);
  ImagePermissionFile file(blocked + QStringLiteral("/LoadImages.plist"));
  file.write({{QStringLiteral("a@x.org"), true}});
  file.write({{QStringLiteral("a@x.org"), true}, {QStringLiteral("b@x.org"), true}});
  file.flush();
  EXPECT_TRUE(file.lastWriteFailed());
  EXPECT_EQ(sink->lines().filter(QStringLiteral("image permissions could not be saved")).size(), 1) << sink->lines().join(u'\n').toStdString();
  // The folder becomes writable; the next change writes the whole map, the earlier one too.
  ASSERT_TRUE(QFile::remove(blocked));
  file.write({{QStringLiteral("a@x.org"), true}, {QStringLiteral("b@x.org"), true}, {QStringLiteral("c@x.org"), true}});
  file.flush();
  EXPECT_FALSE(file.lastWriteFailed());
  EXPECT_EQ(ImagePermissionFile(file.path()).read().keys(), (QStringList{"a@x.org", "b@x.org", "c@x.org"}));
}

}  // namespace
