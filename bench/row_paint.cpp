// One Echo row: a cold paint with every element at ratio 1 (layout and drawing into a fresh row
// image), the blit of the cached image, binding a reused cell to a record, and the hover reveal.
// Anchor in the same run: clearing a row-sized image, the least any row paint costs.
// Times are the thread's CPU time: the average over many runs, best of 5 batches.
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include "platform/ui/KFont.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTrackingArea.h"
#include "platform/ui/QPainterCanvas.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/RowCanvas.h"
#include "ui/list/rows/RowDrawing.h"

#include "EchoRows.h"

using namespace skylark;

namespace {

qint64 cpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Microseconds per call: the best of five batches of `n`.
double perCallUs(int n, const std::function<void(int)>& fn) {
  double best = 1e30;
  for (int batch = 0; batch < 5; ++batch) {
    const qint64 start = cpuNs();
    for (int i = 0; i < n; ++i) fn(batch * n + i);
    best = std::min(best, double(cpuNs() - start) / 1e3 / n);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  KFont::registerFaces();
  const Colors& colors = Colors::sharedColors();
  const RowContext context;

  QImage anchor(380, 86, QImage::Format_ARGB32_Premultiplied);
  std::printf("anchor_row_clear_us: %.2f\n", perCallUs(2000, [&](int) { anchor.fill(Qt::white); }));

  // Cold: a new row each time (its layout, its text, its marks), drawn into the row image.
  RowCanvas canvas;
  std::printf("echo_row_paint_us: %.2f\n", perCallUs(400, [&](int i) {
                const RowContent content = bench::echoRow(i);
                RowImageKey key;
                key.content = content.revision;
                key.width = 380;
                key.height = 86;
                canvas.invalidate();
                canvas.image(key, [&](KCanvas& c) {
                  rows::paintRow(c, rows::layoutRow(content, context, {380, 86}), content, context, colors);
                });
              }));

  // The cached image blitted where the row is on screen.
  RowImageKey key;
  key.content = 1;
  key.width = 380;
  key.height = 86;
  const RowContent content = bench::echoRow(1);
  const KImage& image = canvas.image(key, [&](KCanvas& c) {
    rows::paintRow(c, rows::layoutRow(content, context, {380, 86}), content, context, colors);
  });
  QImage screen(400, 1000, QImage::Format_ARGB32_Premultiplied);
  {
    QPainterCanvas target(screen, true);
    std::printf("echo_row_cached_blit_us: %.2f\n", perCallUs(2000, [&](int i) {
                  target.drawImage(image, QRectF(0, double(i % 11) * 86, 380, 86), QRectF(), KCompositing::sourceOver, 1,
                                   true);
                }));
  }

  // Binding a reused cell: the record's values copied, the controls set, the row laid out.
  KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });
  bench::EchoHost host;
  MessageRowView row(QRectF(0, 0, 380, 86));
  auto* cell = new MessageCellView(QRectF(0, 0, 380, 86));
  row.addSubview(cell);
  row.show();
  QList<LightModelPtr> records;
  for (int i = 0; i < 64; ++i) {
    auto r = LightModel::init();
    r->setAttachmentCount(i % 3);
    records << r;
  }
  std::printf("bind_cell_us: %.2f\n", perCallUs(2000, [&](int i) { cell->Layoutx(records[i % 64], &host); }));
  std::printf("bind_cell_content_us: %.2f\n",
              perCallUs(2000, [&](int i) { cell->bindContent(records[i % 64], bench::echoRow(i), &host); }));

  // The hover reveal: the pointer rests, the delay passes on a manual clock, the buttons show.
  KTrackingArea::setPointerLocator([cell] { return cell->mapToGlobal(QPoint(100, 40)); });
  KScheduler::shared().useManualClock();
  std::printf("hover_reveal_us: %.2f\n", perCallUs(2000, [&](int) {
                cell->mouseEntered();
                KScheduler::shared().advance(std::chrono::milliseconds(300));
                cell->mouseExited();
              }));
  KScheduler::shared().useSystemClock();
  KTrackingArea::setPointerLocator({});
  return 0;
}
