// The quick reply: a keystroke in its text view with the session and height update against a
// plain text edit's insertion of one character (both into the same text); and the draft writes
// of 100 keys typed at eight a second without a pause, on the session's own waits driven by a
// manual clock. Times are thread CPU, best of the rounds.
#include "BenchConversation.h"

#include "platform/foundation/SerialQueue.h"
#include "platform/ui/KTextView.h"
#include "ui/reader/BodyQuickReplyView.h"
#include "ui/reader/QuickReplySession.h"

#include <QTemporaryDir>
#include <QTextEdit>

#include <cstdio>
#include <map>

using namespace skylark;
using namespace skylark::bench;

namespace {

struct ManualClock {
  std::chrono::milliseconds now{0};
  std::multimap<std::chrono::milliseconds, std::function<void()>> due;
  QuickReplySession::After after() {
    return [this](std::chrono::milliseconds d, std::function<void()> b) { due.emplace(now + d, std::move(b)); };
  }
  void advance(std::chrono::milliseconds by) {
    const auto until = now + by;
    while (!due.empty() && due.begin()->first <= until) {
      now = due.begin()->first;
      auto block = std::move(due.begin()->second);
      due.erase(due.begin());
      block();
    }
    now = until;
  }
};

const QString kText = QStringLiteral("Thanks for the notes yesterday. The beds are in and the first seedlings are up.\n"
                                     "Shall we meet on Saturday to look at the watering plan?\n");

}  // namespace

int main(int argc, char** argv) {
  BenchApp app(argc, argv);
  QTemporaryDir dir;
  ManualClock clock;
  QuickReplyDrafts drafts(dir.filePath(QStringLiteral("QuickReplies")), SerialQueue::create(QStringLiteral("drafts")));
  NoQuickReplySending none;
  QuickReplySession::Ports ports;
  ports.drafts = &drafts;
  ports.sending = &none;
  ports.after = clock.after();
  const LightModelPtr message = LightModel::init();

  // A keystroke.
  {
    QTextEdit plain;
    plain.resize(740, 120);
    plain.show();
    plain.setPlainText(kText);
    plain.moveCursor(QTextCursor::End);
    BodyQuickReplyView view(QRectF(0, 0, 820, 200), true);
    QuickReplySession session(MessageKey{1, 1}, message, ports);
    view.attach(&session, {QStringLiteral("me@example.org"), QStringLiteral("Mira Castell"), QStringLiteral("Re: Notes")});
    view.show();
    view.ShowQuickReplyView();
    view.textView()->setPlainText(kText);
    view.textView()->moveCursor(QTextCursor::End);
    waitFor([] { return false; }, 200);
    const double anchor = bestThreadSeconds(400, [&] { plain.insertPlainText(QStringLiteral("a")); }) * 1e3;
    const double key = bestThreadSeconds(400, [&] { view.textView()->insertPlainText(QStringLiteral("a")); }) * 1e3;
    std::printf("anchor_insert_ms: %.4f\n", anchor);
    std::printf("keystroke_ms: %.4f\n", key);
    std::printf("keystroke_ratio: %.2f (limit 2)\n", key / anchor);
    view.attach(nullptr, {});
  }

  // Draft writes while typing.
  {
    using namespace std::chrono_literals;
    QuickReplySession session(MessageKey{1, 2}, message, ports);
    session.show({});
    const int before = drafts.writes();
    QString typed;
    for (int i = 0; i < 100; ++i) {
      session.textChanged(typed += QLatin1Char('a' + i % 26));
      clock.advance(125ms);
    }
    clock.advance(2s);
    std::printf("store_writes_per_100_keys: %d (limit 6; one write per key would be 100)\n", drafts.writes() - before);
  }
  return 0;
}
