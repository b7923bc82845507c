// Find in the body editor on a reply quoting a 1-MB newsletter, searching "account" (a word of
// every item): the engine's bare findText on the same document in a bare web view (the anchor),
// against the editor's find with its scroll-bar marks (the count and the read-only pass through),
// and the time to the first highlight (the count answered). The median of 7 rounds each, taken
// in turn in the same run. Then the build's dictionary conversion, per installed dictionary.
#include "BenchEditor.h"

#include "composer/view/EditorFind.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineFindTextResult>

#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

namespace {

constexpr int kRounds = 7;
const QString kWord = QStringLiteral("account");

class NoOwner final : public EditorOwner {
 public:
  void editorReady() override {}
  void bodyEdited() override {}
  void sendFromEditor() override {}
};

QString newsletter() {
  QString html = replyOfKb(1024);
  html.replace(QStringLiteral("the lazy dog"), QStringLiteral("the lazy account"));
  return html;
}

EditorContent reply(const QString& html) {
  const DetailPtr receiver = LightModelExtension::initWithLightModel(LightModel::init());
  receiver->htmlBody.set(html);
  EditorContent content;
  const QString plainQuote = QStringLiteral("On Monday, Mira wrote:\n> the quote");
  content.text = QStringLiteral("\n\n") + plainQuote;
  content.quoteFrom = 2;
  content.quoteLength = plainQuote.size();
  content.quoteHtml = receiver->ContentReplyQuoteHtml(QStringLiteral("me@example.com"), LightModel::init(), 1).trimmed();
  return content;
}

// One bare findText until its answer; ms. The highlights are cleared before the next round.
double bareFind(QWebEngineView& view, int* matches) {
  bool done = false;
  QElapsedTimer clock;
  clock.start();
  view.page()->findText(kWord, {}, [&](const QWebEngineFindTextResult& r) {
    *matches = r.numberOfMatches();
    done = true;
  });
  waitFor([&] { return done; }, 30000);
  const double ms = double(clock.nsecsElapsed()) / 1e6;
  view.page()->findText(QString());
  waitFor([] { return false; }, 100);
  return ms;
}

// Our find: to the count (the first highlight) and to the marks drawn; ms.
std::pair<double, double> editorFind(EditorWebView& view, int* matches, int* marks) {
  EditorFind* find = view.find();
  double counted = -1, marked = -1;
  QElapsedTimer clock;
  const auto connection = QObject::connect(find, &EditorFind::marked, [&](int n) {
    *marks = n;
    marked = double(clock.nsecsElapsed()) / 1e6;
  });
  clock.start();
  find->highlight(kWord, false, [&](int n) {
    *matches = n;
    counted = double(clock.nsecsElapsed()) / 1e6;
  });
  waitFor([&] { return counted >= 0 && marked >= 0; }, 30000);
  QObject::disconnect(connection);
  find->highlight(QString(), false, {});
  waitFor([] { return false; }, 100);
  return {counted, std::max(counted, marked)};
}

}  // namespace

int main(int argc, char** argv) {
  prepareEditorProcess();
  QApplication app(argc, argv);
  const QString html = newsletter();
  const EditorContent content = reply(html);

  // The bare page holds the same document as the editor's page: its own markup, as the editor serves it.
  NoOwner owner;
  EditorWebView editor(benchWebProfile());
  editor.setOwner(&owner);
  editor.resize(720, 400);
  editor.show();
  editor.load(content);
  waitFor([&] { return editor.ready(); }, 30000);
  waitFor([&] { return answerOf(editor.page(), QStringLiteral("document.readyState"), QWebEngineScript::ApplicationWorld) == QLatin1String("complete"); }, 30000);
  const QString page = answerOf(editor.page(), QStringLiteral("'<!DOCTYPE html>'+document.documentElement.outerHTML"),
                                QWebEngineScript::ApplicationWorld);
  QWebEngineView bare;
  bare.resize(720, 400);
  bare.show();
  bool loaded = false;
  QObject::connect(&bare, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
  // More than setHtml's 2 MB would take: served as a data-less file of its own.
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("reply.html")));
  file.open(QIODevice::WriteOnly);
  file.write(page.toUtf8());
  file.close();
  bare.load(QUrl::fromLocalFile(file.fileName()));
  waitFor([&] { return loaded; }, 30000);
  waitFor([] { return false; }, 500);

  std::vector<double> anchor, first, whole;
  int bareMatches = 0, ourMatches = 0, marks = 0;
  for (int i = 0; i < kRounds; ++i) {
    anchor.push_back(bareFind(bare, &bareMatches));
    const auto [c, m] = editorFind(editor, &ourMatches, &marks);
    first.push_back(c);
    whole.push_back(m);
  }
  const double a = median(anchor);
  std::printf("matches: %d bare, %d ours, %d marks\n", bareMatches, ourMatches, marks);
  std::printf("findtext_1mb_ms: %.1f (anchor)\n", a);
  std::printf("editor_find_1mb_ms: %.1f (%.2f x findtext_1mb_ms, limit 1.3)\n", median(whole), median(whole) / a);
  std::printf("editor_find_first_highlight_ms: %.1f (%.2f x findtext_1mb_ms, limit 1.0)\n", median(first), median(first) / a);

  // The build's conversion of each dictionary the machine has, as the build runs it.
  const QString converter = QStringLiteral(SKYLARK_CONVERT_DICT_PATH);
  if (converter.isEmpty() || !QFileInfo(converter).isExecutable()) {
    std::printf("dict_convert_s: no converter on this machine\n");
    return 0;
  }
  double worst = 0;
  for (const char* lang : {"en_US", "de_DE", "fr_FR", "es_ES"}) {
    const QString dic = QStringLiteral("/usr/share/hunspell/%1.dic").arg(QLatin1String(lang));
    if (!QFileInfo::exists(dic)) continue;
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(converter, {dic, dir.filePath(QLatin1String(lang) + QStringLiteral(".bdic"))});
    p.waitForFinished(60000);
    const double s = double(clock.nsecsElapsed()) / 1e9;
    worst = std::max(worst, s);
    std::printf("dict_convert_s %s: %.2f (exit %d)\n", lang, s, p.exitCode());
  }
  std::printf("dict_convert_s: %.2f (the slowest, limit 1)\n", worst);
  return 0;
}
