// Markdown in the composer: the 100-KB document through the cmark-gfm command (the anchor, wall
// time), through the program's converter in process, a keystroke in its source to the rendered
// body painted, and the 149-KB render made Markdown again by turndown in its own page (with the
// engine's DOMParser alone on the same HTML beside it). Medians, all in one run, on the
// program's own settings. Beside them, the Markdown source sheet on the same document to its first
// preview, against a bare web view's opening.
#include "BenchEditor.h"
#include "BenchStats.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>

#include <cstdio>

#include "composer/MarkdownConverter.h"
#include "composer/view/HtmlToMarkdown.h"
#include "composer/view/MarkdownMode.h"
#include "composer/view/SourceSheet.h"
#include "platform/ui/KCodeView.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

// About 100 KB of Markdown as people write it: headings, paragraphs with emphasis, code and
// links, lists, a table, a quote, a fenced block and a footnote per section.
QString doc100k() {
  QString md;
  for (int i = 1; md.toUtf8().size() < 101 * 1024; ++i) {
    md += QStringLiteral("## Section %1: notes on the \"quarterly\" plan\n\n").arg(i);
    md += QStringLiteral("The **team** met on Monday... and _agreed_ on `the next steps`, as the [minutes](https://example.org/m/%1) "
                         "say; see also the footnote[^n%1]. Work -- as usual -- goes on.\n\n").arg(i);
    md += QStringLiteral("Most of what people write is prose: sentences that run on for a while, with a comma here and there, "
                         "a question now and then, and the odd aside that could have been left out but was not, because the "
                         "writer liked it. This paragraph stands for that part of a message and has no markup at all.\n\n");
    md += QStringLiteral("- first point with **bold** text\n- second point with a ~~removed~~ word\n- third point, a longer one that "
                         "wraps over the width of the pane when it is shown\n\n");
    md += QStringLiteral("| Item | Owner | Due |\n|---|:-:|--:|\n| Draft %1 | Ann | Mon |\n| Review %1 | Bob | Wed |\n\n").arg(i);
    md += QStringLiteral("> A quoted remark about section %1, kept for the record.\n\n").arg(i);
    md += QStringLiteral("```\nlet x = %1;\nprint(x * 2);\n```\n\n").arg(i);
    md += QStringLiteral("[^n%1]: The source of section %1.\n\n").arg(i);
  }
  return md;
}

double msSince(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

double cmarkCliMs(const QString& path) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("cmark-gfm"));
  if (program.isEmpty()) return -1;
  std::vector<double> runs;
  for (int i = 0; i < 9; ++i) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    // This command has no footnotes switch; footnotes cost the library next to nothing.
    p.start(program, {QStringLiteral("--smart"), QStringLiteral("--unsafe"), QStringLiteral("-e"),
                      QStringLiteral("table"), QStringLiteral("-e"), QStringLiteral("strikethrough"), path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return -1;
    runs.push_back(msSince(clock));
  }
  return median(runs);
}

class NoOwner final : public EditorOwner {
 public:
  void editorReady() override {}
  void bodyEdited() override {}
  void sendFromEditor() override {}
};

std::vector<double> liveRenders(const QString& md, int keys) {
  NoOwner owner;
  QSplitter split;
  auto* source = new KCodeView(&split);
  auto* editor = new EditorWebView(benchWebProfile(), &split);
  split.addWidget(source);
  split.addWidget(editor);
  split.resize(1200, 700);
  MarkdownMode modes(editor, source, &split);
  editor->setOwner(&owner);
  split.show();
  editor->load(EditorContent{});
  waitFor([&] { return editor->ready(); }, 30000);
  modes.enterMarkdown();
  waitFor([&] { return modes.mode() == MarkdownMode::kMarkdown && !modes.switching(); }, 30000);
  int renders = 0;
  QObject::connect(&modes, &MarkdownMode::rendered, [&] { ++renders; });
  source->setFocus();
  // The document in as one paste, rendered once before the first key.
  source->insertPlainText(md);
  waitFor([&] { return renders > 0 && !modes.switching(); }, 30000);
  waitFor([] { return false; }, 500);
  std::vector<double> times;
  for (int i = 0; i < keys; ++i) {
    QTextCursor start = source->textCursor();
    start.movePosition(QTextCursor::Start);
    source->setTextCursor(start);
    PaintWatch watch;
    watch.top = editor;
    watch.before = editor->grab().toImage();
    QElapsedTimer clock;
    watch.clock = &clock;
    const int before = renders;
    QCoreApplication::instance()->installEventFilter(&watch);
    clock.start();
    typeKey(source, Qt::Key_X, QStringLiteral("x"));
    waitFor([&] { return renders > before && watch.seenAt >= 0; }, 10000);
    QCoreApplication::instance()->removeEventFilter(&watch);
    times.push_back(watch.seenAt);
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  prepareEditorProcess();
  QApplication app(argc, argv);
  QApplication::setCursorFlashTime(0);
  const QString md = doc100k();
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("doc100k.md"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return 1;
  file.write(md.toUtf8());
  file.close();

  const double cli = cmarkCliMs(path);
  std::vector<double> inProcess, cmarkOnly;
  QString html;
  for (int i = 0; i < 15; ++i) {
    QElapsedTimer clock;
    clock.start();
    const MarkdownAnswer answer = MarkdownConverter::toHtml(md);
    inProcess.push_back(msSince(clock));
    html = answer.html;
    clock.restart();
    (void)MarkdownConverter::cmarkHtml(md.toUtf8());
    cmarkOnly.push_back(msSince(clock));
  }
  std::printf("doc_bytes: %lld (html %lld)\n", qint64(md.toUtf8().size()), qint64(html.toUtf8().size()));
  std::printf("cmark_cli_ms: %.2f (anchor)\n", cli);
  std::printf("md_to_html_100k_ms: %.2f (%.2f x cli, limit 0.8; cmark alone %.2f, the allow-list the rest)\n", median(inProcess),
              cli > 0 ? median(inProcess) / cli : -1, median(cmarkOnly));

  const std::vector<double> live = liveRenders(md, 15);
  std::printf("live_render_ms: %.1f (limit 50; max %.1f)\n", median(live), *std::max_element(live.begin(), live.end()));

  // The Markdown sheet on the document, to its first preview, against a bare web view's opening.
  std::vector<double> sheets, bare;
  for (int i = 0; i < 4; ++i) {
    bare.push_back(bareWebViewOpenMs());
    QWidget host;
    host.resize(1000, 600);
    QSplitter split(&host);
    auto* source = new KCodeView(&split);
    auto* editor = new EditorWebView(benchWebProfile(), &split);
    split.addWidget(source);
    split.addWidget(editor);
    MarkdownMode modes(editor, source, &split);
    host.show();
    source->setSource(md);
    QElapsedTimer clock;
    clock.start();
    auto* sheet = new SourceSheet(SourceSheet::Kind::Markdown, editor, &modes, &host);
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    sheet->show();
    sheet->start();
    waitFor([&] { return sheet->ready(); }, 30000);
    if (i > 0) sheets.push_back(msSince(clock));
    delete sheet;
  }
  bare.erase(bare.begin());
  std::printf("bare_open_ms: %.1f (anchor)\n", median(bare));
  std::printf("sheet_open_100k_ms: %.1f (%.2f x bare, limit 3)\n", median(sheets), median(sheets) / median(bare));

  HtmlToMarkdown turndown(benchWebProfile());
  std::vector<double> back;
  QString markdown;
  for (int i = 0; i < 4; ++i) {
    auto got = std::make_shared<std::optional<MarkdownFromHtml>>();
    QElapsedTimer clock;
    clock.start();
    turndown.convert(html, [got](MarkdownFromHtml m) { *got = std::move(m); });
    waitFor([&] { return got->has_value(); }, 60000);
    // The first one makes the page: the figure is of the page in use.
    if (i > 0) back.push_back(msSince(clock));
    if (got->has_value() && (*got)->ok) markdown = (*got)->markdown;
  }
  const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{html}).toJson(QJsonDocument::Compact));
  std::vector<double> parse;
  for (int i = 0; i < 5 && turndown.page(); ++i)
    parse.push_back(answerOf(turndown.page(),
                             QStringLiteral("(function(a){var t=performance.now();new DOMParser().parseFromString(a[0],'text/html');"
                                            "return String(performance.now()-t);})(") + literal + u')',
                             QWebEngineScript::ApplicationWorld).toDouble());
  std::printf("html_to_md_149k_ms: %.1f (limit 1000; %lld bytes of HTML to %lld characters; DOMParser alone %.1f)\n", median(back),
              qint64(html.toUtf8().size()), qint64(markdown.size()), parse.empty() ? -1.0 : median(parse));
  return 0;
}
