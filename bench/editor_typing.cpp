// Typing in the body editor: from a key sent to the editor until the first frame drawn after it
// that shows it (the picture differs from the one before the key), the median of 30 keys in an
// empty new message (the anchor) against the same in a reply quoting a 1-MB message, typed above
// the quote, each in the same run. Then Return in the same reply: in the user's part (the
// engine's own new line, the anchor) against Return in the middle of a quoted line, which breaks
// the quote around a new paragraph. The caret does not blink here, so a frame differs only by
// what a key did.
#include "BenchEditor.h"

#include <QImage>

#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

namespace {

constexpr int kKeys = 30;

class NoOwner final : public EditorOwner {
 public:
  void editorReady() override {}
  void bodyEdited() override { ++edits; }
  void sendFromEditor() override {}
  int edits = 0;
};

double keyToPaintMs(EditorWebView& view, NoOwner& owner, Qt::Key key, const QString& text) {
  PaintWatch watch;
  watch.top = &view;
  watch.before = view.grab().toImage();
  QElapsedTimer clock;
  watch.clock = &clock;
  QCoreApplication::instance()->installEventFilter(&watch);
  const int edits = owner.edits;
  clock.start();
  typeKey(view.focusProxy(), key, text);
  waitFor([&] { return watch.seenAt >= 0; }, 10000);
  QCoreApplication::instance()->removeEventFilter(&watch);
  // The key's own report is in before the next key goes.
  waitFor([&] { return owner.edits > edits; }, 10000);
  return watch.seenAt;
}

double keyToPaintMs(EditorWebView& view, NoOwner& owner, QChar letter) {
  return keyToPaintMs(view, owner, Qt::Key(Qt::Key_A + (letter.unicode() - 'a')), QString(letter));
}

// Opens the editor on `content`, puts the caret at the start of the user's part, and types one
// letter first (the first letter becomes a capital: a second edit); then times `kKeys` keys.
std::vector<double> typeInto(const EditorContent& content) {
  NoOwner owner;
  EditorWebView view(benchWebProfile());
  view.setOwner(&owner);
  view.resize(720, 400);
  view.show();
  view.load(content);
  waitFor([&] { return view.ready(); }, 30000);
  view.setFocus();
  waitFor([&] { return view.focusProxy() != nullptr && view.focusProxy()->hasFocus(); }, 10000);
  // The whole document is in and drawn once before the first key.
  waitFor([&] { return answerOf(view.page(), QStringLiteral("document.readyState"), QWebEngineScript::ApplicationWorld) == QLatin1String("complete"); }, 30000);
  waitFor([] { return false; }, 500);
  keyToPaintMs(view, owner, u'w');
  std::vector<double> times;
  const QString letters = QStringLiteral("thequickbrownfoxjumpsoverthelazydog");
  for (int i = 0; i < kKeys; ++i) times.push_back(keyToPaintMs(view, owner, letters[i % letters.size()]));
  return times;
}

// Return `kKeys` times in the 1-MB reply, each taken back by Undo before the next: at the end of
// the user's part, or in the middle of the first quoted line (on screen).
std::vector<double> returnsInto(const EditorContent& content, bool inQuote) {
  NoOwner owner;
  EditorWebView view(benchWebProfile());
  view.setOwner(&owner);
  view.resize(720, 400);
  view.show();
  view.load(content);
  waitFor([&] { return view.ready(); }, 30000);
  view.setFocus();
  waitFor([&] { return view.focusProxy() != nullptr && view.focusProxy()->hasFocus(); }, 10000);
  waitFor([&] { return answerOf(view.page(), QStringLiteral("document.readyState"), QWebEngineScript::ApplicationWorld) == QLatin1String("complete"); }, 30000);
  waitFor([] { return false; }, 500);
  const QString place = inQuote ? QStringLiteral(R"JS((function(){
      var q = document.querySelector('#skylark-quote blockquote'), w = document.createTreeWalker(q, NodeFilter.SHOW_TEXT), n;
      while ((n = w.nextNode()) && n.data.indexOf('quick brown') < 0) {}
      document.getElementById('skylark-quote').focus();
      getSelection().collapse(n, n.data.indexOf('quick brown'));
      return 1; })())JS")
                                : QStringLiteral(R"JS((function(){
      var u = document.getElementById('skylark-user'); u.focus();
      var r = document.createRange(); r.selectNodeContents(u); r.collapse(false);
      getSelection().removeAllRanges(); getSelection().addRange(r);
      return 1; })())JS");
  std::vector<double> times;
  for (int i = 0; i < kKeys / 2; ++i) {
    answerOf(view.page(), place, QWebEngineScript::ApplicationWorld);
    waitFor([] { return false; }, 50);
    times.push_back(keyToPaintMs(view, owner, Qt::Key_Return, QStringLiteral("\r")));
    answerOf(view.page(), QStringLiteral("document.execCommand('undo');1"), QWebEngineScript::ApplicationWorld);
    waitFor([] { return false; }, 100);
  }
  return times;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  prepareEditorProcess();
  QApplication app(argc, argv);
  // No caret blink: only a key changes the picture.
  QApplication::setCursorFlashTime(0);
  // One editor first: the engine's processes and caches are warm for both figures.
  typeInto(EditorContent{});
  const std::vector<double> empty = typeInto(EditorContent{});
  const std::vector<double> reply = typeInto(replyContent(1024));
  const EditorContent big = replyContent(1024);
  const std::vector<double> outside = returnsInto(big, false);
  const std::vector<double> broken = returnsInto(big, true);
  const double anchor = median(empty);
  std::printf("empty_key_to_paint_ms: %.1f (p90 %.1f)\n", anchor, percentile(empty, 0.9));
  std::printf("reply_1mb_key_to_paint_ms: %.1f (%.2f x empty, limit 2.5)\n", median(reply), median(reply) / anchor);
  std::printf("reply_1mb_key_to_paint_p90_ms: %.1f (%.2f x empty, limit 4)\n", percentile(reply, 0.9),
              percentile(reply, 0.9) / anchor);
  const double returnAnchor = median(outside);
  std::printf("reply_1mb_return_outside_ms: %.1f (p90 %.1f)\n", returnAnchor, percentile(outside, 0.9));
  std::printf("reply_1mb_break_quote_ms: %.1f (%.2f x return outside, limit 3 and 100 ms; p90 %.1f)\n", median(broken),
              median(broken) / returnAnchor, percentile(broken, 0.9));
  return 0;
}
