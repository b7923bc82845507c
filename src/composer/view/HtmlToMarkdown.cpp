/*
 * Runs queued conversions through one off-screen page that is kept between them. A request goes
 * from convert to next, which either runs it at once in a ready page or has prepare load a blank
 * page and install the converter script first. An answer, a failed load, a dead renderer and a
 * timeout all end in finish, which pops the front request, calls its callback and starts the next
 * one. A failure clears ready_, so the conversion after it builds a new page.
 */
#include "composer/view/HtmlToMarkdown.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineScript>

#include "composer/view/ComposerConverters.h"
#include "platform/web/OffscreenPage.h"
#include "platform/web/PolicyPage.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so this helper stands outside skylark.
static void initTurndownResources() { Q_INIT_RESOURCE(turndown); }

namespace skylark {

namespace {

// turndown's CommonJS build under a module wrapper of its own (no require is ever reached: the
// page has a native DOMParser), and our one function beside it.
QString converterScript() {
  initTurndownResources();
  QFile file(QStringLiteral(":/composer/turndown.cjs.js"));
  // An empty result means the resource could not be opened; prepare turns it into a failed answer.
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString turndown = QString::fromUtf8(file.readAll());
  return QStringLiteral(
             "(function(){'use strict';"
             "var module={exports:{}};var exports=module.exports;"
             "var require=function(){throw new Error('no modules here');};\n") +
         turndown +
         QStringLiteral(
             "\n;var Turndown=module.exports;"
             "window.skylarkToMarkdown=function(html){"
             "var doc=new DOMParser().parseFromString(String(html),'text/html');"
             "doc.querySelectorAll('script,style,head,title,noscript,template').forEach(function(n){n.remove();});"
             "var service=new Turndown({headingStyle:'atx',codeBlockStyle:'fenced',bulletListMarker:'-'});"
             "return service.turndown(doc.body||doc.createElement('body'));};"
             "return typeof window.skylarkToMarkdown;})()");
}

}  // namespace

HtmlToMarkdown::HtmlToMarkdown(std::shared_ptr<MailWebProfile> web, QObject* parent) : QObject(parent), web_(std::move(web)) {
  limit_.setSingleShot(true);
  connect(&limit_, &QTimer::timeout, this, [this] {
    // Whatever the page does later is not waited for: a new one serves the next conversion.
    dropPage();
    finish({false, {}, tr("The conversion to Markdown did not finish in time")});
  });
}

HtmlToMarkdown::~HtmlToMarkdown() = default;

HtmlToMarkdown* HtmlToMarkdown::shared() {
  ComposerConverters* converters = ComposerConverters::shared();
  return converters ? &converters->toMarkdown() : nullptr;
}

PolicyPage* HtmlToMarkdown::page() const { return offscreen_ ? offscreen_->page() : nullptr; }

void HtmlToMarkdown::convert(const QString& html, Done done) {
  requests_.push_back({html, std::move(done)});
  // Never inside the call: the first one starts on the next turn of the loop.
  QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
}

void HtmlToMarkdown::next() {
  // Each convert posts a call of its own and finish calls here too, so surplus calls are normal:
  // they find a conversion running or the queue empty and return.
  if (busy_ || requests_.empty()) return;
  busy_ = true;
  limit_.start(limitMs_);
  if (ready_ && page()) return run();
  prepare();
}

void HtmlToMarkdown::prepare() {
  dropPage();
  offscreen_ = new OffscreenPage(web_, this);
  const quint64 mine = call_;
  const bool started = offscreen_->load(QStringLiteral("<html><body></body></html>"), [this, mine](const OffscreenPage::Result& r) {
    // The number taken before the load must still be current. If this request was number 4 and
    // timed out, finish has moved call_ to 5, and the late load result stops here instead of
    // ending request 5.
    if (mine != call_) return;
    if (!r.ok) return finish({false, {}, r.error});
    PolicyPage* p = page();
    if (!p) return finish({false, {}, tr("The conversion page is gone")});
    connect(p, &QWebEnginePage::renderProcessTerminated, this, [this, p] {
      // A page already replaced may still report its end; that says nothing about the page now in
      // use. When the current page's renderer dies between conversions, only ready_ falls and the
      // next request builds a new page.
      if (page() != p) return;
      ready_ = false;
      if (busy_) finish({false, {}, tr("The conversion page's renderer stopped")});
    });
    const QString script = converterScript();
    if (script.isEmpty()) return finish({false, {}, tr("The Markdown converter is missing from the program")});
    p->runJavaScript(script, QWebEngineScript::ApplicationWorld, [this, mine](const QVariant& v) {
      if (mine != call_) return;
      // The script's last expression is the typeof of the function it installs, so "function"
      // proves that the whole script ran.
      if (v.toString() != QLatin1String("function")) return finish({false, {}, tr("The Markdown converter did not start")});
      ready_ = true;
      run();
    });
  }, limitMs_);
  if (!started) finish({false, {}, tr("The conversion page is busy")});
}

// Needs a page and a queued request: next and prepare both make sure of the page before they call
// this, and the request stays at the front until finish.
void HtmlToMarkdown::run() {
  const quint64 mine = call_;
  // The HTML goes in as a JSON literal, never as code.
  const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{requests_.front().html}).toJson(QJsonDocument::Compact));
  page()->runJavaScript(QStringLiteral("(function(a){return window.skylarkToMarkdown?window.skylarkToMarkdown(a[0]):null;})(") +
                            literal + u')',
                        QWebEngineScript::ApplicationWorld, [this, mine](const QVariant& v) {
                          if (mine != call_) return;
                          // Null, from a page without the function, is a failure, while an empty
                          // string is a valid answer for HTML without content.
                          if (v.typeId() != QMetaType::QString) return finish({false, {}, tr("The HTML could not be converted to Markdown")});
                          finish({true, v.toString(), {}});
                        });
}

void HtmlToMarkdown::finish(MarkdownFromHtml answer) {
  if (!busy_) return;
  busy_ = false;
  limit_.stop();
  ++call_;  // late answers of this call are dropped
  // The request leaves the queue before its callback runs, so a callback that calls convert again
  // only adds to the end.
  Request request = std::move(requests_.front());
  requests_.pop_front();
  if (!answer.ok) ready_ = false;
  if (request.done) request.done(std::move(answer));
  next();
}

void HtmlToMarkdown::dropPage() {
  ready_ = false;
  // Deleted later, not here: a failed load reaches this through finish, next and prepare while the
  // page's own callback is still on the stack.
  if (offscreen_) offscreen_->deleteLater();
  offscreen_ = nullptr;
}

}  // namespace skylark
