// The database queue: transactions end on every way out of their block, and a file that went
// away while closed is reported instead of being made again empty.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

#include <QElapsedTimer>

#include "core/LogSink.h"
#include "store/DatabaseQueue.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"

using namespace skylark;

namespace {

struct QueueFixture : ::testing::Test {
  QTemporaryDir dir;
  QString path() const { return dir.filePath(QStringLiteral("q.db")); }
  std::shared_ptr<DatabaseQueue> open() {
    auto q = DatabaseQueue::databaseQueueWithPath(path());
    q->inDatabase([](DbConnection* c) { c->executeUpdate(QStringLiteral("create table if not exists t (x)")); });
    return q;
  }
  static qint64 count(DatabaseQueue& q) {
    qint64 n = -1;
    q.inDatabase([&](DbConnection* c) {
      DbCursor cursor = c->executeQuery(QStringLiteral("select count(*) from t"));
      if (cursor.next()) n = cursor.int64ForColumn(0);
    });
    return n;
  }
};

TEST_F(QueueFixture, ThrowingBlockRollsBackAndTheNextWriteLands) {
  auto q = open();
  EXPECT_THROW(q->inTransaction(QStringLiteral("throws"),
                                [](DbConnection* c, bool*) {
                                  c->executeUpdate(QStringLiteral("insert into t values (1)"));
                                  throw std::runtime_error("failed half-way");
                                }),
               std::runtime_error);
  EXPECT_EQ(count(*q), 0);  // the half-done write went with the rollback
  // The file is not left inside the transaction: a second connection can write, and so can we.
  auto other = DatabaseQueue::databaseQueueWithPath(path());
  bool wrote = false;
  other->inDatabase([&](DbConnection* c) { wrote = c->executeUpdate(QStringLiteral("insert into t values (2)")); });
  EXPECT_TRUE(wrote);
  EXPECT_TRUE(q->inTransaction(QStringLiteral("after"), [](DbConnection* c, bool*) {
    c->executeUpdate(QStringLiteral("insert into t values (3)"));
  }));
  EXPECT_EQ(count(*q), 2);
}

TEST_F(QueueFixture, CloseWritesTheLogBackAndAnswersHowItWent) {
  auto q = open();
  q->inDatabase([](DbConnection* c) {
    c->executeQuery(QStringLiteral("pragma journal_mode=wal")).next();
    c->executeUpdate(QStringLiteral("insert into t values (1)"));
  });
  // Another reader holding a snapshot keeps the log in place: nothing is lost, so no error.
  auto reader = DatabaseQueue::databaseQueueWithPath(path());
  reader->inDatabase([](DbConnection* c) {
    c->executeUpdate(QStringLiteral("begin"));
    c->executeQuery(QStringLiteral("select count(*) from t")).next();
  });
  q->inDatabase([](DbConnection* c) { c->executeUpdate(QStringLiteral("insert into t values (2)")); });
  EXPECT_TRUE(q->close().ok());
  reader->inDatabase([](DbConnection* c) { c->executeUpdate(QStringLiteral("rollback")); });
  EXPECT_TRUE(reader->close().ok());
  EXPECT_EQ(QFileInfo(path() + QStringLiteral("-wal")).size(), 0) << "the last close moved the log into the file";
  EXPECT_EQ(count(*q), 2);  // reopened with both rows
  // A close from inside the queue's own closure cannot run and says so.
  Error inside;
  q->inDatabase([&](DbConnection*) { inside = q->close(); });
  EXPECT_FALSE(inside.ok());
  EXPECT_EQ(count(*q), 2);
}

TEST_F(QueueFixture, ThrowingClosureReachesTheCaller) {
  auto q = open();
  EXPECT_THROW(q->inDatabase([](DbConnection*) { throw std::runtime_error("read failed"); }), std::runtime_error);
  EXPECT_EQ(count(*q), 0);
}

TEST_F(QueueFixture, RollbackAskedByTheBlockWritesNothing) {
  auto q = open();
  EXPECT_FALSE(q->inTransaction(QStringLiteral("undo"), [](DbConnection* c, bool* rollback) {
    c->executeUpdate(QStringLiteral("insert into t values (1)"));
    *rollback = true;
  }));
  EXPECT_EQ(count(*q), 0);
}

TEST_F(QueueFixture, FileRemovedWhileClosedIsNotMadeAgain) {
  auto q = open();
  EXPECT_TRUE(q->close().ok());
  ASSERT_TRUE(QFile::remove(path()));
  bool gotConnection = true;
  q->inDatabase([&](DbConnection* c) { gotConnection = c != nullptr; });
  EXPECT_FALSE(gotConnection);
  EXPECT_FALSE(QFile::exists(path()));
}

}  // namespace

// A transaction that holds its file long is no warning in the terminal: the user can do nothing
// about it (the slow transactions' summary goes to the extended log).
TEST_F(QueueFixture, ALongTransactionWritesNoWarning) {
  auto q = open();
  const auto sink = std::make_shared<MemoryLogSink>();
  const ScopedLogSink scoped(sink);
  qint64 held = 0;
  EXPECT_TRUE(q->inTransaction(QStringLiteral("Long"), [&](DbConnection* c, bool*) {
    // Real work until the hold is long, however fast the machine.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() <= 150) {
      DbCursor cursor = c->executeQuery(QStringLiteral(
          "with recursive n(x) as (select 1 union all select x + 1 from n where x < 20000) select count(*) from n"));
      cursor.next();
      c->executeUpdate(QStringLiteral("insert into t values (1)"));
    }
    held = t.elapsed();
  }));
  EXPECT_GT(held, 150);
  for (const QString& line : sink->lines()) EXPECT_FALSE(line.contains(QStringLiteral("WARNING"))) << line.toStdString();
}
