// Printing on real pages: the header's texts (escaped), the page count of a long body, one print
// at a time, no script and no refused remote content on the print page, and the PDF written; a
// renderer that ends mid-print.
#include "ui/reader/PrintView.h"
#include "ui/reader/ReaderTestSupport.h"
#include "support/CountingHttpServer.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QWebEnginePage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace skylark;
using namespace skylark::testing;

namespace {

// The defaults matter: over stays false until the view reports, so a print that never ended can be
// told from one that failed, where over is true and ok is false.
struct Printed {
  bool over = false;
  bool ok = false;
  QString error;
};

// The end of the view's next print, written into `result`.
void watch(PrintView& view, Printed& result) {
  // The slot keeps a reference, so the Printed must outlive the signal. Being single-shot, it
  // leaves later prints on the same view to their own results.
  QObject::connect(&view, &PrintView::finished, &view, [&result](bool ok, const QString& error) {
    result.over = true;
    result.ok = ok;
    result.error = error;
  }, Qt::SingleShotConnection);
}

// The result is watched before Populate, so even an immediate end is caught. EXPECT is used
// because gtest's ASSERT macros need a function returning void.
Printed print(PrintView& view, const PrintView::Message& m, const QString& path) {
  Printed result;
  watch(view, result);
  EXPECT_TRUE(view.Populate(m, path));
  EXPECT_TRUE(waitFor([&] { return result.over; }, 40000));
  return result;
}

// Counts page objects in the raw bytes, so it relies on their dictionaries not being packed in
// compressed streams. A file that can't be opened gives -1, which no expected count matches.
int pdfPages(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  // The lookahead skips the page tree's own node: "/Type /Page" followed by a line break counts,
  // "/Type /Pages" does not.
  static const QRegularExpression page(QStringLiteral(R"(/Type\s*/Page(?![s\w]))"));
  return int(QString::fromLatin1(f.readAll()).count(page));
}

PrintView::Message message(const QString& html) {
  PrintView::Message m;
  m.subject = QStringLiteral("Quarterly report");
  m.sender = QStringLiteral("Ann Lee <ann@example.com>");
  m.receivers = QStringLiteral("Bob");
  m.date = QStringLiteral("March 15, 2024 at 10:30");
  m.displayHtml = html;
  m.account = 1;
  m.row = 7;
  return m;
}

TEST(PrintView, HeaderTextsAsTheyStandAndEscaped) {
  PrintView::Message m = message(QStringLiteral("<html><body class=x><p>hi</p></body></html>"));
  // With subject and sender empty the labels must still stand, hence the two spaces after "From:"
  // below.
  m.subject.clear();
  m.sender.clear();
  const QString html = PrintView::printHtml(m);
  EXPECT_TRUE(html.contains(QStringLiteral(">Subject: </div>")));
  EXPECT_TRUE(html.contains(QStringLiteral("From:  - To: Bob - Date: March 15, 2024 at 10:30")));
  EXPECT_LT(html.indexOf(QStringLiteral("<body class=x>")), html.indexOf(QStringLiteral("Subject: ")));
  m.subject = QStringLiteral("<img src=http://x.example/t.png> & \"q\" 'a'");
  m.sender = QStringLiteral("\"Eve\" <eve@example.com>");
  const QString hostile = PrintView::printHtml(m);
  // The body holds no image here, so an "<img" could only have come from the subject unescaped.
  EXPECT_FALSE(hostile.contains(QStringLiteral("<img")));
  EXPECT_TRUE(hostile.contains(QStringLiteral("Subject: &lt;img src=http://x.example/t.png&gt; &amp; &quot;q&quot; &#39;a&#39;")));
  EXPECT_TRUE(hostile.contains(QStringLiteral("From: &quot;Eve&quot; &lt;eve@example.com&gt;")));
  // Without a body tag to go behind, the header has to come first in the page.
  EXPECT_TRUE(PrintView::printHtml(message(QStringLiteral("<p>no body tag</p>"))).startsWith(QStringLiteral("<div class=\"skylark-print-header\">")));
}

TEST(PrintView, LongBodyGivesItsPagesAndOnePrintAtATime) {
  QTemporaryDir dir;
  PrintView view(testWebProfile());
  // 2,000 px of body: at 70 % on A4 (about 1,123 px a page) with the header, two pages.
  const PrintView::Message tall = message(QStringLiteral("<div style=\"height:2000px;background:#eee\">tall</div>"));
  Printed result;
  QObject::connect(&view, &PrintView::finished, &view, [&](bool ok, const QString&) { result.over = true; result.ok = ok; });
  ASSERT_TRUE(view.Populate(tall, dir.filePath(QStringLiteral("tall.pdf"))));
  EXPECT_TRUE(view.loading());
  // Refused while the first print runs. The checks below show that the refusal neither disturbs
  // that print nor leaves a file.
  EXPECT_FALSE(view.Populate(message(QStringLiteral("<p>second</p>")), dir.filePath(QStringLiteral("second.pdf"))));
  ASSERT_TRUE(waitFor([&] { return result.over; }, 40000));
  EXPECT_TRUE(result.ok);
  // 2000 px at 70 % is 1400 px: more than one page of 1123, with 277 px and the header's share
  // going to the second.
  EXPECT_EQ(pdfPages(dir.filePath(QStringLiteral("tall.pdf"))), 2);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("second.pdf"))));
  // Free again: a short one fits one page.
  const Printed shortOne = print(view, message(QStringLiteral("<p>short</p>")), dir.filePath(QStringLiteral("short.pdf")));
  EXPECT_TRUE(shortOne.ok) << shortOne.error.toStdString();
  EXPECT_EQ(pdfPages(dir.filePath(QStringLiteral("short.pdf"))), 1);
}

TEST(PrintView, NoScriptRunsAndRefusedRemoteContentStaysOut) {
  CountingHttpServer server;
  QTemporaryDir dir;
  PrintView view(testWebProfile());
  // Script could leave a trace in two ways, the paragraph's text or the title set by onerror, and
  // remote content could be fetched in two, the image and the CSS background. arg() fills both %1
  // markers.
  const QString html = QStringLiteral("<p id=t>text</p><script>document.getElementById('t').textContent='ran'</script>"
                                      "<img src=\"%1/print.png\" onerror=\"document.title='ran'\">"
                                      "<div style=\"background:url(%1/bg.png)\">x</div>")
                           .arg(server.url(QString()));
  const Printed refused = print(view, message(html), dir.filePath(QStringLiteral("refused.pdf")));
  ASSERT_TRUE(refused.ok) << refused.error.toStdString();
  QVariant text;
  bool answered = false;
  // The query runs in a JavaScript world apart from the page's own but sees the same DOM, so it
  // would find whatever the page's scripts had changed.
  view.page()->runJavaScript(QStringLiteral("document.getElementById('t').textContent + '|' + document.title"), QWebEngineScript::ApplicationWorld,
                             [&](const QVariant& v) { text = v; answered = true; });
  ASSERT_TRUE(waitFor([&] { return answered; }));
  EXPECT_EQ(text.toString(), QStringLiteral("text|"));
  // Gives a late request time to reach the server before the count is read.
  settle(200);
  EXPECT_EQ(server.count(), 0);
  // The same message from a sender the user allowed: its images come.
  PrintView::Message allowed = message(html);
  // The same view is used again, so permission has to follow the message, not the view.
  allowed.remoteAllowed = true;
  const Printed withImages = print(view, allowed, dir.filePath(QStringLiteral("allowed.pdf")));
  ASSERT_TRUE(withImages.ok);
  EXPECT_TRUE(server.paths().contains(QStringLiteral("/print.png")));
}

TEST(PrintView, ARendererThatEndsFailsThePrintAtOnceAndTheNextOnePrints) {
  // An image whose server takes the request and never answers holds the load open.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  QList<QTcpSocket*> held;
  // One signal may stand for several waiting connections, so the loop takes them until none is
  // left.
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = silent.nextPendingConnection()) held << s;
  });
  QTemporaryDir dir;
  PrintView view(testWebProfile());
  PrintView::Message hanging = message(QStringLiteral("<p>waiting</p><img src=\"http://127.0.0.1:%1/never.png\">").arg(silent.serverPort()));
  // Without this the image would be refused and nothing would hold the load open.
  hanging.remoteAllowed = true;
  Printed result;
  watch(view, result);
  ASSERT_TRUE(view.Populate(hanging, dir.filePath(QStringLiteral("hanging.pdf"))));
  // A held connection shows that the load has reached the image. The pid must be above 0, because
  // kill() with 0 would signal the test's own process group.
  ASSERT_TRUE(waitFor([&] { return !held.isEmpty() && view.page()->renderProcessPid() > 0; }, 20000));
  ASSERT_TRUE(view.loading());
  ASSERT_EQ(::kill(pid_t(view.page()->renderProcessPid()), SIGKILL), 0);
  // Well inside the 30-s limit, which would say something else.
  ASSERT_TRUE(waitFor([&] { return result.over; }, 15000));
  EXPECT_FALSE(result.ok);
  // The text tells a dead renderer from a print that ran out of time.
  EXPECT_TRUE(result.error.contains(QStringLiteral("renderer"))) << result.error.toStdString();
  EXPECT_FALSE(view.loading());
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("hanging.pdf"))));
  // The same view must recover by itself and print with a new renderer process.
  const Printed next = print(view, message(QStringLiteral("<p>after</p>")), dir.filePath(QStringLiteral("after.pdf")));
  EXPECT_TRUE(next.ok) << next.error.toStdString();
  EXPECT_EQ(pdfPages(dir.filePath(QStringLiteral("after.pdf"))), 1);
}

}  // namespace
