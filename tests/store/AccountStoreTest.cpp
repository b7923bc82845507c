// Opening and loading an account's store: virtual folders and their hidden flags, the load into
// folders, index and thread cache, the two preferences, and a damaged shard.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "model/FolderModel.h"
#include "platform/foundation/KeyedArchive.h"
#include "store/DbMsg.h"
#include "store/ThreadMembers.h"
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
  EXPECT_EQ(data->Count("Folder"), 7);
  // Sending (52) lists the outbox: every account has it, hidden at first.
  const struct {
    qint64 code;
    bool hidden;
  } cases[] = {{51, true}, {56, true}, {101, true}, {52, true}, {54, false}, {53, false}, {55, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(acc->GetStandardFolder(c.code)) << c.code;
    EXPECT_EQ(storedHidden(data, c.code), c.hidden) << c.code;
  }
  EXPECT_EQ(data->Select(QStringLiteral("select name from Folder where standardFolderid = 101"))[0].value("name").toString(),
            "[SkylarkxxxLocalxxx]/Muted");
  EXPECT_TRUE(t.defaults->boolValue(FolderRows::MigrationKey(acc->mail())));

  // A second load makes nothing and the migration does not run again.
  EXPECT_TRUE(acc->store()->CloseDb().ok());
  auto again = t.account();
  ASSERT_TRUE(again->store()->InitDb(t.path()).ok());
  EXPECT_EQ(again->store()->dbData()->Count("Folder"), 7);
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
    EXPECT_TRUE(acc->store()->CloseDb().ok());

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

// The shards are read side by side but joined in load order (shard after shard, rows in row
// order): a folder's uid order and a thread's newest-first order come out as from one list, a
// uid two shards claim goes to the later row, and equal dates keep their load order.
TEST(AccountStoreLoad, RecordsOnSeveralShardsJoinInLoadOrder) {
  TempStore t;
  qint64 f = 0;
  {
    auto acc = t.account(10);
    ASSERT_TRUE(acc->store()->InitDb(t.path()).ok());
    f = acc->GetStandardFolder(54)->rowid();
    DbMulti& set = *acc->store()->dbMultiMessage();
    const struct {
      qint64 rowid, uid, date, thread;
    } rows[] = {{1, 50, 100, 7}, {2, 10, 300, 7}, {11, 5, 200, 8}, {12, 40, 300, 7}, {21, 40, 100, 7}, {31, 1, 500, 7}};
    for (const auto& r : rows) ASSERT_TRUE(insertMessageRow(set, r.rowid, folderMap({{f, r.uid}}), qint64(1700000000 + r.date), r.thread));
    EXPECT_TRUE(acc->store()->CloseDb().ok());
  }
  auto acc = t.account(10);
  ASSERT_TRUE(acc->store()->InitDb(t.path()).ok());
  const auto report = acc->store()->PostLoad(true);
  EXPECT_EQ(report.messages, 6u);
  EXPECT_EQ(report.threads, 2u);
  const auto rowids = [](const QList<LightModelPtr>& records) {
    QList<qint64> out;
    for (const LightModelPtr& r : records) out << r->rowid();
    return out;
  };
  const FolderPtr folder = acc->isFolderPresentId(f);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->Uids(), (QList<qint64>{1, 5, 10, 40, 50}));
  EXPECT_EQ(rowids(folder->Messages()), (QList<qint64>{31, 11, 2, 21, 1}));
  EXPECT_EQ(rowids(acc->store()->MessagesForThreadId(7)), (QList<qint64>{31, 2, 12, 1, 21}));
  EXPECT_EQ(acc->store()->threadDict().loneMember(8), 11);
  EXPECT_TRUE(acc->store()->CloseDb().ok());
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
    EXPECT_TRUE(acc->store()->CloseDb().ok());
  }
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QByteArray(8192, 'x'));
  file.close();
  QFile::remove(damaged + "-wal");
  QFile::remove(damaged + "-shm");

  auto acc = t.account(10);
  EXPECT_TRUE(acc->store()->InitDb(t.path()).ok());
  const auto report = acc->store()->PostLoad(true);
  EXPECT_EQ(report.messages, 3u);
  ASSERT_EQ(report.failedShards.size(), 1);
  EXPECT_EQ(report.failedShards[0].path, damaged);
  EXPECT_FALSE(report.failedShards[0].error.ok());
  EXPECT_TRUE(acc->LightMessageForRowId(21));
  EXPECT_FALSE(acc->LightMessageForRowId(11));
}

// A store that cannot be opened whole says which part failed, opens every other part, and still
// loads and closes: the account comes up empty instead of stopping.
TEST(AccountStoreLoad, AFileThatCannotBeOpenedIsReportedAndTheOthersOpen) {
  const struct {
    const char* what;
    const char* blocker;  // made in the store folder; "" puts a file where the folder goes
    bool blockerIsFolder;
    const char* named;    // in the error
  } cases[] = {{"store folder", "", false, "the store folder"},
               {"message shards", "Message", false, "Message"},
               {"data file", "Data.db", true, "Data"},
               {"raw sources", "Rfc.db", true, "Rfc"}};
  for (const auto& c : cases) {
    TempStore t;
    QString path = t.path();
    if (QString(c.blocker).isEmpty()) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.what;
      file.close();
      path += QStringLiteral("/acc_1");
    } else {
      ASSERT_TRUE(QDir().mkpath(path)) << c.what;
      const QString blocker = QDir(path).filePath(QLatin1String(c.blocker));
      if (c.blockerIsFolder) {
        ASSERT_TRUE(QDir().mkpath(blocker)) << c.what;
      } else {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.what;
        file.close();
      }
    }
    auto acc = t.account();
    const Error error = acc->store()->InitDb(path);
    EXPECT_FALSE(error.ok()) << c.what;
    EXPECT_TRUE(error.description.contains(QLatin1String(c.named))) << c.what << ": " << error.description.toStdString();
    if (!QString(c.blocker).isEmpty()) {
      // Every other part is open and usable.
      if (QLatin1String(c.blocker) != QLatin1String("Message")) {
        EXPECT_TRUE(acc->store()->dbMultiMessage()) << c.what;
      }
      if (QLatin1String(c.blocker) != QLatin1String("Data.db")) {
        EXPECT_TRUE(acc->store()->dbData()->dbQueue()) << c.what;
        EXPECT_EQ(acc->store()->dbData()->Count("Folder"), 7) << c.what;
      }
      if (QLatin1String(c.blocker) != QLatin1String("Rfc.db")) {
        EXPECT_TRUE(acc->store()->dbRfc()->dbQueue()) << c.what;
      }
    }
    const auto report = acc->store()->PostLoad(true);
    EXPECT_EQ(report.messages, 0u) << c.what;
    EXPECT_TRUE(acc->store()->loaded()) << c.what;
    EXPECT_TRUE(acc->store()->CloseDb().ok());
  }
}

// A thread of one message gets no list at load, only its member's row id: its members are still
// answered without a walk over the index, and a message joining it makes the list of the two.
TEST(AccountStoreLoad, AThreadOfOneKeepsNoListAndAJoinMakesTheListOfTwo) {
  TempStore t;
  {
    auto acc = t.account();
    ASSERT_TRUE(acc->store()->InitDb(t.path()).ok());
    const qint64 f = acc->GetStandardFolder(54)->rowid();
    DbMulti& set = *acc->store()->dbMultiMessage();
    ASSERT_TRUE(insertMessageRow(set, 1, folderMap({{f, 1}}), qint64(1700000000), 5));
    ASSERT_TRUE(insertMessageRow(set, 2, folderMap({{f, 2}}), qint64(1700000100), 5));
    ASSERT_TRUE(insertMessageRow(set, 3, folderMap({{f, 3}}), qint64(1700000200), 8));
    EXPECT_TRUE(acc->store()->CloseDb().ok());
  }
  auto acc = t.account();
  ASSERT_TRUE(acc->store()->InitDb(t.path()).ok());
  AccountStore& store = *acc->store();
  const auto report = store.PostLoad(true);
  EXPECT_EQ(report.threads, 2u);
  EXPECT_EQ(store.threadDict().count(), 1u);  // thread 5 only
  EXPECT_FALSE(store.threadDict().objectForKey(8).has_value());
  EXPECT_EQ(store.threadDict().loneMember(8), 3);
  const LightModelPtr three = store.index().LightMessageForRowId(3);
  ASSERT_TRUE(three);
  EXPECT_EQ(store.MessagesForThreadId(8), QList<LightModelPtr>{three});

  ThreadMembers members(store.threadDict(), store.index());
  bool walked = false;
  members.setAfterIndexReadForTests([&](qint64) { walked = true; });
  EXPECT_EQ(members.Members(8), QList<LightModelPtr>{three});
  EXPECT_FALSE(walked);

  LightModelPtr reply = LightModel::initWithAccount(acc);
  reply->setRowid(4);
  reply->setThreadid(8);
  reply->setSenderDate(QDateTime::fromSecsSinceEpoch(1700000300));
  store.index().AddLightMessages({reply});
  members.Join(reply, 8, false);
  EXPECT_EQ(store.threadDict().objectForKey(8).value_or(QList<LightModelPtr>{}), (QList<LightModelPtr>{reply, three}));
  EXPECT_FALSE(store.threadDict().loneMember(8).has_value());
  EXPECT_FALSE(walked);

  EXPECT_TRUE(store.CloseDb().ok());
}

}  // namespace
