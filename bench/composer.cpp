// The composer window: from the Reply command on a 200 KB HTML message until a typed key is in
// the body, against a bare web view with an empty editable page, shown and typed into in the same
// run (the body is a web page: a page's first frame and renderer are the floor), and against the
// editor's own page with an empty body; a snapshot of a 100 KB body; the main thread's share of one autosave tick with a 100 KB body and
// five recipients; and the main thread's busy time from Send until the window is closed. The
// outbox behind the composer writes on a queue of its own, as the program's does.
#include "BenchEditor.h"
#include "BenchStats.h"

#include "accounts/AccountModel.h"
#include "accounts/ProviderModel.h"
#include "composer/ComposerController.h"
#include "composer/view/ComposerWindow.h"
#include "composer/view/DocFieldsView.h"
#include "composer/view/EditorWebView.h"
#include "model/AddressModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/ui/KTokenField.h"
#include "platform/ui/KView.h"
#include "platform/web/MailWebProfile.h"
#include "support/ComposerBody.h"

#include <QApplication>
#include <QLineEdit>
#include <QKeyEvent>
#include <QWebEngineScript>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

using namespace skylark;
using namespace skylark::bench;

namespace {

using Wall = std::chrono::steady_clock;

// A typed "a", as the window system delivers it.
void typeA(QWidget* widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QCoreApplication::sendEvent(widget, &press);
  QCoreApplication::sendEvent(widget, &release);
}

double msSince(Wall::time_point t) { return std::chrono::duration<double, std::milli>(Wall::now() - t).count(); }

// The outbox's draft face: each call crosses to its own queue and answers on the main thread.
class QueuedOutbox final : public ComposerOutbox {
 public:
  std::shared_ptr<SerialQueue> queue = SerialQueue::create(QStringLiteral("bench outbox"));
  int sent = 0;
  void saveDraft(DraftSnapshot s, std::function<void(DraftSaved)> done) override {
    queue->async([s = std::move(s), done = std::move(done)] {
      MainQueue::shared()->async([done, rowid = s.rowid ? s.rowid : 1, g = s.generation] {
        DraftSaved saved;
        saved.rowid = rowid;
        saved.generation = g;
        done(saved);
      });
    });
  }
  void uploadDraft(DraftSnapshot s, std::function<void(DraftSaved)> done) override { saveDraft(std::move(s), std::move(done)); }
  void discardDraft(qint64, bool, std::function<void(Error)> done) override {
    MainQueue::shared()->async([done] { done({}); });
  }
  void loadDraft(qint64, std::function<void(std::optional<DraftSnapshot>, Error)> done) override {
    MainQueue::shared()->async([done] { done(std::nullopt, {}); });
  }
  void sendDraft(OutgoingMessage m, qint64, std::function<void(Error)> done) override {
    queue->async([this, m = std::move(m), done = std::move(done)] {
      ++sent;
      MainQueue::shared()->async([done] { done({}); });
    });
  }
};

void pumpUntil(const std::function<bool()>& done, int seconds = 20) {
  const auto until = Wall::now() + std::chrono::seconds(seconds);
  while (!done() && Wall::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

LightModelPtr bigHtmlMessage() {
  LightModelPtr m = LightModel::initVoidExtended();
  const DetailPtr d = m->extReal();
  d->_subject.set(QStringLiteral("Quarterly notes"));
  d->addr.set(AddressModel::initWithMailName(QStringLiteral("mira@example.org"), QStringLiteral("Mira Castell")));
  d->messageId.set(QStringLiteral("<notes@example.org>"));
  QString html = QStringLiteral("<html><body>");
  int i = 0;
  while (html.size() < 200 * 1024)
    html += QStringLiteral("<p>Paragraph %1 of the notes: the beds are in, the seedlings are up, <b>water</b> twice a week.</p>").arg(++i);
  html += QStringLiteral("</body></html>");
  d->htmlBody.set(html);
  d->plainBody.set(QString());
  return m;
}

// The one account that sends: me@example.org.
AccountModelPtr sender() {
  static const AccountModelPtr a = [] {
    auto account = AccountModel::create(AccountKind::Base);
    auto provider = ProviderModel::init();
    provider->setMail(QStringLiteral("me@example.org"));
    provider->setKeyProvider(1);
    account->setProvider(provider);
    account->setRowid(1);
    return account;
  }();
  return a;
}

ComposerController::Ports portsWith(const std::shared_ptr<QueuedOutbox>& outbox) {
  ComposerController::Ports p;
  p.web = benchWebProfile();
  p.outbox = outbox;
  p.world = [] {
    ReplyWorld w;
    w.lookUp = [](const QString& mail) {
      AccountsController::MailMatch m;
      if (mail.compare(sender()->mail(), Qt::CaseInsensitive) == 0) m.account = sender();
      return m;
    };
    w.realAccounts = {sender()};
    w.selected = sender();
    return w;
  };
  p.autosaveInterval = std::chrono::hours(1);  // ticked by hand
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  prepareEditorProcess();
  QApplication app(argc, argv);
  auto outbox = std::make_shared<QueuedOutbox>();
  const LightModelPtr message = bigHtmlMessage();

  // Reply: from the command until a key typed is in the body; best of five.
  std::vector<double> reply, bare, whole, keyIn;
  QString quoted;
  for (int round = 0; round < 5; ++round) {
    const auto start = Wall::now();
    auto* window = new ComposerWindow(portsWith(outbox), composer_type::kReply, message, QString());
    window->show();
    pumpUntil([&] { return window->controller()->initialized(); });
    typeA(skylark::testing::composerTypingTarget(window));
    // The key in the user's part, read from that part alone: the page's answer does not wait for
    // the rest of the document (the quote) as a whole snapshot does.
    if (auto* editor = qobject_cast<EditorWebView*>(window->body())) {
      bool in = false;
      while (!in && msSince(start) < 20000) {
        bool answered = false;
        editor->page()->runJavaScript(
            QStringLiteral("(document.getElementById('skylark-user')||{textContent:''}).textContent.toLowerCase().startsWith('a')"),
            QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
              in = v.toBool();
              answered = true;
            });
        pumpUntil([&] { return answered; });
      }
      keyIn.push_back(msSince(start));
    }
    // The editor makes the first letter a capital.
    QString typed;
    pumpUntil([&] { return (typed = skylark::testing::composerBodyText(window)).startsWith(QLatin1Char('a'), Qt::CaseInsensitive); });
    reply.push_back(msSince(start));
    // The quote follows the first keystroke; the bare window gets the whole text.
    pumpUntil([&] { return window->controller()->contentComplete(); });
    whole.push_back(msSince(start));
    quoted = skylark::testing::composerBodyText(window).mid(1);
    if (!quoted.contains(QStringLiteral("> Paragraph 1 of the notes"))) std::fprintf(stderr, "the quote is not in the body\n");
    window->controller()->discard();
    pumpUntil([&] { return !window->isVisible(); });
    QCoreApplication::processEvents();
  }
  // The anchor, after one opening that starts its renderer.
  (void)bareWebViewOpenMs();
  for (int round = 0; round < 5; ++round) bare.push_back(bareWebViewOpenMs());
  {
    std::vector<double> prep;
    for (int round = 0; round < 5; ++round) {
      const auto start = Wall::now();
      (void)ComposerController::prepare(composer_type::kReply, message, portsWith(outbox).world(), QString());
      prep.push_back(msSince(start));
    }
    std::printf("reply_prepare_ms: %.2f (off the main thread)\n", best(prep));
  }
  // The editor's own page with an empty body, from its making until it is ready for typing: the
  // floor of any composer body; one opening first starts its renderer.
  std::vector<double> empty;
  for (int round = 0; round < 6; ++round) {
    const auto start = Wall::now();
    auto editor = std::make_unique<EditorWebView>(benchWebProfile());
    editor->resize(800, 500);
    editor->show();
    editor->load(EditorContent{});
    pumpUntil([&] { return editor->ready(); });
    if (round > 0) empty.push_back(msSince(start));
  }
  std::printf("empty_editor_load_ms: %.2f\n", best(empty));
  std::printf("bare_web_view_ms: %.2f\n", best(bare));
  std::printf("reply_open_to_keystroke_ms: %.2f (%.2f x bare_web_view_ms; limit 3 x and 250)\n", best(reply),
              best(bare) > 0 ? best(reply) / best(bare) : 0);
  std::printf("reply_open_to_key_in_body_ms: %.2f (%.2f x empty_editor_load_ms; the user's part read alone)\n", best(keyIn),
              best(empty) > 0 ? best(keyIn) / best(empty) : 0);
  std::printf("reply_open_to_keystroke_vs_empty_editor: %.2f x empty_editor_load_ms (limit 3 x)\n",
              best(empty) > 0 ? best(reply) / best(empty) : 0);
  std::printf("reply_open_to_quote_ms: %.2f (the quote in the body, after the keystroke)\n", best(whole));

  // Autosave: one tick's main-thread time with a 100 KB body and five recipients.
  {
    auto* window = new ComposerWindow(portsWith(outbox), composer_type::kNew, nullptr, QString());
    window->show();
    pumpUntil([&] { return window->controller()->initialized(); });
    window->header()->to()->setText(
        QStringLiteral("ann@example.org, bob@example.org, Cy <cy@example.org>, dee@example.org, eve@example.org"));
    QString body;
    while (body.size() < 100 * 1024) body += QStringLiteral("A line of the letter, long enough to wrap once in the window.\n");
    EditorContent content;
    content.text = body;
    window->editor()->load(content);
    pumpUntil([&] { return window->editor()->ready(); });
    std::vector<double> ticks;
    for (int round = 0; round < 20; ++round) {
      window->controller()->Edited();
      const double t0 = threadCpuSeconds();
      window->controller()->autosaveTick();
      ticks.push_back((threadCpuSeconds() - t0) * 1e6);
      pumpUntil([&] { return !window->controller()->edited(); });
    }
    std::printf("autosave_main_thread_us: %.1f (limit 500)\n", median(ticks));

    // A snapshot of the 100 KB body: from the question until the answer is on the main thread.
    std::vector<double> snapshots;
    for (int round = 0; round < 20; ++round) {
      bool answered = false;
      qsizetype size = 0;
      const auto start = Wall::now();
      window->editor()->snapshot([&](BodySnapshot s) {
        size = s.text.size() + (s.html ? s.html->size() : 0);
        answered = true;
      });
      pumpUntil([&] { return answered; });
      snapshots.push_back(msSince(start));
      if (size < 100 * 1024) std::fprintf(stderr, "the snapshot is short: %lld\n", static_cast<long long>(size));
    }
    std::printf("snapshot_100kb_ms: %.2f (median; limit 10)\n", median(snapshots));

    // Send: the main thread's busy time from the command until the window is closed.
    window->header()->subject()->setText(QStringLiteral("Letter"));
    QPointer<ComposerWindow> shown(window);
    const double t0 = threadCpuSeconds();
    const auto wall = Wall::now();
    window->controller()->sendMail(false);
    double busy = threadCpuSeconds() - t0;
    // The answer from the outbox's queue and the close, counted when they run.
    while (shown && shown->isVisible() && msSince(wall) < 20000) {
      const double before = threadCpuSeconds();
      QCoreApplication::processEvents();
      busy += threadCpuSeconds() - before;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("send_main_thread_ms: %.3f (limit 5)\n", busy * 1e3);
    std::printf("sent_once: %d\n", outbox->sent);
  }
  return 0;
}
