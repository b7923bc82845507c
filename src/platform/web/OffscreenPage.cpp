/*
 * Loads one HTML string at a time into a fresh page and hands its text and markup to a callback.
 * load registers the prepared HTML under a new token, makes the page and starts the time limit;
 * success, a failed load, a dead renderer and the limit all end in finish, which runs the callback
 * once. The counter load_ ties asynchronous answers to their load. loadBlocking queues the same
 * load to the object's thread and waits on a semaphore.
 */
#include "platform/web/OffscreenPage.h"

#include "platform/web/HtmlPrepass.h"
#include "platform/web/MailWebProfile.h"
#include "platform/web/MessagePagePolicy.h"
#include "platform/web/MessageSchemeHandler.h"
#include "platform/web/PolicyPage.h"
#include "platform/web/WebDom.h"
#include "platform/web/WebPageFactory.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <memory>

namespace skylark {

OffscreenPage::OffscreenPage(std::shared_ptr<MailWebProfile> web, QObject* parent) : QObject(parent), web_(std::move(web)) {
  limit_.setSingleShot(true);
  connect(&limit_, &QTimer::timeout, this, [this] { finish({false, {}, {}, QStringLiteral("the page did not finish loading in time")}); });
}

OffscreenPage::~OffscreenPage() {
  // The handler is null once the application object has taken the profile with it, and then there
  // is no registration left to remove.
  if (MessageSchemeHandler* handler = web_->schemeHandler(); handler && !token_.isEmpty()) handler->unregisterPage(token_);
}

bool OffscreenPage::load(const QString& html, Done done, int timeoutMs) {
  Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
  if (loading_) return false;  // "BlockWebView already loading"
  loading_ = true;
  done_ = std::move(done);
  // finish raises load_ again, so the first load runs as 1 and leaves 2 behind; a callback still
  // holding 1 no longer matches.
  const quint64 mine = ++load_;
  if (!token_.isEmpty()) web_->schemeHandler()->unregisterPage(token_);
  token_ = MessagePagePolicy::randomToken();
  PrepassOptions options;
  options.pageToken = token_;
  // Not a message of any account: the page's URL names a placeholder one.
  MessagePageContent content;
  content.account = 1;
  content.row = 1;
  content.revision = 1;
  options.account = 1;
  options.row = 1;
  content.html = prepareMessageHtml(html, options).toUtf8();
  // Shared by all objects of this class and changed without a lock, which relies on load running
  // on the main thread only.
  static quint64 generation = 3u << 30;
  MessagePagePolicy policy;
  policy.generation = ++generation;
  policy.nonce = MessagePagePolicy::randomToken();
  // Must come before loadOwn: the scheme handler refuses a body whose token is not registered.
  policy.ownUrl = web_->schemeHandler()->registerPage(token_, std::move(content));
  // Deleted later, not now, because the callback may start this load from inside one of the old
  // page's own answers.
  if (page_) page_->deleteLater();
  page_ = WebPageFactory::makePage(WebPageFactory::Kind::Offscreen, *web_, policy, this);
  connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this, mine] {
    if (mine == load_) finish({false, {}, {}, QStringLiteral("the page's renderer stopped")});
  });
  connect(page_, &QWebEnginePage::loadFinished, this, [this, mine](bool ok) {
    if (mine != load_ || !loading_) return;
    if (!ok) {
      finish({false, {}, {}, QStringLiteral("the page could not be loaded")});
      return;
    }
    auto result = std::make_shared<Result>();
    result->ok = true;
    WebDom dom(page_);
    dom.html([result](const QVariant& v) { result->markup = v.toString(); });
    // Only this answer ends the load, so the markup is asked for first and has to be in result by
    // now.
    dom.text([this, mine, result](const QVariant& v) {
      result->text = v.toString();
      if (mine == load_) finish(*result);
    });
  });
  limit_.start(timeoutMs);
  page_->loadOwn();
  return true;
}

void OffscreenPage::finish(Result result) {
  if (!loading_) return;
  limit_.stop();
  loading_ = false;
  ++load_;  // late answers of this load are dropped
  // loading_ is already false and the callback is moved out before it runs, so it can call load,
  // which sets done_ anew.
  Done done = std::move(done_);
  done_ = nullptr;
  if (done) done(result);
}

OffscreenPage::Result OffscreenPage::loadBlocking(const QString& html, int timeoutMs) {
  if (QThread::currentThread() == thread()) return {false, {}, {}, QStringLiteral("a blocking load on the page's own thread")};
  // The state is shared because the wait below can give up first; the queued load is not withdrawn
  // then and still writes its answer there.
  auto state = std::make_shared<std::pair<QSemaphore, Result>>();
  QMetaObject::invokeMethod(this, [this, html, timeoutMs, state] {
    // A refused load never calls its callback, so the waiting thread has to be released here.
    if (!load(html, [state](const Result& r) { state->second = r; state->first.release(); }, timeoutMs)) {
      state->second = {false, {}, {}, QStringLiteral("BlockWebView already loading")};
      state->first.release();
    }
  }, Qt::QueuedConnection);
  // The page's own limit answers first; this one covers a main thread that never gets to it.
  if (!state->first.tryAcquire(1, timeoutMs + 2000)) return {false, {}, {}, QStringLiteral("the main thread did not answer in time")};
  return state->second;
}

}  // namespace skylark
