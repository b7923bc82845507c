// A shard that existed and is gone is reported on write and never made again empty; a rid the
// set never had makes a new shard.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "store/DbBody.h"
#include "store/DbConnection.h"
#include "store/DbMsg.h"
#include "store/DbMulti.h"

using namespace skylark;

namespace {

constexpr qint64 kBunch = 10;

struct GoneShardTest : ::testing::Test {
  QTemporaryDir dir;
  DbMultiPtr open(const QString& name = QStringLiteral("Message")) {
    return name == QLatin1String("Message") ? DbMulti::initWithName<DbMsg>(name, dir.path(), kBunch, true)
                                            : DbMulti::initWithName<DbBody>(name, dir.path(), kBunch, true);
  }
  QString file(const QString& name, qint64 rid) const {
    return dir.filePath(name + QStringLiteral("/") + DbMulti::fileNameForRid(name, rid, kBunch));
  }
  static bool write(const DbMultiPtr& set, qint64 rid) {
    return set->dbForRid(rid)->inTransaction(QStringLiteral("GoneShardTest"), [](DbConnection* db, bool*) {
      if (db) db->executeUpdate(QStringLiteral("create table if not exists t (x)"));
    });
  }
};

TEST_F(GoneShardTest, AShardBelowTheLastWithNoFileIsReportedNotMadeEmpty) {
  {
    DbMultiPtr set = open();
    for (qint64 rid : {0, 1, 2}) ASSERT_TRUE(write(set, rid));
    ASSERT_TRUE(set->CloseMultiDb().ok());
  }
  ASSERT_TRUE(QFile::remove(file(QStringLiteral("Message"), 1)));
  DbMultiPtr set = open();
  const DbQuillPtr gone = set->dbForRid(1);
  EXPECT_FALSE(gone->openError().ok());
  EXPECT_FALSE(gone->dbQueue());
  EXPECT_FALSE(write(set, 1));
  EXPECT_FALSE(set->Generic(QStringLiteral("create table if not exists u (x)"), {}, 15));
  EXPECT_FALSE(QFile::exists(file(QStringLiteral("Message"), 1))) << "no empty file hides the loss";
  // Past the last shard: a new one.
  EXPECT_TRUE(write(set, 3));
  EXPECT_TRUE(QFile::exists(file(QStringLiteral("Message"), 3)));
  EXPECT_TRUE(set->dbForRid(0)->openError().ok());
}

TEST_F(GoneShardTest, AnOpenShardWhoseFileWasRemovedIsReported) {
  DbMultiPtr set = open();
  ASSERT_TRUE(write(set, 0));
  ASSERT_TRUE(write(set, 1));
  ASSERT_TRUE(QFile::remove(file(QStringLiteral("Message"), 0)));
  EXPECT_FALSE(write(set, 0)) << "rows written to a removed file are lost at close";
  EXPECT_FALSE(QFile::exists(file(QStringLiteral("Message"), 0)));
  EXPECT_TRUE(write(set, 1));
}

TEST_F(GoneShardTest, AShardNeverMadeIsMadeBelowTheLastToo) {
  // Bodies of an old shard's messages fetched now: the body set never had that shard.
  DbMultiPtr bodies = open(QStringLiteral("Body"));
  ASSERT_TRUE(write(bodies, 4));
  EXPECT_TRUE(write(bodies, 1));
  EXPECT_TRUE(QFile::exists(file(QStringLiteral("Body"), 1)));
}

TEST_F(GoneShardTest, AStoreWithoutALedgerStartsItFromTheShardsItHas) {
  {
    DbMultiPtr set = open();
    for (qint64 rid : {0, 1}) ASSERT_TRUE(write(set, rid));
    ASSERT_TRUE(set->CloseMultiDb().ok());
  }
  // As a store written before the ledger: the shards' files only.
  ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("Message/") + DbMulti::kLedgerName)));
  open().reset();
  ASSERT_TRUE(QFile::remove(file(QStringLiteral("Message"), 1)));
  DbMultiPtr set = open();
  EXPECT_FALSE(write(set, 1)) << "known from the first open after the upgrade";
  EXPECT_TRUE(write(set, 2));
}

}  // namespace
