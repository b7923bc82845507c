// The stored log: rows a second through the writer against raw inserts into the same schema in
// batches of the same size, and one Log() on the caller's thread against one bare console line
// to a sink that keeps nothing. Anchors in the same run.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>

#include "core/LogController.h"
#include "core/LogSink.h"
#include "logs/LogStore.h"
#include "store/DbConnection.h"
#include "store/DbQuill.h"
#include "support/InstallKeyForTesting.h"

using namespace skylark;

namespace {

constexpr int kRows = 200'000;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

class DroppingSink final : public LogSink {
 public:
  void write(LogPriority, const QString&) override {}
};

QString lineOf(int i) { return QStringLiteral("Checked INBOX of alice@example.com: %1 new, 3 flags changed").arg(i); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  {
    QTemporaryDir dir;
    auto db = DbQuill::initWithNameFullPath(QStringLiteral("Logs"), dir.filePath(QStringLiteral("Logs.db")), true);
    for (const QString& statement : LogStore::schema()) (void)db->Generic(statement);
    const auto start = std::chrono::steady_clock::now();
    for (int at = 0; at < kRows; at += int(LogStore::kBatch))
      (void)db->inTransaction(QStringLiteral("rows"), [&](DbConnection* c, bool*) {
        for (int i = at; i < at + int(LogStore::kBatch); ++i)
          c->executeUpdate(LogStore::insertStatement(), {1, 2, 10004, 1'700'000'000, QString(), QStringLiteral("1.0"), lineOf(i)});
      });
    std::printf("anchor_insert_rows_s: %.0f\n", kRows / seconds(std::chrono::steady_clock::now() - start));
    (void)db->CloseDb();
  }
  {
    QTemporaryDir dir;
    auto store = LogStore::create(dir.path());
    store->flush();  // the file open
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRows; ++i) {
      LogRow row;
      row.sessionx = 1;
      row.typex = 2;
      row.codex = 10004;
      row.datex = 1'700'000'000;
      row.versionx = QStringLiteral("1.0");
      row.logx = lineOf(i);
      store->append(std::move(row));
      // The writer's queue is bounded: a producer this fast is kept within it.
      if (i % 50'000 == 49'999) store->flush();
    }
    store->flush();
    std::printf("log_append_rows_s: %.0f\n", kRows / seconds(std::chrono::steady_clock::now() - start));
    std::printf("log_dropped: %lld\n", (long long)store->dropped());
  }
  {
    QTemporaryDir dir;
    auto store = LogStore::create(dir.path());
    LogController logger(LogController::Setup{[] { return qint64(1); }});
    logger.setRowSink(skylark::testing::installKeyForTesting(), store);
    ScopedLogSink quiet(std::make_shared<DroppingSink>());
    constexpr int kCalls = 20'000;
    const QString line = lineOf(7);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) ConsoleWrite(LogPriority::Warning, line);
    std::printf("anchor_console_write_us: %.3f\n", seconds(std::chrono::steady_clock::now() - start) * 1e6 / kCalls);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) logger.Log(line, LogInfoLevel, OpSync);
    std::printf("log_call_us: %.3f\n", seconds(std::chrono::steady_clock::now() - start) * 1e6 / kCalls);
    logger.setRowSink(skylark::testing::installKeyForTesting(), nullptr);
    store->close();
  }
  return 0;
}
