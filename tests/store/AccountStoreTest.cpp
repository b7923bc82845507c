// Opening and loading an account's store: virtual folders and their hidden flags, the load into
// folders, index and thread cache, the two preferences, and a damaged shard.
#include <gtest/gtest.h>

#include <QFile>

#include "model/FolderModel.h"
#include "platform/foundation/KeyedArchive.h"
#include "store/DbMsg.h"
#include "StoreTestSupport.h"

using namespace skylark;
using namespace skylark::storetest;

namespace {

bool storedHidden(const DbQuillPtr& data, qint64 code) {
  const DbRows rows = data->Select(QStringLiteral("select infox from Folder where standardFolderid = ?"), {code});
  if (rows.size() != 1) return false;
  const Unarchived u = KeyedArchive::unarchive(rows[0].value("infox").toByteArray());
  return u.ok() && u.value.entries() && u.value.entries()->value(QStringLiteral("hided")).toBool();
}

TEST(AccountStoreLoad, FirstLoadMakesVirtualFoldersWithHiddenFlags) {
  TempStore t;
  auto acc = t.account();
  ASSERT_TRUE(acc->store()->InitDb(t.path()).ok());
  const DbQuillPtr data = acc->store()->dbData();
  EXPECT_EQ(data->Count("Folder"), 6);
  const struct {
    qint64 code;
    bool hidden;
  } cases[] = {{51, true}, {56, true}, {101, true}, {54, false}, {53, false}, {55, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(acc->GetStandardFolder(c.code)) << c.code;
    EXPECT_EQ(storedHidden(data, c.code), c.hidden) << c.code;
  }
  EXPECT_EQ(data->Select(QStringLiteral("select name from Folder where standardFolderid = 101"))[0].value("name").toString(),
            "[SkylarkxxxLocalxxx]/Muted");
  EXPECT_TRUE(t.defaults->boolValue(FolderRows::MigrationKey(acc->mail())));

  // A second load makes nothing and the migration does not run again.
  acc->store()->CloseDb();
  auto again = t.account();
  ASSERT_TRUE(again->store()->InitDb(t.path()).ok());
  EXPECT_EQ(again->store()->dbData()->Count("Folder"), 6);
  EXPECT_FALSE(again->store()->folders().MigrateToHiddenVirtualFolder());
}

TEST(AccountStoreLoad, VirtualFoldersStartHiddenEvenWhenTheMigrationRanBefore) {
  // An account removed and added again keeps the marker of its address: its new folders must
  // still be stored hidden.
  TempStore t;
  ASSERT_TRUE(t.defaults->setValue(FolderRows::MigrationKey("user@example.com"), true).ok());
  auto acc = t.account();
  ASSERT_TRUE(acc->store()->InitDb(t.path()).ok());
  EXPECT_TRUE(storedHidden(acc->store()->dbData(), 51));
  EXPECT_TRUE(storedHidden(acc->store()->dbData(), 56));
  EXPECT_FALSE(storedHidden(acc->store()->dbData(), 54));
}

TEST(AccountStoreLoad, LoadsRecordsIntoFoldersIndexAndThreads) {
  const struct {
    const char* what;
    bool subject, senderDate;
    qint64 expectThread;
    double expectDate;
  } cases[] = {{"defaults", false, false, 7, 1700000000.5}, {"subject threads, sender date", true, true, 9, 1600000000}};
  for (const auto& c : cases) {
    TempStore t;
    auto acc = t.account(10, c.subject, c.senderDate);
    ASSERT_TRUE(acc->store()->InitDb(t.path()).ok());
    const FolderPtr inbox = acc->store()->folders().AddFolder(FolderModel::initVirtualFolderWithAccount(acc, 53));
    const qint64 f1 = acc->GetStandardFolder(54)->rowid(), f2 = acc->GetStandardFolder(55)->rowid();
    DbMulti& set = *acc->store()->dbMultiMessage();
    // Row 3 lies in two folders; rows 3 and 15 share thread 7 (on two shards); row 4 has none.
    ASSERT_TRUE(insertMessageRow(set, 3, folderMap({{f1, 30}, {f2, 31}}), 1700000000.5, 7, 9, 1600000000));
    ASSERT_TRUE(insertMessageRow(set, 15, folderMap({{f1, 150}}), qint64(1700003600), 7, 9, 1600003600));
    ASSERT_TRUE(insertMessageRow(set, 4, folderMap({{f2, 40}}), qint64(1700000000), 0, 0, 0));
    (void)inbox;
    acc->store()->CloseDb();

    auto loaded = t.account(10, c.subject, c.senderDate);
    ASSERT_TRUE(loaded->store()->InitDb(t.path()).ok());
    const auto report = loaded->store()->PostLoad(true);
    EXPECT_TRUE(loaded->store()->loaded()) << c.what;
    EXPECT_EQ(report.messages, 3u) << c.what;
    EXPECT_TRUE(report.failedShards.isEmpty()) << c.what;
    const LightModelPtr three = loaded->LightMessageForRowId(3);
    ASSERT_TRUE(three) << c.what;
    EXPECT_EQ(three->threadid(), c.expectThread) << c.what;
    EXPECT_EQ(double(three->senderDate().toMSecsSinceEpoch()) / 1000.0, c.expectDate) << c.what;
    EXPECT_EQ(three->UidForFolderId(f2), 31) << c.what;
    const QList<LightModelPtr> group = loaded->store()->MessagesForThreadId(c.expectThread);
    ASSERT_EQ(group.size(), 2) << c.what;
    EXPECT_EQ(group[0]->rowid(), 15) << c.what;  // newest first
    EXPECT_TRUE(loaded->store()->MessagesForThreadId(0).isEmpty()) << c.what;
    EXPECT_EQ(loaded->store()->threadDict().count(), 1u) << c.what;
  }
}

TEST(AccountStoreLoad, EmptyStoreLoadsAndIsMarkedLoaded) {
  TempStore t;
  auto acc = t.account();
  ASSERT_TRUE(acc->store()->InitDb(t.path()).ok());
  const auto report = acc->store()->PostLoad(false);
  EXPECT_EQ(report.messages, 0u);
  EXPECT_TRUE(acc->store()->loaded());
}

TEST(AccountStoreLoad, DamagedShardGivesItsErrorAndTheOthersLoad) {
  TempStore t;
  QString damaged;
  {
    auto acc = t.account(10);
    ASSERT_TRUE(acc->store()->InitDb(t.path()).ok());
    const qint64 f = acc->GetStandardFolder(54)->rowid();
    DbMulti& set = *acc->store()->dbMultiMessage();
    for (qint64 rowid : {1, 2, 11, 12, 21}) ASSERT_TRUE(insertMessageRow(set, rowid, folderMap({{f, rowid}}), qint64(1700000000)));
    damaged = set.dbForRid(1)->path();
    acc->store()->CloseDb();
  }
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QByteArray(8192, 'x'));
  file.close();
  QFile::remove(damaged + "-wal");
  QFile::remove(damaged + "-shm");

  auto acc = t.account(10);
  acc->store()->InitDb(t.path());
  const auto report = acc->store()->PostLoad(true);
  EXPECT_EQ(report.messages, 3u);
  ASSERT_EQ(report.failedShards.size(), 1);
  EXPECT_EQ(report.failedShards[0].path, damaged);
  EXPECT_FALSE(report.failedShards[0].error.ok());
  EXPECT_TRUE(acc->LightMessageForRowId(21));
  EXPECT_FALSE(acc->LightMessageForRowId(11));
}

}  // namespace
