// Find in page on a 2-MB page of 50,000 text nodes with 10,000 occurrences: the first highlight
// after a keystroke, the whole pass, the longest slice and the clearing.
#include "BenchStats.h"
#include "BenchWeb.h"

#include "platform/web/FindEngine.h"
#include "platform/web/HtmlPrepass.h"

#include <QApplication>

#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

int main(int argc, char** argv) {
  prepareWebEnvironment();
  MailWebProfile::prepareProcess();
  QApplication app(argc, argv);

  // 25,000 paragraphs of two text nodes each; every fifth node holds the word once.
  QString html;
  html.reserve(2200000);
  for (int i = 0; i < 25000; ++i) {
    // Text nodes are numbered 2i and 2i+1 through the page, so i = 0 puts the word in the first
    // node (0) and i = 2 in the bold one (5). The 50,000 nodes thus hold it 10,000 times, the
    // count checked after each pass.
    const bool a = (2 * i) % 5 == 0, b = (2 * i + 1) % 5 == 0;
    html += QStringLiteral("<p>%1 line %2 of the long letter about the orchard <b>%3 and the river bank</b></p>\n")
                .arg(a ? QStringLiteral("zephyr") : QStringLiteral("breeze"))
                .arg(i)
                .arg(b ? QStringLiteral("zephyr") : QStringLiteral("gentle"));
  }
  std::vector<double> first, whole, slices, clears;
  for (int round = 0; round < 5; ++round) {
    Page p = makePage(prepareMessageHtml(html, {}).toUtf8(), 500 + round, 600);
    loadMs(p);
    FindEngine engine(p.page);
    engine.prepare();
    // Waiting here keeps the engine's preparation out of the keystroke's time.
    waitFor([&] { return engine.prepared(); }, 60000);
    // Negative means no progress yet; only the first progressed signal replaces it, so later ones,
    // the clearing's included, leave the figure alone.
    double firstMs = -1;
    QElapsedTimer t;
    QObject::connect(&engine, &FindEngine::progressed, [&](int, bool) { if (firstMs < 0) firstMs = t.nsecsElapsed() / 1e6; });
    t.start();
    engine.highlightQuery(QStringLiteral("zephyr"), false);
    waitFor([&] { return engine.passDone(); }, 60000);
    const double wholeMs = t.nsecsElapsed() / 1e6;
    if (engine.matches() != 10000) {
      fprintf(stderr, "expected 10000 matches, got %d\n", engine.matches());
      return 1;
    }
    // Read before the clearing starts, since the same key is read again afterwards for the
    // clearing's own longest slice.
    const double maxSlice = engine.lastStatus().value(QStringLiteral("maxSliceMs")).toDouble();
    if (qEnvironmentVariableIsSet("SKYLARK_BENCH_VERBOSE"))
      fprintf(stderr, "pass: %d slices, longest %.1f ms, %.1f ms in them, %.1f ms in the page\n",
              engine.lastStatus().value(QStringLiteral("slices")).toInt(), maxSlice, engine.lastStatus().value(QStringLiteral("busyMs")).toDouble(),
              engine.lastStatus().value(QStringLiteral("passMs")).toDouble());
    t.restart();
    engine.startClearingHighlights();
    waitFor([&] { return engine.passDone(); }, 60000);
    const double clearMs = t.nsecsElapsed() / 1e6;
    const double clearSlice = engine.lastStatus().value(QStringLiteral("maxSliceMs")).toDouble();
    first.push_back(firstMs);
    whole.push_back(wholeMs);
    // The round keeps the worse of the two slices, so the printed limit covers highlighting and
    // clearing alike.
    slices.push_back(std::max(maxSlice, clearSlice));
    clears.push_back(clearMs);
    benchWebProfile()->schemeHandler()->unregisterPage(p.token);
  }
  // Size in UTF-8 bytes of the page as built, before prepareMessageHtml.
  printf("page_kb: %.0f\n", html.toUtf8().size() / 1024.0);
  printf("keystroke_to_first_highlight_ms: %.2f (limit 50)\n", median(first));
  printf("highlight_10k_matches_ms: %.2f (limit 400)\n", median(whole));
  // The worst slice of the five rounds, not a median, so a single long one shows. The limits are
  // only printed: exceeding one leaves the exit code at 0.
  printf("max_slice_ms: %.2f (limit 8)\n", *std::max_element(slices.begin(), slices.end()));
  printf("clear_10k_ms: %.2f (limit 200)\n", median(clears));
  return 0;
}
