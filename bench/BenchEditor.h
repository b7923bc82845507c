// What the editor benchmarks share: the program's web set-up before the application, a 1-MB
// quoted reply (HTML tables with remote images, handlers and a script, as newsletters are), an
// editor opened and measured to its first key read back, a typed key, and the first changed
// picture painted after it.
#pragma once

#include "BenchStats.h"
#include "BenchWeb.h"

#include "composer/view/EditorWebView.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/web/MailWebProfile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace skylark::bench {

inline void prepareEditorProcess() {
  prepareWebEnvironment();
  MailWebProfile::prepareProcess();
}

// About `kb` kilobytes of a newsletter's markup: tables of paragraphs with remote images.
inline QString replyOfKb(int kb) {
  QString html = QStringLiteral("<html><head><script>document.title='ran'</script></head><body onload=\"x()\">");
  int i = 0;
  while (html.size() < kb * 1024) {
    ++i;
    html += QStringLiteral("<table width=\"600\"><tr><td><img src=\"https://images.example.com/p%1.png\" width=\"40\" height=\"40\" "
                           "onerror=\"x()\"></td><td><p>Item %1: the quick brown fox jumps over the lazy dog, and the "
                           "dog does not mind it at all this week.</p><p><a href=\"https://example.com/%1\">Read more</a>"
                           "</p></td></tr></table>")
                .arg(i);
  }
  return html + QStringLiteral("</body></html>");
}

// A reply's first content as the composer gives it: the message of about `kb` kilobytes quoted as
// a reply's HTML body quotes it (header and cited block), in place of the plain quote.
inline EditorContent replyContent(int kb) {
  const LightModelPtr remote = LightModel::init();
  const DetailPtr receiver = LightModelExtension::initWithLightModel(LightModel::init());
  receiver->htmlBody.set(replyOfKb(kb));
  EditorContent reply;
  const QString plainQuote = QStringLiteral("On Monday, Mira wrote:\n> the quote");
  reply.text = QStringLiteral("\n\n") + plainQuote;
  reply.quoteFrom = 2;
  reply.quoteLength = plainQuote.size();
  reply.quoteHtml = receiver->ContentReplyQuoteHtml(QStringLiteral("me@example.com"), remote, 1).trimmed();
  return reply;
}

// A typed letter, as the window system delivers it.
inline void typeKey(QWidget* widget, Qt::Key key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &press);
  QCoreApplication::sendEvent(widget, &release);
}

// A script's answer in the isolated world, waited for.
inline QString answerOf(QWebEnginePage* page, const QString& source, QWebEngineScript::ScriptWorldId world) {
  auto got = std::make_shared<std::optional<QString>>();
  page->runJavaScript(source, world, [got](const QVariant& v) { *got = v.toString(); });
  waitFor([&] { return got->has_value(); }, 30000);
  return got->value_or(QString());
}

// The anchor of an editor's opening: a bare web view, shown, an empty editable page given by
// setHtml, until a typed key is read back from it; milliseconds.
inline double bareWebViewOpenMs() {
  QElapsedTimer clock;
  clock.start();
  auto view = std::make_unique<QWebEngineView>();
  view->resize(720, 400);
  view->show();
  bool loaded = false;
  QObject::connect(view.get(), &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
  view->setHtml(QStringLiteral("<html><body contenteditable=\"true\"></body></html>"));
  waitFor([&] { return loaded; });
  answerOf(view->page(), QStringLiteral("document.body.focus();1"), QWebEngineScript::MainWorld);
  view->setFocus();
  waitFor([&] { return view->focusProxy() != nullptr; });
  typeKey(view->focusProxy(), Qt::Key_A, QStringLiteral("a"));
  waitFor([&] { return answerOf(view->page(), QStringLiteral("document.body.innerText"), QWebEngineScript::MainWorld).contains(u'a'); });
  return double(clock.nsecsElapsed()) / 1e6;
}

// Watches the paints of the view and everything in it; each paint is compared once, right after
// it, with the picture from before the key. The time is the paint's own, not the comparison's.
struct PaintWatch : QObject {
  QWidget* top = nullptr;
  QImage before;
  QElapsedTimer* clock = nullptr;
  bool pending = false, looking = false;
  double paintedAt = -1, seenAt = -1;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint || looking || pending || seenAt >= 0 || !o->isWidgetType()) return false;
    if (o != top && !top->isAncestorOf(static_cast<QWidget*>(o))) return false;
    pending = true;
    paintedAt = double(clock->nsecsElapsed()) / 1e6;
    QMetaObject::invokeMethod(this, [this] {
      pending = false;
      looking = true;  // the grab paints again: not a new frame
      const QImage now = top->grab().toImage();
      looking = false;
      if (now != before) seenAt = paintedAt;
    }, Qt::QueuedConnection);
    return false;
  }
};

}  // namespace skylark::bench
