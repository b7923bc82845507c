// The table at 200,000 rows in a 1,000-point viewport with simple text cells: reloads with
// uniform and variable heights, scroll frames that each expose new rows (layout and painting of
// what changed), 1,000 scattered removals and 100 insertions at the top, and the cells alive.
// Anchors in the same run: a copy of a 200,000-element list of shared records (what a data
// source that copies its list per cell would pay per cell) and a full repaint of the viewport.
// Times are the thread's CPU time; best of 7 runs unless said otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTrackingArea.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTextCell.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/UidFlags.h"
#include "platform/ui/KPasteboard.h"
#include "ui/list/MessageExport.h"
#include "ui/list/view/MessageListTransfer.h"
#include "ui/list/view/MessagesTableView.h"

#include "EchoRows.h"

using namespace skylark;

namespace {

constexpr qint64 kRows = 200'000;

qint64 cpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double ms(qint64 ns) { return double(ns) / 1e6; }

// Best of `runs`, with `prepare` (untimed) before each.
double bestMs(int runs, const std::function<void()>& prepare, const std::function<void()>& fn) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    if (prepare) prepare();
    const qint64 start = cpuNs();
    fn();
    best = std::min(best, ms(cpuNs() - start));
  }
  return best;
}

class Cell : public KView {
 public:
  Cell() { setViewId(QStringLiteral("c")); }
  QString text;
  void drawRect(KCanvas& canvas, const QRectF&) override { canvas.drawText(KTextCell(text), bounds().adjusted(4, 2, -4, -2)); }
};

class Rows : public KTableViewDataSource, public KTableViewDelegate {
 public:
  qint64 count = kRows;
  bool uniform = true;
  qint64 numberOfRowsInTableView(KTableView&) override { return count; }
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    auto* cell = static_cast<Cell*>(table.makeViewWithIdentifier(QStringLiteral("c")));
    if (!cell) cell = new Cell;
    cell->text = QStringLiteral("Message %1 from someone about something").arg(row);
    return cell;
  }
  std::optional<double> uniformRowHeight(KTableView&) override {
    return uniform ? std::optional<double>(40) : std::nullopt;
  }
  double heightOfRow(KTableView&, qint64 row) override { return 30 + double(row % 3) * 10; }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  KFont::registerFaces();

  auto rows = std::make_shared<Rows>();
  KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });
  KScrollView viewport(QRectF(0, 0, 400, 1000));
  auto* table = new KTableView(QRectF(0, 0, 400, 1000));
  table->setDataSource(rows);
  table->setDelegate(rows);
  table->reloadData();
  viewport.setDocumentView(table);
  viewport.show();
  QApplication::processEvents();

  // Anchor: a copy of the whole list of shared records.
  {
    std::vector<std::shared_ptr<int>> list;
    for (qint64 i = 0; i < kRows; ++i) list.push_back(std::make_shared<int>(int(i)));
    std::vector<std::shared_ptr<int>> copy;
    std::printf("anchor_list_copy_200k_ms: %.3f\n", bestMs(7, [&] { copy.clear(); }, [&] { copy = list; }));
  }

  rows->uniform = true;
  std::printf("reload_uniform_ms: %.3f\n", bestMs(7, nullptr, [&] { table->reloadData(); }));
  rows->uniform = false;
  // The first layout after the reload asks every height and builds the tree.
  std::printf("reload_variable_ms: %.3f\n", bestMs(7, nullptr, [&] {
                table->reloadData();
                (void)table->documentSize();
              }));

  // Scroll frames: 40-point steps from row 1,000 on; each frame exposes new rows. The frame is
  // the scroll, the layout and the painting of what changed.
  for (bool uniform : {true, false}) {
    rows->uniform = uniform;
    table->reloadData();
    viewport.contentView()->scrollToPoint(QPointF(0, 40'000));
    QApplication::processEvents();
    std::vector<double> frames;
    for (int i = 0; i < 600; ++i) {
      const qint64 start = cpuNs();
      viewport.contentView()->scrollToPoint(QPointF(0, 40'000 + 40.0 * (i + 1)));
      QApplication::processEvents();
      frames.push_back(ms(cpuNs() - start));
    }
    std::sort(frames.begin(), frames.end());
    std::printf("scroll_frame_p95_ms%s: %.3f\n", uniform ? "" : "_variable", frames[frames.size() * 95 / 100]);
    std::printf("scroll_frame_median_ms%s: %.3f\n", uniform ? "" : "_variable", frames[frames.size() / 2]);
  }
  std::printf("cells_alive: %zu\n", table->cellsAlive());
  std::printf("visible_rows: %lld\n", (long long)table->visibleRows().length);
  std::printf("anchor_full_repaint_ms: %.3f\n", bestMs(7, nullptr, [&] { table->repaint(); }));

  // 1,000 scattered rows removed without animation, with variable heights; the rows come back
  // untimed before each run.
  rows->uniform = false;
  KIndexSet scattered;
  for (qint64 r = 17; scattered.count() < 1000; r += 197) scattered.add(r);
  std::printf("remove_1000_ms: %.3f\n", bestMs(
                                            7,
                                            [&] {
                                              rows->count = kRows;
                                              table->reloadData();
                                              (void)table->documentSize();
                                            },
                                            [&] {
                                              rows->count -= 1000;
                                              table->removeRowsAtIndexes(scattered, kTableViewAnimationEffectNone);
                                            }));
  for (unsigned effect : {unsigned(kTableViewAnimationEffectNone), unsigned(kTableViewAnimationSlideDown)}) {
    const double t = bestMs(
        7,
        [&] {
          rows->count = kRows;
          table->reloadData();
          viewport.contentView()->scrollToPoint(QPointF(0, 0));
          (void)table->documentSize();
        },
        [&] {
          rows->count += 100;
          table->insertRowsAtIndexes(KIndexSet::range(0, 100), effect);
        });
    std::printf("insert_100_top%s_ms: %.3f\n", effect ? "_slide" : "", t);
  }

  // The message list's own table of 200,000 Echo rows (every element shown), scrolled by 40
  // points a frame in the same 1,000-point viewport; after a warm-up no cell may be made.
  {
    auto echo = std::make_shared<bench::EchoRows>();
    echo->count = kRows;
    KScrollView list(QRectF(0, 0, 400, 1000));
    auto* messages = new MessagesTableView(QRectF(0, 0, 400, 1000));
    messages->setDataSource(echo);
    messages->setDelegate(echo);
    messages->reloadData();
    list.setDocumentView(messages);
    list.show();
    QApplication::processEvents();
    const double start = 86.0 * 50'000;
    for (int i = 0; i < 100; ++i) {
      list.contentView()->scrollToPoint(QPointF(0, start - 4000 + 40.0 * i));
      QApplication::processEvents();
    }
    const qint64 warm = echo->cellsMade;
    std::vector<double> frames;
    for (int i = 0; i < 600; ++i) {
      const qint64 t0 = cpuNs();
      list.contentView()->scrollToPoint(QPointF(0, start + 40.0 * (i + 1)));
      QApplication::processEvents();
      frames.push_back(ms(cpuNs() - t0));
    }
    std::sort(frames.begin(), frames.end());
    std::printf("scroll_frame_p95_ms_echo: %.3f\n", frames[frames.size() * 95 / 100]);
    std::printf("scroll_frame_median_ms_echo: %.3f\n", frames[frames.size() / 2]);
    std::printf("echo_cells_made_while_scrolling: %lld\n", (long long)(echo->cellsMade - warm));
    std::printf("echo_cells_alive: %zu\n", messages->cellsAlive());
  }
  // Drags: the pasteboard written for 1,000 selected messages (each in two folders), and the
  // promised export of 100 local messages of 20 kB each, timed on the wall clock, with the longest
  // the main thread went without running its events meanwhile.
  {
    QList<LightModelPtr> selected;
    for (qint64 i = 0; i < 1000; ++i) {
      LightModelPtr m = LightModel::initVoid();
      m->setRowid(i + 1);
      m->_realExt()->_subject.set(QStringLiteral("Message %1 about the quarterly figures").arg(i));
      m->_folderUids().setObject(UidFlags::make(1000 + i, 1), 3);
      m->_folderUids().setObject(UidFlags::make(5000 + i, 0), 8);
      selected.append(m);
    }
    MessageListTransfer::Ports ports;
    ports.selection = [&] { return selected; };
    auto transfer = std::make_shared<MessageListTransfer>(ports);
    std::printf("drag_start_1000_ms: %.3f\n", bestMs(7, nullptr, [&] {
                  auto pasteboard = KPasteboard::make();
                  transfer->writeDrag(*pasteboard);
                }));

    const QByteArray raw = QByteArray("From: a@example.org\r\nSubject: x\r\n\r\n") + QByteArray(20'000, 'x');
    const QList<LightModelPtr> hundred = selected.mid(0, 100);
    double best = 1e30, worstBlock = 0;
    for (int run = 0; run < 5; ++run) {
      QTemporaryDir dir;
      QElapsedTimer wall, gap;
      double longest = 0;
      QTimer beat;
      beat.setInterval(1);
      QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed() / 1e6);
        gap.restart();
      });
      beat.start();
      gap.start();
      wall.start();
      bool finished = false;
      const auto job = MessageExport::start(
          hundred, MessageExport::plannedNames(hundred), dir.path(),
          [&](const LightModelPtr&) -> std::optional<QByteArray> { return raw; },
          [&](const MessageExport::Job& j) { finished = j.finished(); });
      MainQueue::shared()->pumpUntil([&] { return finished; }, std::chrono::minutes(5));
      best = std::min(best, wall.nsecsElapsed() / 1e6);
      beat.stop();
      worstBlock = std::max(worstBlock, longest);
    }
    std::printf("export_100_local_ms: %.3f\n", best);
    std::printf("export_100_local_main_blocked_max_ms: %.3f\n", worstBlock);
  }
  return 0;
}
