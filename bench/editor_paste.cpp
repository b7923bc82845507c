// Pasting into the body editor, each figure in the same run: the engine's own paste (its Paste
// action on a bare editable page, our page script absent) of 1,000 pasted paragraphs is the
// anchor; against it our paste of the same clipboard, the allow-list included, until the page has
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

double nativePasteMs(int n) {
  QWebEngineView view;
  view.resize(720, 400);
  view.show();
  bool loaded = false;
  QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
  view.setHtml(QStringLiteral("<html><body contenteditable=\"true\"><p>start</p></body></html>"));
  waitFor([&] { return loaded; }, 30000);
  answerOf(view.page(), QStringLiteral("document.body.focus(); getSelection().collapse(document.body, 1); ''"),
           QWebEngineScript::MainWorld);
  setClipboard(paragraphs(n), QString());
  QElapsedTimer clock;
  clock.start();
  view.page()->triggerAction(QWebEnginePage::Paste);
  waitParagraphs(view.page(), QStringLiteral("body p"), n, QWebEngineScript::MainWorld);
  answerOf(view.page(), QStringLiteral("String(document.body.offsetHeight)"), QWebEngineScript::MainWorld);
  return double(clock.nsecsElapsed()) / 1e6;
}

// Our paste of the clipboard, to the result laid out.
double ourPasteMs(const QString& html, const QString& text, int n, const QString& selector) {
  NoOwner owner;
  EditorWebView view;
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

  std::vector<double> native, ours, text;
  for (int round = 0; round < 3; ++round) {
    native.push_back(nativePasteMs(kParagraphs));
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
  std::printf("native_paste_1000p_ms: %.1f (anchor)\n", anchor);
  std::printf("paste_1000p_ms: %.1f (%.3f x anchor, limits 0.1 x and 250)\n", median(ours), median(ours) / anchor);
  std::printf("paste_text_1000_lines_ms: %.1f (limit 250)\n", median(text));
  std::printf("sanitize_1mb_ms: %.1f (limit 40)\n", sanitize);
  return 0;
}
