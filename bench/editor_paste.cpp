// Pasting into the body editor, each figure in the same run: the engine's own paste (its Paste
// action on a bare editable page, and on the editor's own document, our page script absent in
// both) of 1,000 pasted paragraphs is the anchor; against it our paste of the same clipboard, the allow-list included, until the page has
// laid the result out; 1,000 lines of plain text; and the allow-list alone on 1 MB of a page.
#include "BenchEditor.h"

#include "core/PasteSanitizer.h"

#include <QClipboard>
#include <QMimeData>

#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

namespace {

class NoOwner final : public EditorOwner {
 public:
  void editorReady() override {}
  void bodyEdited() override {}
  void sendFromEditor() override {}
};

// 1,000 paragraphs as a web page gives them to the clipboard: styled, linked, with images.
QString paragraphs(int n) {
  QString html = QStringLiteral("<html><body><!--StartFragment-->");
  for (int i = 1; i <= n; ++i)
    html += QStringLiteral("<p style=\"color: #333; font-size: 14px\" class=\"para\" data-i=\"%1\">Paragraph %1: the quick "
                           "<b>brown</b> fox <a href=\"https://example.com/%1\" onclick=\"x()\">jumps</a> over the lazy dog, "
                           "and the dog does not mind it at all this week.</p>")
                .arg(i);
  return html + QStringLiteral("<!--EndFragment--></body></html>");
}

void setClipboard(const QString& html, const QString& text) {
  auto* data = new QMimeData;
  if (!html.isEmpty()) data->setHtml(html);
  data->setText(text);
  QApplication::clipboard()->setMimeData(data);
}

// Waits until the page's own count of paragraphs in its editable part reaches `n`.
bool waitParagraphs(QWebEnginePage* page, const QString& selector, int n, QWebEngineScript::ScriptWorldId world) {
  return waitFor([&] {
    return answerOf(page, QStringLiteral("String(document.querySelectorAll('%1').length)").arg(selector), world).toInt() >= n;
  }, 120000);
}

// The engine's own Paste into `document` (no script of ours in it), the caret at the end of the
// element `host` selects, until `selector` counts n paragraphs and the page is laid out.
double nativePasteMs(int n, const QString& document, const QString& host, const QString& selector) {
  QWebEngineView view;
  view.resize(720, 400);
  view.show();
  bool loaded = false;
  QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
  view.setHtml(document);
  waitFor([&] { return loaded; }, 30000);
  answerOf(view.page(), QStringLiteral("(function(){var h=document.querySelector('%1');h.focus();var r=document.createRange();"
                                       "r.selectNodeContents(h);r.collapse(false);var s=getSelection();s.removeAllRanges();"
                                       "s.addRange(r);return '';})()").arg(host),
           QWebEngineScript::MainWorld);
  setClipboard(paragraphs(n), QString());
  QElapsedTimer clock;
  clock.start();
  view.page()->triggerAction(QWebEnginePage::Paste);
  waitParagraphs(view.page(), selector, n, QWebEngineScript::MainWorld);
  answerOf(view.page(), QStringLiteral("String(document.body.offsetHeight)"), QWebEngineScript::MainWorld);
  return double(clock.nsecsElapsed()) / 1e6;
}

// Our paste of the clipboard, to the result laid out.
double ourPasteMs(const QString& html, const QString& text, int n, const QString& selector) {
  NoOwner owner;
  EditorWebView view(benchWebProfile());
  view.setOwner(&owner);
  view.resize(720, 400);
  view.show();
  view.load(EditorContent{});
  waitFor([&] { return view.ready(); }, 30000);
  setClipboard(html, text);
  int pasted = 0;
  QObject::connect(&view, &EditorWebView::pasted, [&] { ++pasted; });
  QElapsedTimer clock;
  clock.start();
  view.paste();
  waitFor([&] { return pasted > 0; }, 120000);
  answerOf(view.page(), QStringLiteral("String(document.body.offsetHeight)"), QWebEngineScript::ApplicationWorld);
  const double ms = double(clock.nsecsElapsed()) / 1e6;
  const int got = answerOf(view.page(), QStringLiteral("String(document.querySelectorAll('%1').length)").arg(selector),
                           QWebEngineScript::ApplicationWorld).toInt();
  if (got < n) std::fprintf(stderr, "only %d of %d went in\n", got, n);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  prepareEditorProcess();
  QApplication app(argc, argv);
  constexpr int kParagraphs = 1000;
  const QString page = paragraphs(kParagraphs);
  QString lines;
  for (int i = 1; i <= kParagraphs; ++i) lines += QStringLiteral("Line %1 of the pasted text, with <angle> & ampersand.\n").arg(i);
  // A warm engine for every figure.
  ourPasteMs(paragraphs(10), QString(), 10, QStringLiteral("#skylark-user p"));

  // The engine's paste on a bare editable page, and on the body editor's own document (its three
  // hosts and style, the same empty first content) with none of our handling in it.
  const QString bare = QStringLiteral("<html><body contenteditable=\"true\"><p>start</p></body></html>");
  const QString editorPage = EditorWebView::documentFor(EditorContent{});
  std::vector<double> native, nativeEditor, ours, text;
  for (int round = 0; round < 3; ++round) {
    native.push_back(nativePasteMs(kParagraphs, bare, QStringLiteral("body"), QStringLiteral("body p")));
    nativeEditor.push_back(nativePasteMs(kParagraphs, editorPage, QStringLiteral("#skylark-user"), QStringLiteral("#skylark-user p")));
    ours.push_back(ourPasteMs(page, QString(), kParagraphs, QStringLiteral("#skylark-user p")));
    text.push_back(ourPasteMs(QString(), lines, kParagraphs - 1, QStringLiteral("#skylark-user br")));
  }
  QString mb;
  while (mb.size() < 1024 * 1024) mb += page;
  mb.truncate(1024 * 1024);
  PasteImageSources sources;
  sources.ownSchemes = {QStringLiteral("skylark-edit")};
  const double sanitize = bestThreadSeconds(5, [&] { (void)PasteSanitizer::sanitize(mb, sources); }) * 1000.0;

  const double anchor = median(native);
  const double editorAnchor = median(nativeEditor);
  std::printf("native_paste_1000p_ms: %.1f (anchor: a bare editable page)\n", anchor);
  std::printf("native_paste_editor_page_1000p_ms: %.1f (anchor: the editor's own document, our handling off)\n", editorAnchor);
  std::printf("paste_1000p_ms: %.1f (%.3f x anchor, %.3f x the editor page's, limits 0.1 x and 250)\n", median(ours),
              median(ours) / anchor, median(ours) / editorAnchor);
  std::printf("paste_text_1000_lines_ms: %.1f (limit 250)\n", median(text));
  std::printf("sanitize_1mb_ms: %.1f (limit 40)\n", sanitize);
  return 0;
}
