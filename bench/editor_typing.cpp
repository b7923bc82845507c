// Typing in the body editor: the time from a key to the editor's next drawn frame, over 30 keys
// in an empty editor (the anchor) and in a 1-MB quoted reply, in the same run: medians and the
// reply's 90th percentile.
#include "BenchEditor.h"

#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

namespace {

constexpr int kKeys = 30;

class NoOwner final : public EditorOwner {
 public:
  void editorReady() override {}
  void bodyEdited() override {}
  void sendFromEditor() override {}
};

std::vector<double> keysToPaint(const EditorContent& content) {
  NoOwner owner;
  EditorWebView view;
  view.setOwner(&owner);
  view.resize(720, 500);
  view.show();
  view.load(content);
  waitFor([&] { return view.ready(); });
  // The whole document in, and drawn, before the first key.
  waitFor([&] {
    return answerOf(view.page(), QStringLiteral("document.readyState"), QWebEngineScript::ApplicationWorld) == QLatin1String("complete");
  });
  view.setFocus();
  waitFor([&] { return view.focusProxy() != nullptr; });
  QWidget* input = view.focusProxy();
  waitFor([] { return false; }, 500);
  std::vector<double> times;
  for (int i = 0; i < kKeys; ++i) {
    const QChar c = QLatin1Char('a' + i % 26);
    times.push_back(msToNextFrame(input, [&] { typeKey(input, Qt::Key(Qt::Key_A + i % 26), QString(c)); }));
    // Each key in the text before the next.
    waitFor([&] {
      return answerOf(view.page(), QStringLiteral("document.getElementById('skylark-user').innerText.length"),
                      QWebEngineScript::ApplicationWorld)
                 .toInt() >= i + 1;
    });
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  prepareEditorProcess();
  QApplication app(argc, argv);
  EditorContent empty;
  EditorContent reply;
  reply.text = QStringLiteral("\n\nOn Monday, Mira wrote:\n> the quote");
  reply.quoteHtml = replyOfKb(1024);
  keysToPaint(empty);  // the engine's processes warm
  const std::vector<double> anchor = keysToPaint(empty);
  const std::vector<double> quoted = keysToPaint(reply);
  const double a = median(anchor);
  std::printf("empty_key_to_paint_ms: %.2f\n", a);
  std::printf("reply_1mb_key_to_paint_ms: %.2f (%.2f x empty, limit 2.5)\n", median(quoted), median(quoted) / a);
  std::printf("reply_1mb_key_to_paint_p90_ms: %.2f (%.2f x empty, limit 4)\n", percentile(quoted, 0.9), percentile(quoted, 0.9) / a);
  return 0;
}
