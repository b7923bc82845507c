// The sharded set: the shard rule, file names, side files and whole-set statements.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "store/DbMsg.h"
#include "store/DbMulti.h"

using namespace skylark;

namespace {

// Row ids start at 1, so a shard's last id is a multiple of the bunch: 50000 is still in shard 0
// and 50001 opens shard 1. Zero and negative ids all give -1, not a shard further down.
TEST(DbMultiRule, RidFromRowId) {
  const struct {
    qint64 rowid, rid;
  } cases[] = {{1, 0}, {50000, 0}, {50001, 1}, {100000, 1}, {100001, 2}, {0, -1}, {-5, -1}};
  for (const auto& c : cases) EXPECT_EQ(DbMulti::ridFromRowId(c.rowid, 50000), c.rid) << c.rowid;
}

TEST(DbMultiRule, FileNamesAndRidFromPath) {
  // The name carries the rid, then the first and last row id of its range: for rid 3 that is 3 *
  // 50000 + 1 = 150001 up to 4 * 50000 = 200000.
  EXPECT_EQ(DbMulti::fileNameForRid("Message", 0, 50000), "Message_0_1_50000.db");
  EXPECT_EQ(DbMulti::fileNameForRid("Message", 3, 50000), "Message_3_150001_200000.db");
  const struct {
    const char* path;
    std::optional<qint64> rid;
  } cases[] = {{"Message_3_150001_200000.db", 3},
               {"/a/b/Message_0_1_50000.db-wal", 0},
               {"Message_0_1_50000.db-shm", 0},
               {"Message_-1_-49999_0.db", -1},
               {"Message_x_1.db", 0},
               {"notes.txt", std::nullopt}};
  // Folder and side file suffix do not change the answer, and a minus sign is kept. A part that is
  // no number reads as 0, while a name without that part gives no rid at all.
  for (const auto& c : cases) EXPECT_EQ(DbMulti::ridFromPath(c.path), c.rid) << c.path;
}

struct SetFixture : ::testing::Test {
  QTemporaryDir dir;
  DbMultiPtr open(qint64 bunch = 50000) { return DbMulti::initWithName<DbMsg>("Message", dir.path(), bunch, true); }
};

TEST_F(SetFixture, OpensShardsOnDemandOncePerRid) {
  DbMultiPtr set = open();
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->dictdbs().isEmpty());
  const DbQuillPtr three = set->dbForRid(3);
  EXPECT_EQ(three->description(), "Message_3_150001_200000.db");
  EXPECT_TRUE(QFile::exists(dir.filePath("Message/Message_3_150001_200000.db")));
  // The handles themselves are compared, so a second object on the same file would fail here. Row
  // id 150001 is the first of shard 3 and must lead to the same one.
  EXPECT_EQ(set->dbForRid(3), three);
  EXPECT_EQ(set->dbForRowId(150001), three);
  EXPECT_EQ(set->lastDb(), three);
  EXPECT_EQ(three->rid(), 3);

  // Row id 0 opens nothing.
  EXPECT_FALSE(set->Select(QStringLiteral("select * from Message"), {}, 0).has_value());
  // Shard 3's own file name does not contain _0_, so a match could only be a shard 0 made by the
  // call above.
  EXPECT_EQ(QDir(dir.filePath("Message")).entryList(QDir::Files).filter(".db").filter("_0_").size(), 0);
  // Reading a row of a range without a file finds nothing and makes no file...
  const auto rows = set->Select(QStringLiteral("select * from Message"), {}, 60000);
  // Row id 60000 belongs to shard 1, a valid range, so the answer is an empty list. Row id 0 has
  // no shard and gives no value.
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->isEmpty());
  EXPECT_FALSE(QFile::exists(dir.filePath("Message/Message_1_50001_100000.db")));
  EXPECT_EQ(set->existingDbForRowId(60000), nullptr);
  // ...writing one starts its file, with its tables.
  EXPECT_TRUE(set->Generic(QStringLiteral("create table if not exists z (x)"), {}, 60000));
  EXPECT_TRUE(QFile::exists(dir.filePath("Message/Message_1_50001_100000.db")));
  EXPECT_NE(set->existingDbForRowId(60000), nullptr);
}

TEST_F(SetFixture, EmptySetCreatesShardZeroForLastDb) {
  DbMultiPtr set = open();
  EXPECT_EQ(set->lastDb()->rid(), 0);
  EXPECT_TRUE(QFile::exists(dir.filePath("Message/Message_0_1_50000.db")));
}

TEST_F(SetFixture, ReopenFindsShardsOnceIgnoringSideFilesAndStrangers) {
  {
    DbMultiPtr set = open();
    ASSERT_TRUE(set->Generic(QStringLiteral("create table if not exists z (x)"), {}, 1));
    // Asking for the shard is enough to make its file; no statement has to run on it.
    set->dbForRid(-1);
  }
  // A WAL shard keeps its -wal/-shm files; a stray file has no rid.
  QFile side(dir.filePath("Message/Message_0_1_50000.db-wal"));
  if (!side.exists()) {
    ASSERT_TRUE(side.open(QIODevice::WriteOnly));
  }
  side.close();
  QFile stray(dir.filePath("Message/readme"));
  ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
  stray.close();
  DbMultiPtr set = open();
  // The -wal name also parses to rid 0, yet shard 0 is listed once and readme adds no key.
  EXPECT_EQ(set->dictdbs().keys(), (QList<qint64>{-1, 0}));
}

TEST_F(SetFixture, WholeSetStatements) {
  DbMultiPtr set = open(10);
  // With no shard nothing can fail, so a statement for the whole set answers true without having
  // run.
  EXPECT_TRUE(set->Generic(QStringLiteral("delete from Message")));  // no shard yet
  EXPECT_TRUE(set->SelectAllParallel(QStringLiteral("select 1 as one")).isEmpty());
  set->dbForRid(0);
  EXPECT_EQ(set->SelectAllParallel(QStringLiteral("select 1 as one")), set->SelectAll(QStringLiteral("select 1 as one")));
  set->dbForRid(1);
  set->dbForRid(2);
  EXPECT_EQ(set->SelectAllParallel(QStringLiteral("select rid from (select 1 as rid)")).size(), 3);
  // One shard without the table fails; the others still run the statement.
  ASSERT_TRUE(set->dbForRid(1)->Generic(QStringLiteral("create table only1 (x)")));
  EXPECT_FALSE(set->Generic(QStringLiteral("insert into only1 values (1)")));
  // Shards 0 and 2 lack the table and cause the false above, while shard 1 keeps its row: false
  // from the whole set does not mean that nothing was written.
  EXPECT_EQ(set->dbForRid(1)->Count("only1"), 1);
  EXPECT_TRUE(set->RemoveFromDisk());
  EXPECT_FALSE(QDir(dir.filePath("Message")).exists());
}

}  // namespace
