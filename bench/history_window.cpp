// The operation-history window over a large history: opening it on 100,000 records to its first
// frame, scroll frames, one status change to its repainted row, and the main thread's share of
// "Delete Operation History" with 1,000 finished and 10,000 unfinished records. Anchors in the
// same run: a raw select of the rows' four columns, and a bare table of text cells scrolled alike.
// Times are the main thread's CPU time; best of 5 unless said otherwise.
#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "BenchTable.h"
#include "accounts/OpModel.h"
#include "logs/HistoryTableModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "ops/Operations.h"
#include "ops/UndoStack.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTableViewDataSource.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KTrackingArea.h"
#include "store/DbConnection.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "support/InstallKeyForTesting.h"
#include "ui/logs/HistoryWindow.h"

using namespace skylark;

namespace {

// Counts the calling thread's CPU time alone, so time spent asleep, or working on another thread,
// adds nothing to a figure. Two readings can be subtracted only when both were taken on the same
// thread.
qint64 cpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double ms(qint64 ns) { return double(ns) / 1e6; }

// Keeps the lowest of the runs, since other load on the machine can only add to a reading. prepare
// and after run outside the clocked span, so set-up and teardown belong there and not in fn.
// Either may be empty: nullptr becomes an empty std::function, which the tests below skip.
double bestMs(int runs, const std::function<void()>& prepare, const std::function<void()>& fn, const std::function<void()>& after = {}) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    if (prepare) prepare();
    const qint64 start = cpuNs();
    fn();
    best = std::min(best, ms(cpuNs() - start));
    if (after) after();
  }
  return best;
}

FolderPtr folderWithRow(qint64 rowid) {
  FolderPtr f = FolderModel::init();
  f->setRowid(rowid);
  return f;
}

// Builds one real move (message row 1000, from folder 1 to folder 2) and takes the bytes the
// operation encodes for itself, so that rows written by plain SQL carry contents in the
// operation's own format.
QByteArray moveInfox() {
  auto op = std::make_shared<OpModel>(kOpTypeMove, folderWithRow(1), folderWithRow(2));
  LightModelPtr m = LightModel::init();
  m->setRowid(1000);
  op->addFolderMessages(std::make_shared<OpFoldersMessages>(folderWithRow(1), QList<LightModelPtr>{m}, QList<qint64>{100}));
  return op->Data();
}

// The body is encoded once and shared by all the rows, and one transaction spans all the inserts.
// datex rises by one a row, so the last row inserted is the newest: 100,000 rows from
// 1,700,000,000 end at 1,700,099,999.
void insertRows(DbQuill& db, qint64 status, int count, qint64 datex) {
  const QByteArray infox = moveInfox();
  (void)db.inTransaction(QStringLiteral("rows"), [&](DbConnection* c, bool*) {
    for (int i = 0; i < count; ++i)
      c->executeUpdate(QStringLiteral("insert into Operation (opType, status, datex, infox) values (?,?,?,?)"),
                       {kOpTypeMove, status, datex + i, infox});
  });
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the QApplication, which picks its platform plugin as it is constructed. A
  // platform already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  KFont::registerFaces();
  // Reports a pointer far outside any window, so that where the real one rests cannot bring hover
  // drawing into the frames.
  KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });

  QTemporaryDir dir;
  auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  StoreSchema::InitLocalDb(*db);
  // 100,000 records still to be carried out: every one of them is loaded and listed.
  insertRows(*db, kOpStatusScheduled, 100'000, 1'700'000'000);
  std::printf("anchor_raw_select_100k_ms: %.3f\n", bestMs(5, nullptr, [&] {
                const DbRows rows = db->Select(QStringLiteral("select idx, opType, status, datex from Operation"));
                if (rows.size() != 100'000) std::printf("rows: %lld\n", (long long)rows.size());
              }));
  auto history = Operations::create(db, UndoStack::create());
  history->Initialize();
  // Set through the class, not on one object: each clearing round below sets it again to its own
  // Operations.
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
  std::printf("records_listed: %lld\n", (long long)history->numberOfRows());

  std::unique_ptr<HistoryWindow> window;
  // The last run's window is dropped in prepare, off the clock. The events are processed inside
  // the timed part because show() alone does not wait for the first paint. The fifth window stays
  // open for the figures that follow.
  std::printf("history_open_100k_ms: %.3f\n", bestMs(5, [&] { window.reset(); }, [&] {
                window = std::make_unique<HistoryWindow>(HistoryTableModel::create(history));
                window->show();
                QApplication::processEvents();
              }));
  window->resize(940, 1000);
  QApplication::processEvents();
  auto* scroll = window->table()->enclosingScrollView();
  const std::vector<double> history_frames = scroll ? bench::scrollFrames(*scroll) : std::vector<double>{0};
  // The index stays inside any list that is not empty: 100 frames give 95, a single one gives 0.
  std::printf("history_scroll_p95_ms: %.3f\n", history_frames[history_frames.size() * 95 / 100]);
  std::printf("anchor_table_scroll_p95_ms: %.3f\n", bench::anchorScrollP95(100'000, 900, [](qint64 row) {
                return QStringLiteral("Scheduled  Move  1  Inbox -> Archive  operation %1").arg(row);
              }));

  // One status change of the newest record, heard, and its row drawn again.
  scroll->contentView()->scrollToPoint(QPointF(0, 0));
  QApplication::processEvents();
  const OpModelPtr top = history->recordAtRow(0);
  double best = 1e30;
  for (int i = 0; i < 20; ++i) {
    // Puts the record back to scheduled before the clock starts, so that each of the 20 updates,
    // to failed and running in turn, is a real change of status.
    top->setStatus(kOpStatusScheduled);
    const qint64 start = cpuNs();
    (void)history->UpdateOpStatus(top, i % 2 ? kOpStatusRunning : kOpStatusFailed);
    // Work posted to the main queue has to run before the events are processed, or the repaint it
    // asks for would fall outside the reading.
    MainQueue::shared()->pump();
    QApplication::processEvents();
    best = std::min(best, double(cpuNs() - start) / 1e3);
  }
  std::printf("status_change_main_us: %.1f\n", best);
  history->store().flush();
  window.reset();

  // Clearing: 1,000 finished and 10,000 unfinished records, the window open.
  QTemporaryDir cleanDir;
  // A second database, so that the 100,000 rows above take no part in the clearing.
  auto cleanDb = DbQuill::initWithName(QStringLiteral("Local"), cleanDir.path(), false);
  StoreSchema::InitLocalDb(*cleanDb);
  double stall = 1e30;
  for (int round = 0; round < 3; ++round) {
    insertRows(*cleanDb, kOpStatusScheduled, 10'000, 1'600'000'000);
    auto clean = Operations::create(cleanDb, UndoStack::create());
    clean->Initialize();
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), clean);
    // The finished records go through Operations itself, from added to running to completed, each
    // borrowing the folder messages of the last listed record. The row count is read afresh each
    // time, so the index names the last row however long the list has grown.
    for (int i = 0; i < 1000; ++i) {
      const OpModelPtr op = clean->AddOperation(kOpTypeMove, clean->recordAtRow(clean->numberOfRows() - 1)->opFolderMessages(), 0,
                                                folderWithRow(1), folderWithRow(2), false);
      (void)clean->UpdateOpStatus(op, kOpStatusRunning);
      (void)clean->UpdateOpStatus(op, kOpStatusCompleted);
    }
    clean->store().flush();
    auto shown = std::make_unique<HistoryWindow>(HistoryTableModel::create(clean));
    shown->show();
    MainQueue::shared()->pump();
    QApplication::processEvents();
    // By now the window is shown and its first events are done, so the reading holds only the
    // call, what it posted to the main queue and the redraw.
    const qint64 start = cpuNs();
    (void)clean->CleanFinished();
    MainQueue::shared()->pump();
    QApplication::processEvents();
    stall = std::min(stall, ms(cpuNs() - start));
    // Flushed before the table is emptied, so that the next round again starts with just its own
    // 10,000 scheduled rows.
    clean->store().flush();
    shown.reset();
    (void)cleanDb->Generic(QStringLiteral("delete from Operation"));
  }
  std::printf("clean_finished_main_stall_ms: %.3f\n", stall);
  return 0;
}
