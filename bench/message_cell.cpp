// The message cell: the header painted closed and open against one text cell's draw; a
// population against a simple text cell's; the live views while a 50-message conversation with
// every message open scrolls by; a 100-KB body from population to its first painted frame against
// a bare web view loading the same HTML through our scheme. Anchors in the same run; times are
// thread CPU (best of the rounds) except the first paint, which is wall time (median).
#include "BenchConversation.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/QPainterCanvas.h"
#include "platform/web/HtmlPrepass.h"
#include "platform/web/MessageSchemeHandler.h"
#include "platform/web/PolicyPage.h"
#include "platform/web/WebPageFactory.h"
#include "ui/reader/BodyCellView.h"
#include "ui/reader/MessageWebView.h"

#include <QElapsedTimer>
#include <QWebEngineView>

#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

namespace {

double paintMs(KView& view, QImage& image) {
  return bestThreadSeconds(200, [&] {
           QPainterCanvas canvas(image);
           view.drawRect(canvas, view.bounds());
         }) * 1e3;
}

// A bare view loading the HTML through our scheme: the anchor of the first paint.
double bareFirstPaintMs(const QString& html, qint64 row) {
  MessagePageContent c;
  c.account = 1;
  c.row = row;
  c.revision = 1;
  c.html = prepareMessageHtml(html, {}).toUtf8();
  MessagePagePolicy policy;
  policy.generation = quint64(row);
  policy.nonce = MessagePagePolicy::randomToken();
  const QString token = MessagePagePolicy::randomToken();
  policy.ownUrl = benchWebProfile()->schemeHandler()->registerPage(token, std::move(c));
  QWebEngineView view;
  view.resize(816, 700);
  auto* page = WebPageFactory::makePage(WebPageFactory::Kind::Message, *benchWebProfile(), policy, &view);
  view.setPage(page);
  view.show();
  QElapsedTimer t;
  t.start();
  page->loadOwn();
  waitFor([&] { return painted(&view); });
  return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  BenchApp app(argc, argv);

  // Headers.
  {
    Pane pane;
    const auto a = pane.facts->add(1, 10, 100), b = pane.facts->add(2, 10, 200);
    (void)a;
    pane.facts->files << 2;
    pane.facts->texts[2].cc = QStringLiteral("Bob Example");
    pane.show(b);
    waitFor([&] { return false; }, 300);
    auto* open = dynamic_cast<BodyCellView*>(pane.controller->table()->viewAtColumn(0, 0, false));
    auto* closed = dynamic_cast<BodyCellView*>(pane.controller->table()->viewAtColumn(0, 1, false));
    QImage image(QSize(900, 600), QImage::Format_ARGB32_Premultiplied);
    KTextCell text(QStringLiteral("Noah Fielding"), KFont::boldSystem(13));
    const double anchor = bestThreadSeconds(2000, [&] {
                            QPainterCanvas canvas(image);
                            canvas.drawText(text, QRectF(40, 10, 140, 20));
                          }) * 1e3;
    const double closedMs = paintMs(*closed, image), openMs = paintMs(*open, image);
    std::printf("anchor_text_cell_ms: %.4f\n", anchor);
    std::printf("header_closed_ms: %.4f\n", closedMs);
    std::printf("header_closed_ratio: %.2f (limit 6)\n", closedMs / anchor);
    std::printf("header_open_ms: %.4f\n", openMs);
    std::printf("header_open_ratio: %.2f (limit 8)\n", openMs / anchor);

    // Population of a closed row's cell against setting a simple text cell's text.
    const LightModelPtr message = pane.controller->core().MessageForRow(1);
    const double populate = bestThreadSeconds(500, [&] {
                              closed->ReuseBodyCell();
                              closed->Populate(message, 1);
                            }) * 1e3;
    KView simple;
    QString label;
    const double simplePopulate = bestThreadSeconds(500, [&] {
                                    label = QStringLiteral("Message %1 from someone").arg(1);
                                    simple.setDrawingBlock([label](KView& v, KCanvas& c, const QRectF&) {
                                      c.drawText(KTextCell(label), v.bounds());
                                    });
                                    simple.setNeedsDisplay();
                                  }) * 1e3;
    std::printf("anchor_simple_populate_ms: %.4f\n", simplePopulate);
    std::printf("populate_ms: %.4f\n", populate);
    std::printf("populate_ratio: %.2f (limit 10)\n", populate / simplePopulate);
  }

  // Live views while a 50-message conversation, every message open, scrolls by.
  {
    Pane pane(QSizeF(900, 700));
    pane.settings.showAllExpanded = true;
    LightModelPtr newest;
    for (qint64 i = 1; i <= 50; ++i) {
      newest = pane.facts->add(i, 10, i * 60);
      pane.content.html.insert(i, QStringLiteral("<p>Message %1</p>").arg(i) + QStringLiteral("<p>text</p>").repeated(int(i % 9) * 3));
    }
    pane.show(newest);
    waitFor([&] { return false; }, 500);
    KClipView* clip = pane.view->scrollLeft2()->contentView();
    int excess = -100;
    for (double y = 0; y < pane.controller->table()->documentSize().height(); y += 120) {
      clip->scrollToPoint(QPointF(0, y));
      waitFor([&] { return false; }, 30);
      const KRowRange range = pane.controller->table()->rowsInRect(clip->documentVisibleRect());
      int openVisible = 0;
      for (qint64 r = range.location; r < range.end(); ++r) openVisible += pane.controller->core().isShowingFull(r);
      excess = std::max(excess, pane.controller->liveViewCount() - (openVisible + 1));
    }
    std::printf("live_views_max: %d (limit 8)\n", pane.controller->liveViewsMax());
    std::printf("live_views_max_minus_visible_open_plus_1: %d (limit 0)\n", excess);
  }

  // First paint of a 100-KB body: population to the first painted frame.
  {
    const QString body = bodyOfKb(100);
    std::vector<double> ours, bare;
    for (int i = 0; i < 5; ++i) {
      bare.push_back(bareFirstPaintMs(body, 9000 + i));
      Pane pane(QSizeF(900, 700));
      const auto m = pane.facts->add(100 + i, 100 + i, 100);
      pane.content.html.insert(100 + i, body);
      QElapsedTimer t;
      t.start();
      pane.controller->RefreshBodyTable({m}, true);
      waitFor([&] {
        MessageWebView* v = pane.controller->liveViewFor(pane.controller->core().keyOfRow(0));
        return v && v->loadedHtml() && painted(v);
      });
      ours.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("anchor_bare_first_paint_ms: %.1f\n", median(bare));
    std::printf("first_paint_ms: %.1f\n", median(ours));
    std::printf("first_paint_ratio: %.2f (limit 1.3)\n", median(ours) / median(bare));
  }
  return 0;
}
