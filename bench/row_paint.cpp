// One Echo row: a cold paint with every element at ratio 1 (layout and drawing into a fresh row
// image), the blit of the cached image, binding a reused cell to a record, and the hover reveal.
// The same cold paint for each styled theme (Minimal, Evo, Pro, Pro XL, Pro Slim), and scroll
// frames over 200,000 of its rows.
// Then the cold paint of a row of each painted theme, and the message list of 200,000 rows of each
// scrolled by 40 points a frame in a 1,000-point viewport.
// Anchor in the same run: clearing a row-sized image, the least any row paint costs.
// The rows draw with one keeper of the senders' prepared pictures, as the message list hands its
// own to its rows: a sender drawn before costs a look-up, not a fresh scaling of the picture.
// Times are the thread's CPU time: the average over many runs, best of 5 batches.
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/KFont.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTrackingArea.h"
#include "platform/ui/QPainterCanvas.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/IconProxy.h"
#include "ui/list/rows/RowCanvas.h"
#include "ui/list/rows/RowDrawing.h"
#include "ui/list/view/MessagesTableView.h"

#include "platform/ui/KScrollView.h"
#include "ui/list/view/MessagesTableView.h"

#include "EchoRows.h"
#include "ThemeRows.h"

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

// The themes measured beside Echo: their value, their row height outside the extended layout and
// the name their figures carry.
struct Theme {
  qint64 value;
  int height;
  const char* name;
};
const Theme kThemes[] = {
    {4, 84, "minimal"},
    {9, 95, "evo"},
    {3, 89, "pro"},
    {12, 107, "proxl"},
    {10, 50, "proslim"},
};

// A cold paint of a row in the theme: a new row each time, laid out and drawn into the row image.
double coldPaintUs(const Theme& theme, const Colors& colors, IconProxy& pictures) {
  RowContext context;
  context.theme = theme.value;
  context.pictures = &pictures;
  RowCanvas canvas;
  return perCallUs(400, [&](int i) {
    const RowContent content = bench::echoRow(i);
    RowImageKey key;
    key.content = content.revision;
    key.width = 380;
    key.height = theme.height;
    canvas.invalidate();
    canvas.image(key, [&](KCanvas& c) {
      rows::paintRow(c, rows::layoutRow(content, context, {380, double(theme.height)}), content, context, colors);
    });
  });
}

// The 95th percentile of 600 frames scrolling 200,000 rows of the theme by 40 points a frame in a
// 1,000-point viewport (the scroll, the layout and the painting of the rows it exposes).
double scrollFrameP95Ms(const Theme& theme) {
  auto rows = std::make_shared<bench::EchoRows>();
  rows->count = 200'000;
  rows->height = theme.height;
  rows->host.context.theme = theme.value;
  return bench::echoScrollFrameP95Ms(rows);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  KFont::registerFaces();
  const Colors& colors = Colors::sharedColors();
  IconProxy pictures;
  RowContext context;
  context.pictures = &pictures;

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

  for (const Theme& theme : kThemes)
    std::printf("%s_row_paint_us: %.2f\n", theme.name, coldPaintUs(theme, colors, pictures));
  for (const Theme& theme : kThemes)
    std::printf("scroll_frame_p95_ms_%s: %.3f\n", theme.name, scrollFrameP95Ms(theme));
  // Every other theme: a cold row as above, every element the theme has shown.
  struct PaintedTheme {
    qint64 value;
    const char* name;
  };
  const PaintedTheme paintedThemes[] = {
      {5, "starry"}, {8, "starry_xl"}, {2, "candy"}, {7, "buggy"}, {11, "nightliner"},
  };
  for (const PaintedTheme& theme : paintedThemes) {
    RowContext themed;
    themed.theme = theme.value;
    themed.useImportant = themed.usePriority = true;
    themed.pictures = &pictures;
    const QSizeF size(380, bench::themeRowHeight(theme.value));
    std::printf("%s_row_paint_us: %.2f\n", theme.name, perCallUs(400, [&](int i) {
                  const RowContent row = bench::themeRow(i);
                  RowImageKey k;
                  k.content = row.revision;
                  k.width = int(size.width());
                  k.height = int(size.height());
                  canvas.invalidate();
                  canvas.image(k, [&](KCanvas& c) {
                    rows::paintRow(c, rows::layoutRow(row, themed, size), row, themed, colors);
                  });
                }));
  }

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

  // The list of 200,000 rows of each theme scrolled by 40 points a frame; after a warm-up no
  // cell may be made. A frame is the scroll and the display it causes, cold rows included.
  KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });
  for (const PaintedTheme& theme : paintedThemes) {
    auto source = std::make_shared<bench::ThemeRows>(theme.value);
    source->count = 200'000;
    KScrollView list(QRectF(0, 0, 400, 1000));
    auto* table = new MessagesTableView(QRectF(0, 0, 400, 1000));
    table->setDataSource(source);
    table->setDelegate(source);
    table->reloadData();
    list.setDocumentView(table);
    list.show();
    QApplication::processEvents();
    const double start = bench::themeRowHeight(theme.value) * 100'000;
    for (int i = 0; i < 100; ++i) {
      list.contentView()->scrollToPoint(QPointF(0, start - 4000 + 40.0 * i));
      QApplication::processEvents();
    }
    const qint64 warm = source->cellsMade;
    std::vector<double> frames;
    for (int i = 0; i < 600; ++i) {
      const qint64 t0 = cpuNs();
      list.contentView()->scrollToPoint(QPointF(0, start + 40.0 * (i + 1)));
      QApplication::processEvents();
      frames.push_back(double(cpuNs() - t0) / 1e6);
    }
    std::sort(frames.begin(), frames.end());
    std::printf("scroll_frame_p95_ms_%s: %.3f (cells made while scrolling: %lld)\n", theme.name,
                frames[frames.size() * 95 / 100], (long long)(source->cellsMade - warm));
  }
  KTrackingArea::setPointerLocator({});
  return 0;
}
