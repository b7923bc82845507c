// The body editor's opening: a bare web view with an empty editable page, shown, until its first
// key is read back (the anchor), against the editor on a new message and on a 1-MB quoted reply,
// each measured the same way in the same run (the median of five openings each), and a new
// message on an editor warmed beforehand, as a composer takes its spare. Then the memory
// of an open 1-MB reply in the editor against the same document as a message page.
#include "BenchEditor.h"

#include "platform/web/HtmlPrepass.h"
#include "platform/web/MessagePagePolicy.h"
#include "platform/web/MessageSchemeHandler.h"
#include "platform/web/PolicyPage.h"
#include "platform/web/WebPageFactory.h"

#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

namespace {

constexpr int kRounds = 5;

class NoOwner final : public EditorOwner {
 public:
  void editorReady() override {}
  void bodyEdited() override {}
  void sendFromEditor() override {}
};

// `warmed`: an editor warmed beforehand, as a composer takes it (its blank page loaded).
std::unique_ptr<EditorWebView> openEditor(const EditorContent& content, NoOwner& owner, double* ms,
                                          std::unique_ptr<EditorWebView> warmed = nullptr) {
  QElapsedTimer clock;
  clock.start();
  auto view = warmed ? std::move(warmed) : std::make_unique<EditorWebView>(benchWebProfile());
  view->setOwner(&owner);
  view->resize(720, 400);
  view->show();
  view->load(content);
  waitFor([&] { return view->ready(); });
  view->setFocus();
  waitFor([&] { return view->focusProxy() != nullptr; });
  typeKey(view->focusProxy(), Qt::Key_A, QStringLiteral("a"));
  waitFor([&] {
    // The first letter of an empty part comes back as its capital.
    const QString text =
        answerOf(view->page(), QStringLiteral("document.getElementById('skylark-user').innerText"), QWebEngineScript::ApplicationWorld);
    return text.startsWith(u'a') || text.startsWith(u'A');
  });
  *ms = double(clock.nsecsElapsed()) / 1e6;
  return view;
}

// An editor warmed as the composer's spare is, its blank page loaded while nobody waits.
std::unique_ptr<EditorWebView> warmedEditor() {
  auto view = std::make_unique<EditorWebView>(benchWebProfile());
  view->warm();
  const QString host = view->policyPage()->policy().ownUrl.host();
  waitFor([&] { return view->page()->url().host() == host && !view->page()->isLoading(); });
  return view;
}

double settledRss() {
  waitFor([] { return false; }, 1500);
  return rssTreeMb();
}

}  // namespace

int main(int argc, char** argv) {
  prepareEditorProcess();
  QApplication app(argc, argv);
  NoOwner owner;
  EditorContent fresh;
  const EditorContent reply = replyContent(1024);

  // One opening of each first: the engine's processes and caches are warm for every figure.
  bareWebViewOpenMs();
  double ignored = 0;
  openEditor(fresh, owner, &ignored);
  std::vector<double> bare, message, replies, warmMessage;
  for (int i = 0; i < kRounds; ++i) {
    bare.push_back(bareWebViewOpenMs());
    double ms = 0;
    openEditor(fresh, owner, &ms);
    message.push_back(ms);
    openEditor(fresh, owner, &ms, warmedEditor());
    warmMessage.push_back(ms);
    openEditor(reply, owner, &ms);
    replies.push_back(ms);
  }
  const double anchor = median(bare);
  std::printf("bare_open_ms: %.1f\n", anchor);
  std::printf("new_message_open_ms: %.1f (%.2f x bare, limit 1.6)\n", median(message), median(message) / anchor);
  std::printf("reply_1mb_open_ms: %.1f (%.2f x bare, limit 4)\n", median(replies), median(replies) / anchor);
  std::printf("warmed_new_message_open_ms: %.1f (%.2f x bare; the composer's spare editor)\n", median(warmMessage),
              median(warmMessage) / anchor);

  // Memory: the reply open in the editor, then the same document as a message page.
  const double before = settledRss();
  double ms = 0;
  auto editor = openEditor(reply, owner, &ms);
  const double withEditor = settledRss() - before;
  editor.reset();
  const double between = settledRss();
  {
    QWebEngineView view;
    view.resize(720, 400);
    view.show();
    const QString token = MessagePagePolicy::randomToken();
    MessagePageContent content;
    content.account = 1;
    content.row = 2;
    content.revision = 1;
    PrepassOptions options;
    options.pageToken = token;
    options.account = 1;
    options.row = 2;
    content.html = prepareMessageHtml(EditorWebView::documentFor(reply), options).toUtf8();
    MessagePagePolicy policy;
    policy.generation = 1;
    policy.nonce = MessagePagePolicy::randomToken();
    policy.ownUrl = benchWebProfile()->schemeHandler()->registerPage(token, std::move(content));
    PolicyPage* page = WebPageFactory::makePage(WebPageFactory::Kind::Message, *benchWebProfile(), policy, &view);
    view.setPage(page);
    bool loaded = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    page->loadOwn();
    waitFor([&] { return loaded; });
    const double withMessage = settledRss() - between;
    std::printf("rss_editor_mb: %.1f\n", withEditor);
    std::printf("rss_message_page_mb: %.1f\n", withMessage);
    std::printf("rss_editor_ratio: %.2f (limit 1.3)\n", withEditor / withMessage);
    benchWebProfile()->schemeHandler()->unregisterPage(token);
  }
  return 0;
}
