// The stored log over a real Logs.db: rows from many threads stored once and in order, the row
// cap, and the secrets table through the logger to the console sink and the store.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <thread>
#include <vector>

#include "core/LogController.h"
#include "core/LogSink.h"
#include "logs/LogStore.h"
#include "store/DbQuill.h"
#include "support/InstallKeyForTesting.h"

using namespace skylark;

namespace {

DbRows storedRows(LogStore& store) {
  store.flush();
  const auto db = store.database();
  return db ? db->Select(QStringLiteral("select id, sessionx, typex, codex, datex, logx from Log order by id")) : DbRows{};
}

LogRow rowSaying(const QString& text, qint64 typex = LogInfoLevel) {
  LogRow row;
  row.sessionx = 7;
  row.typex = typex;
  row.codex = OpSync;
  row.datex = 1'700'000'000;
  row.logx = text;
  return row;
}

}  // namespace

TEST(LogStore, RowsFromEightThreadsAreStoredOnceEachInTheOrderEachThreadWroteThem) {
  QTemporaryDir dir;
  auto store = LogStore::create(dir.path());
  constexpr int kThreads = 8, kEach = 2'000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) store->append(rowSaying(QStringLiteral("%1 %2").arg(t).arg(i)));
    });
  for (std::thread& w : writers) w.join();
  const DbRows rows = storedRows(*store);
  EXPECT_TRUE(store->error().ok()) << store->error().description.toStdString();
  ASSERT_EQ(rows.size(), kThreads * kEach);
  std::vector<int> next(kThreads, 0);
  qint64 lastId = 0;
  for (const QVariantMap& row : rows) {
    const qint64 id = row.value(QStringLiteral("id")).toLongLong();
    EXPECT_GT(id, lastId);
    lastId = id;
    const QStringList parts = row.value(QStringLiteral("logx")).toString().split(QLatin1Char(' '));
    ASSERT_EQ(parts.size(), 2);
    const int t = parts[0].toInt(), i = parts[1].toInt();
    ASSERT_EQ(i, next[t]) << "thread " << t << " out of order or twice";
    ++next[t];
  }
  EXPECT_EQ(rows.front().value(QStringLiteral("sessionx")).toLongLong(), 7);
  EXPECT_EQ(rows.front().value(QStringLiteral("codex")).toLongLong(), OpSync);
  EXPECT_EQ(store->dropped(), 0);
  // The file is in WAL mode, its rows read again by a second connection after the close.
  store->close();
  auto again = DbQuill::initWithNameFullPath(QStringLiteral("Logs"), dir.filePath(QStringLiteral("Logs.db")), true);
  EXPECT_EQ(again->Select(QStringLiteral("select count(*) as n from Log")).front().value(QStringLiteral("n")).toLongLong(), kThreads * kEach);
  EXPECT_EQ(again->Select(QStringLiteral("PRAGMA journal_mode")).front().first().toString(), QStringLiteral("wal"));
  (void)again->CloseDb();
}

TEST(LogStore, PastItsMostRowsTheOldestGoAndTheNewestStay) {
  QTemporaryDir dir;
  auto store = LogStore::create(dir.path(), 1'000, 100);
  for (int i = 0; i < 2'600; ++i) {
    store->append(rowSaying(QStringLiteral("row %1").arg(i)));
    if (i % 400 == 399) store->flush();
  }
  const DbRows rows = storedRows(*store);
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_LE(rows.size(), 1'000);
  EXPECT_GE(rows.size(), 900);
  EXPECT_EQ(rows.back().value(QStringLiteral("logx")).toString(), QStringLiteral("row 2599"));
  // What stays is the newest run, without a gap.
  const int first = rows.front().value(QStringLiteral("logx")).toString().mid(4).toInt();
  EXPECT_EQ(first + rows.size(), 2'600);
}

// The writer child of the next test (it runs only when that test starts it): rows without end,
// and after each flush the count the file holds by then.
TEST(LogStoreChild, DISABLED_WritesUntilKilled) {
  const QString folder = qEnvironmentVariable("SKYLARK_LOG_CHILD_DIR");
  ASSERT_FALSE(folder.isEmpty());
  auto store = LogStore::create(folder);
  for (int i = 0;; ++i) {
    store->append(rowSaying(QStringLiteral("row %1").arg(i)));
    if (i % 100 == 99) {
      store->flush();
      std::printf("committed %d\n", i + 1);
      std::fflush(stdout);
    }
  }
}

TEST(LogStore, AWriterKilledWhileWritingLeavesAReadableFileOfWholeBatches) {
  QTemporaryDir dir;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SKYLARK_LOG_CHILD_DIR"), dir.path());
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=LogStoreChild.DISABLED_WritesUntilKilled"), QStringLiteral("--gtest_also_run_disabled_tests")});
  ASSERT_TRUE(child.waitForStarted(10'000));
  int committed = 0;
  while (committed < 3'000 && child.waitForReadyRead(20'000))
    while (child.canReadLine()) {
      const QByteArray line = child.readLine().trimmed();
      if (line.startsWith("committed ")) committed = line.mid(10).toInt();
    }
  ASSERT_GE(committed, 3'000) << "the child stopped writing";
  child.kill();  // SIGKILL, between or inside a batch
  ASSERT_TRUE(child.waitForFinished(10'000));
  auto db = DbQuill::initWithNameFullPath(QStringLiteral("Logs"), dir.filePath(QStringLiteral("Logs.db")), true);
  EXPECT_EQ(db->Select(QStringLiteral("PRAGMA integrity_check")).front().first().toString(), QStringLiteral("ok"));
  const DbRows rows = db->Select(QStringLiteral("select logx from Log order by id"));
  // Every row the child knew committed, then at most whole later batches: a run from row 0 on.
  EXPECT_GE(rows.size(), committed);
  for (qsizetype i = 0; i < rows.size(); ++i)
    ASSERT_EQ(rows[i].value(QStringLiteral("logx")).toString(), QStringLiteral("row %1").arg(i));
  (void)db->CloseDb();
}

// Each secret a line may carry, through the logger: the console sink in force (the system log's
// place) and the stored row hold the line without it.
TEST(LogStore, NoSecretReachesTheConsoleOrTheStore) {
  QTemporaryDir dir;
  auto store = LogStore::create(dir.path());
  LogController logger(LogController::Setup{[] { return qint64(3); }});
  logger.setRowSink(skylark::testing::installKeyForTesting(), store);
  auto console = std::make_shared<MemoryLogSink>();
  ScopedLogSink scoped(console);
  const QString companion = QStringLiteral("9f2c4e6a8b0d1f3e5a7c9b1d3f5e7a9c0b2d4f6e8a1c3e5b7d9f0a2c4e6b8d0f");
  struct Case {
    QString line, secret, kept;
  } cases[] = {
      {QStringLiteral("Sent: alice@127.0.0.1] a1 LOGIN alice s3cret-Passw0rd"), QStringLiteral("s3cret-Passw0rd"), QStringLiteral("LOGIN")},
      {QStringLiteral("Sent: alice@127.0.0.1] a2 AUTHENTICATE XOAUTH2 dXNlcj1hbGljZQFhdXRoPUJlYXJlciB5YTI5LmEwQWZIAQE="),
       QStringLiteral("dXNlcj1hbGljZQFhdXRoPUJlYXJlciB5YTI5LmEwQWZIAQE="), QStringLiteral("AUTHENTICATE")},
      {QStringLiteral("token refresh answered: Authorization: Bearer ya29.a0AfH6SM-secret_token"), QStringLiteral("ya29.a0AfH6SM-secret_token"),
       QStringLiteral("Bearer")},
      {QStringLiteral("settings posted user=alice&password=hunter2&save=1"), QStringLiteral("hunter2"), QStringLiteral("user=alice")},
      {QStringLiteral("opening skylark://message?mail=alice@example.com&messageid=<Quarterly plans@example.com>"),
       QStringLiteral("Quarterly plans"), QStringLiteral("skylark://message")},
      {QStringLiteral("channel request refused: ") + companion, companion, QStringLiteral("channel request refused")},
  };
  for (const Case& c : cases) logger.Log(c.line, LogErrorLevel, OpSync);
  SystemLog(kLogWordError, QStringLiteral("a3 LOGIN bob other-Secret9"));
  const DbRows rows = storedRows(*store);
  ASSERT_EQ(rows.size(), std::size(cases));
  const QStringList lines = console->lines();
  ASSERT_EQ(lines.size(), qsizetype(std::size(cases)) + 1);
  for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.line.toStdString());
    const QString stored = rows[i].value(QStringLiteral("logx")).toString();
    EXPECT_FALSE(stored.contains(c.secret)) << stored.toStdString();
    EXPECT_FALSE(lines[i].contains(c.secret)) << lines[i].toStdString();
    EXPECT_TRUE(stored.contains(c.kept)) << stored.toStdString();
    EXPECT_TRUE(lines[i].contains(c.kept)) << lines[i].toStdString();
    EXPECT_EQ(rows[i].value(QStringLiteral("typex")).toLongLong(), LogErrorLevel);
    EXPECT_EQ(rows[i].value(QStringLiteral("sessionx")).toLongLong(), 3);
  }
  EXPECT_FALSE(lines.last().contains(QStringLiteral("other-Secret9"))) << lines.last().toStdString();
  // A line without secrets passes untouched.
  logger.Log(QStringLiteral("Checked INBOX: 12 new"), LogErrorLevel, OpSync);
  EXPECT_TRUE(console->lines().last().endsWith(QStringLiteral("Checked INBOX: 12 new")));
  logger.setRowSink(skylark::testing::installKeyForTesting(), nullptr);
  // Nothing of the data folder holds a secret either (the WAL and its index included).
  store->close();
  for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    for (const Case& c : cases) EXPECT_FALSE(bytes.contains(c.secret.toUtf8())) << name.toStdString() << ": " << c.secret.toStdString();
  }
}
