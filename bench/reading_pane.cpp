// The reading pane: p95 frame time scrolling a 50-message conversation with 5 messages open
// against a simple-cell table scrolled the same way; the empty state's repaint against a plain
// view's; a list row's selection to the body's first painted frame (warm, 50-KB HTML). Anchors
// in the same run. Frames are thread CPU; the selection is wall time (median of 7).
#include "BenchConversation.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTextCell.h"
#include "ui/reader/MessageWebView.h"

#include <QElapsedTimer>

#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

namespace {

double p95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() * 95 / 100];
}

std::vector<double> scrollFrames(KClipView* clip, double height) {
  std::vector<double> frames;
  for (double y = 0; y + 700 < height; y += 40) {
    const double start = threadCpuSeconds();
    clip->scrollToPoint(QPointF(0, y));
    QApplication::processEvents();
    frames.push_back((threadCpuSeconds() - start) * 1e3);
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  BenchApp app(argc, argv);

  // 50 messages, 5 of them open (unread), scrolled top to bottom in 40-point steps.
  {
    Pane pane(QSizeF(900, 700));
    LightModelPtr newest;
    for (qint64 i = 1; i <= 50; ++i) {
      newest = pane.facts->add(i, 10, i * 60);
      if (i % 10 == 5) pane.facts->unread << i;
      pane.content.html.insert(i, QStringLiteral("<p>Message %1</p>").arg(i) + QStringLiteral("<p>A line of text.</p>").repeated(12));
    }
    pane.show(newest);
    waitFor([&] { return false; }, 800);
    KClipView* clip = pane.view->scrollLeft2()->contentView();
    const double height = pane.controller->table()->documentSize().height();
    scrollFrames(clip, height);  // warm: cells made, views loaded
    waitFor([&] { return false; }, 800);
    const std::vector<double> ours = scrollFrames(clip, height);

    KScrollView viewport(QRectF(0, 0, 900, 700));
    auto* table = new KTableView(QRectF(0, 0, 900, 700));
    auto rows = std::make_shared<SimpleRows>();
    for (qint64 r = 0; r < pane.controller->core().DataCount(); ++r) rows->heights << pane.controller->table()->rectOfRow(r).height();
    table->setDataSource(rows);
    table->setDelegate(rows);
    viewport.setDocumentView(table);
    viewport.show();
    table->reloadData();
    QApplication::processEvents();
    scrollFrames(viewport.contentView(), table->documentSize().height());
    const std::vector<double> simple = scrollFrames(viewport.contentView(), table->documentSize().height());
    std::printf("anchor_simple_scroll_p95_ms: %.3f\n", p95(simple));
    std::printf("scroll_p95_ms: %.3f\n", p95(ours));
    std::printf("scroll_p95_ratio: %.2f (limit 3)\n", p95(ours) / p95(simple));
    std::printf("live_views_max: %d\n", pane.controller->liveViewsMax());
  }

  // The empty state against a plain view of the same size.
  {
    Pane pane(QSizeF(900, 700));
    QApplication::processEvents();
    KView plain(QRectF(0, 0, 900, 700));
    plain.setDrawingBlock([](KView& v, KCanvas& c, const QRectF&) {
      c.setFillColor(Qt::white);
      c.fillRect(v.bounds());
    });
    plain.show();
    QApplication::processEvents();
    const double anchor = bestThreadSeconds(30, [&] { plain.repaint(); }) * 1e3;
    const double empty = bestThreadSeconds(30, [&] { pane.view->repaint(); }) * 1e3;
    std::printf("anchor_full_repaint_ms: %.3f\n", anchor);
    std::printf("empty_state_ms: %.3f\n", empty);
    std::printf("empty_state_ratio: %.2f (limit 4)\n", empty / anchor);
  }

  // A row selected in the list to its body's first painted frame, warm (a view in the pool).
  {
    Pane pane(QSizeF(900, 700));
    const QString body = bodyOfKb(50);
    std::vector<double> times;
    for (int i = 0; i < 8; ++i) {
      const auto m = pane.facts->add(200 + i, 200 + i, 100);
      pane.content.html.insert(200 + i, body);
      QElapsedTimer t;
      t.start();
      pane.controller->RefreshBodyTable({m}, true);
      waitFor([&] {
        MessageWebView* v = pane.controller->liveViewFor(pane.controller->core().keyOfRow(0));
        return pane.controller->core().DataCount() == 1 && pane.controller->core().MessageForRow(0) == m && v &&
               v->loadedHtml() && painted(v);
      });
      if (i > 0) times.push_back(t.nsecsElapsed() / 1e6);  // the first one warms the pool
    }
    std::printf("select_to_first_paint_ms: %.1f (limit 100)\n", median(times));
  }
  return 0;
}
