// Checkpoints of a write-ahead log off the writer's path: the log reaches the file while the
// writer only commits, the writer's own checkpoint still bounds the log, and the last close still
// moves everything into the file.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "store/DatabaseQueue.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"

using namespace skylark;

namespace {

struct WalFixture : ::testing::Test {
  QTemporaryDir dir;
  QString path() const { return dir.filePath(QStringLiteral("w.db")); }

  // A WAL file whose writer asks for a checkpoint from `ask` pages of log and makes its own at `limit`.
  std::shared_ptr<DatabaseQueue> open(int ask, int limit) {
    auto q = DatabaseQueue::databaseQueueWithPath(path());
    q->inDatabase([&](DbConnection* c) {
      c->executeQuery(QStringLiteral("pragma journal_mode=wal")).next();
      c->executeUpdate(QStringLiteral("pragma synchronous=normal"));
      c->setWalCheckpoints(ask, limit);
      c->executeUpdate(QStringLiteral("create table t (x)"));
    });
    return q;
  }
  static void commit(DatabaseQueue& q, int rows) {
    for (int i = 0; i < rows; ++i) {
      q.inTransaction(QStringLiteral("row"), [&](DbConnection* c, bool*) {
        c->executeUpdate(QStringLiteral("insert into t values (?)"), {QString(3000, QLatin1Char('a' + i % 26))});
      });
    }
  }
  // The rows the database file itself holds, its log left out: a copy of the file alone.
  qint64 rowsInFileAlone() const {
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral("-wal"));
    QFile::remove(copy + QStringLiteral("-shm"));
    if (!QFile::copy(path(), copy)) return -1;
    Error error;
    DbConnection c(copy, &error);
    DbCursor cursor = c.executeQuery(QStringLiteral("select count(*) from t"));
    return cursor.isValid() && cursor.next() ? cursor.int64ForColumn(0) : -1;
  }
};

TEST_F(WalFixture, TheLogReachesTheFileWhileTheWriterOnlyCommits) {
  auto q = open(4, 1000000);  // the writer itself would not checkpoint before a million pages
  commit(*q, 200);
  // Waits for the background's checkpoint, which copies every committed row into the file.
  qint64 rows = -1;
  for (int i = 0; i < 500 && rows != 200; ++i) {
    rows = rowsInFileAlone();
    if (rows != 200) QThread::msleep(20);
  }
  EXPECT_EQ(rows, 200);
  EXPECT_TRUE(q->close().ok());
  EXPECT_EQ(QFileInfo(path() + QStringLiteral("-wal")).size(), 0) << "the last close moved the log into the file";
  EXPECT_EQ(rowsInFileAlone(), 200);
}

TEST_F(WalFixture, TheWritersOwnCheckpointBoundsTheLog) {
  // Asked for at a million pages: the background never runs, so only the writer's own, at 40
  // pages, keeps the log from growing with every commit.
  auto q = open(1000000, 40);
  commit(*q, 400);
  EXPECT_LT(QFileInfo(path() + QStringLiteral("-wal")).size(), 60 * (4096 + 24) + 32);
  EXPECT_GE(rowsInFileAlone(), 360);  // everything but the last few commits is in the file
  EXPECT_TRUE(q->close().ok());
  EXPECT_EQ(rowsInFileAlone(), 400);
}

}  // namespace
