// The web platform's costs against a fresh page's load on the warm mail profile (the anchor,
// same run): a message switch in the view, a page-script round trip, the markup pass over 1 MB,
// and the memory of 20 message pages with one renderer per site against one renderer per page
// (each measured in a child process of its own, the default without --process-per-site).
#include "BenchStats.h"
#include "BenchWeb.h"

#include "platform/web/HtmlPrepass.h"
#include "platform/web/MessageSchemeHandler.h"
#include "platform/web/PolicyPage.h"
#include "platform/web/WebDom.h"
#include "platform/web/WebPageFactory.h"

#include <QApplication>
#include <QProcess>
#include <QWebEngineView>

#include <cstdio>
#include <vector>

using namespace skylark;
using namespace skylark::bench;

namespace {

QByteArray page1000px() {
  return prepareMessageHtml(QStringLiteral("<div style=\"height:980px;background:linear-gradient(#fff,#ccd)\">"
                                           "<p>A message of 1,000 px.</p></div>"),
                            {})
      .toUtf8();
}

// Child: 20 pages of 1,000 px; prints the tree's RSS with one page and with twenty.
int rssChild() {
  std::vector<Page> pages;
  for (int i = 0; i < 20; ++i) {
    pages.push_back(makePage(page1000px(), 1000 + i, 1000));
    loadMs(pages.back());
    if (i == 0) {
      settle(500);
      printf("rss_1: %.1f\n", rssTreeMb());
    }
  }
  settle(1000);
  printf("rss_20: %.1f\n", rssTreeMb());
  return 0;
}

std::pair<double, double> runRssChild(const QString& program, bool perSite) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SKYLARK_BENCH_PER_SITE"), perSite ? QStringLiteral("1") : QStringLiteral("0"));
  env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
  child.setProcessEnvironment(env);
  child.start(program, {QStringLiteral("--rss-child")});
  child.waitForFinished(180000);
  double one = 0, twenty = 0;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    if (line.startsWith("rss_1: ")) one = line.mid(7).toDouble();
    if (line.startsWith("rss_20: ")) twenty = line.mid(8).toDouble();
  }
  return {one, twenty};
}

}  // namespace

int main(int argc, char** argv) {
  const bool child = argc > 1 && QByteArray(argv[1]) == "--rss-child";
  prepareWebEnvironment();
  if (child && qgetenv("SKYLARK_BENCH_PER_SITE") == "0") {
    // The engine's default process model, our schemes registered all the same.
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    MailWebProfile::prepareProcess();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  } else {
    MailWebProfile::prepareProcess();
  }
  QApplication app(argc, argv);
  if (child) return rssChild();

  // Warm the profile and the renderer.
  for (int i = 0; i < 3; ++i) {
    Page warm = makePage("<p>warm</p>", 10 + i, 600);
    loadMs(warm);
  }
  std::vector<double> empty, switches, trips;
  // The anchor: a fresh page with an empty body, swapped into one view as the message view does.
  QWebEngineView anchorView;
  for (int i = 0; i < 30; ++i) {
    Page p = makePage(prepareMessageHtml(QString(), {}).toUtf8(), 100 + i, 600, &anchorView);
    empty.push_back(loadMs(p));
    benchWebProfile()->schemeHandler()->unregisterPage(p.token);
  }
  ViewRig rig;
  rig.make(800, 600);
  for (int i = 1; i <= 31; ++i)
    rig.html[i] = QStringLiteral("<p>Hello,</p><p>a short message, number %1, with a <a href=\"https://example.org\">link</a>.</p>").arg(i);
  rig.show(31);
  for (int i = 1; i <= 30; ++i) switches.push_back(rig.show(i));
  for (int i = 0; i < 300; ++i) {
    bool done = false;
    QElapsedTimer t;
    t.start();
    WebDom(rig.view->page()).call(QStringLiteral("ping"), {}, [&](const QVariant&) { done = true; });
    waitFor([&] { return done; });
    trips.push_back(t.nsecsElapsed() / 1e3);
  }
  QString big;
  while (big.size() < 1024 * 1024)
    big += QStringLiteral("<tr><td class=x style=\"color:#333\"><a href=\"https://example.org/p?id=1\">Item</a> text text "
                          "<img src=\"https://cdn.example.org/i.png\" width=10 height=10></td></tr>\n");
  std::vector<double> prepass;
  for (int i = 0; i < 10; ++i) {
    QElapsedTimer t;
    t.start();
    const QString out = prepareMessageHtml(big, {});
    prepass.push_back(t.nsecsElapsed() / 1e6);
    if (out.isEmpty()) return 1;
  }
  const double emptyMs = median(empty), switchMs = median(switches);
  printf("empty_load_ms: %.2f\n", emptyMs);
  printf("switch_ms: %.2f\n", switchMs);
  printf("switch_ratio: %.2f (limit 1.5)\n", switchMs / emptyMs);
  printf("script_roundtrip_us: %.0f (limit 1000)\n", median(trips));
  printf("prepass_1mb_ms: %.2f (limit 15)\n", median(prepass));
  fflush(stdout);

  const auto perSite = runRssChild(QCoreApplication::applicationFilePath(), true);
  const auto perPage = runRssChild(QCoreApplication::applicationFilePath(), false);
  printf("rss_20_views_mb: %.0f\n", perSite.second);
  printf("rss_20_views_default_mb: %.0f\n", perPage.second);
  printf("rss_ratio: %.2f (limit 0.4)\n", perSite.second / perPage.second);
  printf("rss_per_page_above_first_mb: %.1f (limit 30)\n", (perSite.second - perSite.first) / 19.0);
  return 0;
}
