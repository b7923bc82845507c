// The message view's costs against a fresh page's load on the warm mail profile (the anchor, same
// run): selecting a 110-KB newsletter of 500 blocked images until its first drawn frame; the
// memory of a 100,000-px message shown against a 1,000-px one (each in a child process of its
// own); and how often the row is laid out again while 200 allowed images arrive.
#include "BenchStats.h"
#include "BenchWeb.h"

#include "platform/web/HtmlPrepass.h"

#include <QApplication>
#include <QImage>
#include <QProcess>

#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

namespace {

QString newsletter500() {
  QString html = QStringLiteral("<div style=\"width:600px;margin:0 auto;font-family:'Liberation Sans'\">"
                                "<h1 style=\"background:#1d3557;color:#fff;padding:12px\">The Weekly Harvest</h1>");
  for (int i = 0; i < 500; ++i)
    html += QStringLiteral("<table><tr><td><img src=\"https://cdn.shop.example.com/p/%1.jpg\" width=80 height=60 alt=\"\"></td>"
                           "<td><b>Item %1</b> <span style=\"color:#555\">a fine thing, freshly picked</span> "
                           "<a href=\"https://shop.example.com/i/%1?utm=n\">buy</a></td></tr></table>\n")
                .arg(i);
  html += QStringLiteral("</div>");
  return html;
}

bool drawn(const QImage& image) {
  // Anything but the page's white background in the top band: the heading's dark band.
  for (int y = 0; y < std::min(image.height(), 120); y += 3)
    for (int x = 0; x < image.width(); x += 7)
      if (image.pixelColor(x, y) == QColor(0x1d, 0x35, 0x57)) return true;
  return false;
}

int rssChild(bool tall) {
  ViewRig rig;
  rig.make(800, 600);
  const int height = tall ? 100000 : 1000;
  rig.html[1] = QStringLiteral("<div style=\"height:%1px;background:repeating-linear-gradient(#fff 0 40px,#dde 40px 80px)\">"
                               "<p>A message of %1 px.</p></div>")
                    .arg(height - 20);
  rig.show(1);
  settle(1500);
  printf("rss: %.1f\n", rssTreeMb());
  printf("content: %.0f view: %.0f\n", rig.view->contentHeight(), rig.view->frame().height());
  return 0;
}

double runChild(const QString& program, const char* mode) {
  QProcess child;
  child.start(program, {QStringLiteral("--rss-child"), QString::fromLatin1(mode)});
  child.waitForFinished(120000);
  for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
    if (line.startsWith("rss: ")) return line.mid(5).toDouble();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool child = argc > 2 && QByteArray(argv[1]) == "--rss-child";
  prepareWebEnvironment();
  MailWebProfile::prepareProcess();
  QApplication app(argc, argv);
  if (child) return rssChild(QByteArray(argv[2]) == "tall");

  QWebEngineView anchorView;
  for (int i = 0; i < 3; ++i) {
    Page warm = makePage("<p>warm</p>", 10 + i, 600, &anchorView);
    loadMs(warm);
  }
  std::vector<double> empty;
  for (int i = 0; i < 20; ++i) {
    Page p = makePage(prepareMessageHtml(QString(), {}).toUtf8(), 100 + i, 600, &anchorView);
    empty.push_back(loadMs(p));
    benchWebProfile()->schemeHandler()->unregisterPage(p.token);
  }

  ViewRig rig;
  rig.settings.autoLoadImage = false;  // the 500 images stay blocked
  rig.make(800, 600);
  const QString letter = newsletter500();
  std::vector<double> firstFrame, loadEnd;
  for (int i = 0; i < 15; ++i) {
    rig.html[200 + i] = letter;
    rig.html[300 + i] = QStringLiteral("<div style=\"height:600px\"></div>");
    rig.show(300 + i);  // a blank-topped page in between
    QElapsedTimer t;
    t.start();
    rig.view->LoadContentDirectly(ViewRig::message(200 + i), 0);
    waitPainted(rig.view.get(), drawn);
    firstFrame.push_back(t.nsecsElapsed() / 1e6);
    waitFor([&] { return rig.view->loadedHtml(); });
    loadEnd.push_back(t.nsecsElapsed() / 1e6);
  }

  // The same newsletter as a bare page on the profile, outside the message view: what the engine
  // alone takes to its first frame.
  std::vector<double> bare;
  for (int i = 0; i < 15; ++i) {
    Page blank = makePage(prepareMessageHtml(QStringLiteral("<div style=\"height:600px\"></div>"), {}).toUtf8(), 700 + i, 600, &anchorView);
    loadMs(blank);
    Page p = makePage(prepareMessageHtml(letter, {}).toUtf8(), 800 + i, 600, &anchorView);
    QElapsedTimer t;
    t.start();
    p.page->loadOwn();
    waitPainted(&anchorView, drawn);
    bare.push_back(t.nsecsElapsed() / 1e6);
  }

  // 200 allowed images arriving over about a second, each changing the page's height.
  ImageServer server(5);
  rig.settings.autoLoadImage = true;
  QString images;
  for (int i = 0; i < 200; ++i) images += QStringLiteral("<img src=\"%1/img/%2.png?n=%3\"><br>").arg(server.base()).arg(10 + i % 7).arg(i);
  rig.html[500] = images;
  // Counted from the start of the load: the load itself ends only after the last image.
  rig.view->LoadContentDirectly(ViewRig::message(500), 0);
  int atFirst = -1, atLast = -1;
  waitFor([&] {
    if (atFirst < 0 && server.served >= 1) atFirst = rig.view->relayouts();
    if (atLast < 0 && server.served >= 200) atLast = rig.view->relayouts();
    return atLast >= 0 && rig.view->loadedHtml();
  });
  settle(200);
  // The relayouts while the images arrive, and the last one they caused.
  const int relayouts = rig.view->relayouts() - atFirst;
  const double window = std::max(1.0, double(server.lastMs - server.firstMs)) / 1000.0;

  const double emptyMs = median(empty), frameMs = median(firstFrame);
  printf("empty_load_ms: %.2f\n", emptyMs);
  printf("select_to_first_frame_ms: %.2f\n", frameMs);
  printf("first_frame_ratio: %.2f (limit 3)\n", frameMs / emptyMs);
  printf("select_to_first_frame_range_ms: %.0f-%.0f\n", best(firstFrame), *std::max_element(firstFrame.begin(), firstFrame.end()));
  printf("bodies_in_two_steps: %d (%d the rest released by the first frame)\n", benchWebProfile()->schemeHandler()->heldBodies(),
         benchWebProfile()->schemeHandler()->releasedByPage());
  printf("select_to_load_end_ms: %.2f (the remote-images bar can show)\n", median(loadEnd));
  printf("bare_page_first_frame_ms: %.2f (the engine alone, same page)\n", median(bare));
  printf("relayouts: %d over %.2f s while %d images arrived (%d asked)\n", relayouts, window, server.served, server.asked);
  printf("relayouts_per_s: %.1f (limit 60)\n", relayouts / window);
  fflush(stdout);
  const double tall = runChild(QCoreApplication::applicationFilePath(), "tall");
  const double shortRss = runChild(QCoreApplication::applicationFilePath(), "short");
  printf("tall_rss_mb: %.0f\n", tall);
  printf("short_rss_mb: %.0f\n", shortRss);
  printf("tall_ratio: %.2f (limit 1.5)\n", tall / shortRss);
  return 0;
}
