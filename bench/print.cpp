// Printing a message to PDF: the 110-KB newsletter from the click to the written file, against
// the load of an empty message page in the same run. SKYLARK_BENCH_PDF names where the last
// newsletter's PDF is kept (default /tmp/skylark-print-newsletter.pdf), to be looked at.
#include "BenchStats.h"
#include "BenchWeb.h"

#include "platform/web/HtmlPrepass.h"
#include "ui/reader/PrintView.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

namespace {

// The fixture newsletter, its sections repeated until it is 110 KB, its remote images served
// from loopback when the sender is allowed.
QString newsletter(const QString& imageBase, int targetBytes) {
  QFile f(QStringLiteral(SKYLARK_SOURCE_DIR "/tests/data/web/newsletter.html"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QString html = QString::fromUtf8(f.readAll()).arg(imageBase);
  const int from = int(html.indexOf(QStringLiteral("<p>Dear reader")));
  const int to = int(html.indexOf(QStringLiteral("<p><a class=\"button\"")));
  const QString section = html.mid(from, to - from);
  QString more;
  for (int i = 2; html.size() + more.size() < targetBytes; ++i)
    more += QStringLiteral("<h2>Week %1</h2>").arg(i) + section +
            QStringLiteral("<p>More from the orchard, week %1: the cider press runs on Saturdays, the farm shop opens at eight, "
                           "and the pick-your-own rows by the river are open until the first frost.</p>")
                .arg(i);
  html.insert(to, more);
  return html;
}

double printOnce(PrintView& view, const PrintView::Message& m, const QString& path) {
  bool over = false, ok = false;
  QObject::connect(&view, &PrintView::finished, &view, [&](bool success, const QString&) { over = true; ok = success; },
                   Qt::SingleShotConnection);
  QElapsedTimer t;
  t.start();
  if (!view.Populate(m, path)) return -1;
  waitFor([&] { return over; }, 60000);
  return ok ? t.nsecsElapsed() / 1e6 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  prepareWebEnvironment();
  MailWebProfile::prepareProcess();
  QApplication app(argc, argv);

  for (int i = 0; i < 3; ++i) {
    Page warm = makePage("<p>warm</p>", 10 + i, 600);
    loadMs(warm);
  }
  std::vector<double> empty;
  QWebEngineView anchorView;
  for (int i = 0; i < 20; ++i) {
    Page p = makePage(prepareMessageHtml(QString(), {}).toUtf8(), 100 + i, 600, &anchorView);
    empty.push_back(loadMs(p));
    benchWebProfile()->schemeHandler()->unregisterPage(p.token);
  }

  ImageServer images;
  PrintView::Message m;
  m.subject = QStringLiteral("The Weekly Harvest: autumn sale");
  m.sender = QStringLiteral("Orchard News <news@orchard.example>");
  m.receivers = QStringLiteral("you@example.com");
  m.date = QStringLiteral("October 3, 2026 at 09:15");
  m.displayHtml = newsletter(images.base(), 110 * 1024);
  m.account = 1;
  m.row = 900;
  QTemporaryDir dir;
  PrintView view(benchWebProfile());
  std::vector<double> prints, loads;
  printOnce(view, m, dir.filePath(QStringLiteral("warm.pdf")));
  for (int i = 0; i < 7; ++i) {
    const double ms = printOnce(view, m, dir.filePath(QStringLiteral("n%1.pdf").arg(i)));
    if (ms < 0) {
      fprintf(stderr, "print failed\n");
      return 1;
    }
    prints.push_back(ms);
    loads.push_back(double(view.lastLoadMs()));
  }
  // The kept copy: the sender allowed, so its images are in it.
  m.remoteAllowed = true;
  const QString keep = qEnvironmentVariable("SKYLARK_BENCH_PDF", QStringLiteral("/tmp/skylark-print-newsletter.pdf"));
  QFile::remove(keep);
  printOnce(view, m, keep);

  const double emptyMs = median(empty), printMs = median(prints);
  printf("newsletter_kb: %.0f\n", m.displayHtml.toUtf8().size() / 1024.0);
  printf("empty_load_ms: %.2f\n", emptyMs);
  printf("print_pdf_ms: %.2f\n", printMs);
  printf("print_load_part_ms: %.2f (the page laid out; the rest is the engine writing the PDF)\n", median(loads));
  printf("print_ratio: %.2f (limit 6)\n", printMs / emptyMs);
  printf("pdf_kept: %s\n", qPrintable(keep));
  return 0;
}
