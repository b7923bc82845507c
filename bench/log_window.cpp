// The log window over a stored log of 1,000,000 rows: opening it to its first drawn page, scroll
// frames through rows read in pages, and the level filter to its first page, with the longest
// stretch the main thread was held meanwhile. Anchors in the same run: a bare table of text cells
// scrolled alike, and the raw id query the filter runs. Open and filter are wall times (their
// reads run off the main thread); frames and stalls the main thread's CPU time; best of 5.
#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "BenchTable.h"
#include "core/LogController.h"
#include "logs/LogStore.h"
#include "logs/LogTableModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTrackingArea.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DbQuill.h"
#include "ui/logs/LogWindow.h"

using namespace skylark;

namespace {

constexpr qint64 kRows = 1'000'000;

double cpuMs() { return bench::threadCpuSeconds() * 1e3; }
double wallMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Runs the main thread's queued work and events until `done`, keeping the longest slice.
double pumpUntil(const std::function<bool()>& done) {
  double longest = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < until) {
    const double start = cpuMs();
    MainQueue::shared()->pump();
    QApplication::processEvents();
    longest = std::max(longest, cpuMs() - start);
  }
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  KFont::registerFaces();
  KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });

  QTemporaryDir dir;
  auto store = LogStore::create(dir.path(), kRows + 1);
  store->append(LogRow{1, LogInfoLevel, 10004, 1'700'000'000, {}, QStringLiteral("1.0"), QStringLiteral("opened")});
  store->flush();
  const auto db = store->database();
  if (!db) {
    std::printf("no store: %s\n", qPrintable(store->error().description));
    return 1;
  }
  // The rest written straight into the same table (the writer's own rate is log_store's figure):
  // four levels and three codes in turn.
  const qint64 codes[] = {10004, 10005, 40000};
  for (qint64 at = 1; at < kRows; at += 10'000)
    (void)db->inTransaction(QStringLiteral("rows"), [&](DbConnection* c, bool*) {
      for (qint64 i = at; i < std::min(kRows, at + 10'000); ++i)
        c->executeUpdate(LogStore::insertStatement(),
                         {1, 1 + i % 4, codes[i % 3], 1'700'000'000 + i, QString(), QStringLiteral("1.0"),
                          QStringLiteral("Checked INBOX of alice@example.com: %1 new, 3 flags changed").arg(i)});
    });
  std::printf("rows_stored: %lld\n", (long long)kRows);

  double open = 1e30;
  std::unique_ptr<LogWindow> window;
  for (int run = 0; run < 5; ++run) {
    window.reset();
    pumpUntil([] { return true; });
    const auto start = std::chrono::steady_clock::now();
    window = std::make_unique<LogWindow>(LogTableModel::create(store, 1));
    window->show();
    const auto& model = window->model();
    pumpUntil([&] { return !model->reading() && model->rowCount() > 0 && model->rowAt(0) != nullptr; });
    QApplication::processEvents();
    open = std::min(open, wallMs(start));
  }
  std::printf("log_open_1m_ms: %.3f\n", open);

  window->resize(1000, 1000);
  QApplication::processEvents();
  const auto& model = window->model();
  const auto settle = [&] { pumpUntil([&] { return !model->reading(); }); };
  auto* scroll = window->table()->enclosingScrollView();
  const std::vector<double> logFrames = scroll ? bench::scrollFrames(*scroll, settle) : std::vector<double>{0};
  const double logP95 = bench::p95(logFrames);
  const double anchorP95 = bench::anchorScrollP95(kRows, 1000, [](qint64 row) {
    return QStringLiteral("Info  1  1.0  2026-12-29 14:00:00  Checked INBOX of alice@example.com: %1 new  FETCH").arg(row);
  });
  std::printf("log_scroll_p95_ms: %.3f\n", logP95);
  std::printf("anchor_table_scroll_p95_ms: %.3f\n", anchorP95);
  std::printf("log_scroll_ratio: %.2f\n", anchorP95 > 0 ? logP95 / anchorP95 : 0.0);

  // The raw id query the Error filter runs, on its own connection's thread of the same file.
  double anchorIds = 1e30;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<qint64> ids;
    db->inDatabase([&](DbConnection* c) {
      DbCursor cursor = c->executeQuery(QStringLiteral("select id from Log where id <= ? and typex = ? order by id desc"),
                                        {kRows, LogErrorLevel});
      while (cursor.next()) ids.push_back(cursor.int64ForColumn(0));
    });
    anchorIds = std::min(anchorIds, wallMs(start));
  }
  scroll->contentView()->scrollToPoint(QPointF(0, 0));
  settle();
  double filter = 1e30, stall = 1e30;
  for (int run = 0; run < 5; ++run) {
    model->setLevel(0);
    settle();
    const auto start = std::chrono::steady_clock::now();
    const double asked = cpuMs();
    model->setLevel(LogErrorLevel);
    double longest = cpuMs() - asked;
    longest = std::max(longest, pumpUntil([&] { return !model->reading() && model->rowCount() > 0 && model->rowAt(0) != nullptr; }));
    filter = std::min(filter, wallMs(start));
    stall = std::min(stall, longest);
  }
  std::printf("filtered_rows: %lld\n", (long long)model->rowCount());
  std::printf("log_filter_1m_ms: %.3f\n", filter);
  std::printf("anchor_id_select_ms: %.3f\n", anchorIds);
  std::printf("log_filter_ratio: %.2f\n", filter / anchorIds);
  std::printf("log_filter_main_stall_ms: %.3f\n", stall);
  window.reset();
  store->close();
  return 0;
}
