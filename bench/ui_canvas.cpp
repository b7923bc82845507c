// The drawing kit's cost per list-row element: a plus-darker strip over an opaque image, a
// 40-character text cell, and measuring a string; each beside a plain QPainter anchor doing the
// nearest equivalent, at device-pixel ratio 1 and then 2. The _cold lines use strings the width
// cache has not seen. Then the appearance layer: building the colour table, a profile picture's
// average colour, each drawing template and the badge button's badge.
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/QPainterCanvas.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/DropButton.h"
#include "ui/appearance/QuillImage.h"
#include "ui/appearance/Templates.h"
#include "platform/ui/KImageRegistry.h"
#include "ui/appearance/QuillLabelsView.h"
#include "ui/appearance/ViewFactories.h"
#include "ui/appearance/WindowFlip.h"

using namespace skylark;

namespace {

const QString kText = QStringLiteral("Quarterly budget review moved to Thursday");  // 40 characters

// The thread's own CPU time in nanoseconds: on a shared machine, time spent waiting for a core
// would otherwise count as drawing time.
qint64 cpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Microseconds of CPU per call: the median of 15 rounds, each long enough to time reliably.
double perCallUs(const std::function<void()>& fn) {
  for (int i = 0; i < 200; ++i) fn();  // warm caches (glyphs, font engines)
  int n = 1;
  for (;;) {
    const qint64 start = cpuNs();
    for (int i = 0; i < n; ++i) fn();
    if (cpuNs() - start > 2'000'000) break;
    n *= 2;
  }
  std::vector<double> rounds;
  for (int r = 0; r < 15; ++r) {
    const qint64 start = cpuNs();
    for (int i = 0; i < n; ++i) fn();
    rounds.push_back(double(cpuNs() - start) / 1000.0 / n);
  }
  std::nth_element(rounds.begin(), rounds.begin() + 7, rounds.end());
  return rounds[7];
}

QImage opaqueImage(QSize points, double ratio) {
  QImage img(points * ratio, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(ratio);
  img.fill(KColor::hsbDegrees(210, 0, 0.97f, 1));
  return img;
}

void run(double ratio) {
  const QString suffix = ratio == 1 ? QString() : QStringLiteral("_dpr2");
  auto line = [&](const char* name, double v) { std::printf("%s%s: %.2f\n", name, qPrintable(suffix), v); };

  // The account bar of a row: a flat translucent gradient drawn plus-darker into 6 x 100 points.
  QImage strip = opaqueImage({40, 100}, ratio);
  const QColor bar = KColor::withAlpha(KColor::hsbDegrees(12, 0.79f, 0.93f, 1), 0.9f);
  {
    QPainterCanvas canvas(strip);
    const std::vector<KGradientStop> stops = {{bar, 0}, {bar, 1}};
    line("plusdarker_strip_us", perCallUs([&] {
           canvas.save();
           canvas.setCompositing(KCompositing::plusDarker);
           canvas.drawGradient(KPath::roundedRect(QRectF(10, 0, 6, 100), 0, 0), stops, 90);
           canvas.restore();
         }));
    // The same strip through a layer, as any non-rectangular plus-darker element goes.
    line("plusdarker_strip_layer_us", perCallUs([&] {
           canvas.save();
           canvas.setCompositing(KCompositing::plusDarker);
           canvas.drawGradient(KPath::roundedRect(QRectF(10, 0, 6, 100), 1, 1), stops, 90);
           canvas.restore();
         }));
  }
  {
    QPainter p(&strip);
    line("anchor_qpainter_strip_us", perCallUs([&] { p.fillRect(QRectF(20, 0, 6, 100), bar); }));
  }

  // A sender line: a text cell made afresh, truncating, with a background, as rows draw them.
  QImage row = opaqueImage({320, 20}, ratio);
  const KFont font = KFont::named(QStringLiteral("helvetica Neue bold"), 13);
  const QColor subject = KColor::hsbDegrees(210, 0.12f, 0.35f, 1);
  {
    QPainterCanvas canvas(row);
    line("textcell_us", perCallUs([&] {
           KTextCell cell(kText, font, subject);
           cell.setTruncatesLastVisibleLine(true);
           cell.setDrawsBackground(true);
           cell.setBackgroundColor(KColor::white());
           canvas.drawText(cell, QRectF(4, 2, 300, 17));
         }));
  }
  {
    QPainter p(&row);
    p.setFont(font.qfont());
    p.setPen(subject);
    line("anchor_qpainter_text_us", perCallUs([&] {
           p.fillRect(QRectF(4, 2, 300, 17), Qt::white);
           p.drawText(QPointF(6, 14), kText);
         }));
  }

  line("measure_us", perCallUs([&] {
         const QSizeF s = KCanvas::measure(kText, font, 17);
         if (s.width() <= 0) std::abort();
       }));
  // Strings never measured before: more than the width cache holds, taken in turn.
  QStringList fresh;
  for (int i = 0; i < 9000; ++i) fresh << kText.left(34) + QString::number(100000 + i);
  int next = 0;
  line("measure_cold_us", perCallUs([&] {
         const QSizeF s = KCanvas::measure(fresh[next++ % fresh.size()], font, 17);
         if (s.width() <= 0) std::abort();
       }));
  {
    QPainterCanvas canvas(row);
    line("textcell_cold_us", perCallUs([&] {
           KTextCell cell(fresh[next++ % fresh.size()], font, subject);
           cell.setTruncatesLastVisibleLine(true);
           cell.setDrawsBackground(true);
           cell.setBackgroundColor(KColor::white());
           canvas.drawText(cell, QRectF(4, 2, 300, 17));
         }));
  }
  const QFontMetricsF fm(font.qfont());
  line("anchor_metrics_advance_us", perCallUs([&] {
         if (fm.horizontalAdvance(kText) <= 0) std::abort();
       }));
}

// Milliseconds of CPU per call, for work that takes milliseconds.
double perCallMs(const std::function<void()>& fn) { return perCallUs(fn) / 1000.0; }

void appearance(double ratio) {
  const QString suffix = ratio == 1 ? QString() : QStringLiteral("_dpr2");
  auto line = [&](const QString& name, double v) { std::printf("%s%s: %.2f\n", qPrintable(name), qPrintable(suffix), v); };

  if (ratio == 1) {
    line(QStringLiteral("colors_build_us"), perCallUs([] {
           const Colors table(false);
           if (!table.baseColor().isValid()) std::abort();
         }));
    // An opaque photo-like picture: a gradient with some noise, so no two columns are alike.
    QImage picture(800, 600, QImage::Format_ARGB32);
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x)
        picture.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 3) % 256, (x ^ y) % 256));
    line(QStringLiteral("average_colour_800x600_ms"), perCallMs([&] {
           if (!quill::GetAverageHSBColorTolm(picture).isValid()) std::abort();
         }));
    // The anchor: one plain pass over the same pixels summing their channels.
    line(QStringLiteral("anchor_pixel_sum_800x600_ms"), perCallMs([&] {
           qint64 sum = 0;
           for (int y = 0; y < 600; ++y) {
             const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
             for (int x = 0; x < 800; ++x) sum += qRed(row[x]) + qGreen(row[x]) + qBlue(row[x]);
           }
           if (sum < 0) std::abort();
         }));
  }

  // Each template drawing a 90 x 24 button into an opaque image, as a bar or banner draws it.
  QImage bar = opaqueImage({120, 40}, ratio);
  QPainterCanvas canvas(bar);
  KButtonCell cell;
  cell.setTitle(QStringLiteral("Archive"));
  cell.setImage(KImageRegistry::shared().imageNamed(QStringLiteral("b_reply"), ratio));
  for (const auto& [name, block] : Templates::sharedTemplates().named()) {
    line(QStringLiteral("template_draw_us_") + name, perCallUs([&] { block(canvas, QRectF(0, 0, 90, 24), cell, false); }));
  }
  line(QStringLiteral("badge_draw_us"), perCallUs([&] { DropButton::drawBadge(canvas, 40, QStringLiteral("12"), false); }));
}

// The views of the reading pane and the sheets: the label chips filled with ten labels, clearing
// a pane of 20,000 subviews, and one frame of a window flip of a 900 x 700 window.
void views() {
  auto line = [](const char* name, double v) { std::printf("%s: %.2f\n", name, v); };
  std::vector<LabelChipFolder> ten;
  for (int i = 0; i < 10; ++i)
    ten.push_back({QStringLiteral("Label %1").arg(i * 37), QColor::fromHsvF(i / 10.0, 0.6, 0.8), 0, i});
  QuillLabelsView chips(QRectF(0, 0, 0, 30), [] { return 0; });
  line("chips_populate_10_us", perCallUs([&] { chips.PopulateLabels(ten); }));
  // The anchor: measuring the ten names alone.
  line("anchor_measure_10_us", perCallUs([&] {
         double w = 0;
         for (const auto& l : ten) w += QuillLabelsView::chipFont().metrics().horizontalAdvance(l.cleanedName);
         if (w < 0) std::abort();
       }));

  std::vector<double> clean, build;
  for (int round = 0; round < 5; ++round) {
    KView pane(QRectF(0, 0, 400, 400));
    qint64 start = cpuNs();
    for (int i = 0; i < 20000; ++i) pane.addSubview(new KView(QRectF(0, i, 10, 1)));
    build.push_back(double(cpuNs() - start) / 1e6);
    // A pane is cleared from an event, after the loop has delivered what adding them posted.
    QCoreApplication::sendPostedEvents();
    start = cpuNs();
    if (quill::CleanFast(pane) != 10001) std::abort();
    clean.push_back(double(cpuNs() - start) / 1e6);
  }
  std::sort(clean.begin(), clean.end());
  std::sort(build.begin(), build.end());
  line("cleanfast_20000_ms", clean[2]);
  line("anchor_add_20000_ms", build[2]);

  QImage a(900, 700, QImage::Format_ARGB32_Premultiplied), b(900, 700, QImage::Format_ARGB32_Premultiplied);
  a.fill(KColor::white());
  b.fill(KColor::lightGray());
  {
    QPainter p(&a);
    p.fillRect(QRect(0, 0, 900, 38), KColor::hsbDegrees(210, 0.05f, 0.93f, 1));
    p.fillRect(QRect(20, 60, 260, 600), KColor::hsbDegrees(210, 0.1f, 0.85f, 1));
  }
  const auto pictures = WindowFlipper::picturesFor(a, b);
  QImage container(900 + 128, 700 + 512, QImage::Format_ARGB32_Premultiplied);
  line("flip_frame_ms", perCallMs([&] {
         container.fill(Qt::transparent);
         QPainter p(&container);
         WindowFlipper::drawPerspectiveFrame(p, pictures, QPointF(64, 256), 0.25, 1);
       }));
  line("anchor_flat_copy_900x700_ms", perCallMs([&] {
         container.fill(Qt::transparent);
         QPainter p(&container);
         p.drawImage(QPointF(64, 256), a);
       }));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  KFont::registerFaces();
  run(1);
  run(2);
  appearance(1);
  appearance(2);
  views();
  return 0;
}
