/*
 * Runs one HTTP request to its end on a worker queue, following redirects itself, and reports the
 * stages through callbacks on a second serial queue. start hands run to the worker; run blocks
 * there on the engine, the cache and the callbacks whose answer it needs, then queues the closing
 * callbacks as one block. That block also fills and clears the body and sets the finished flag
 * waitFinished waits for. The mutex guards the two flags and the body, and is not held while a
 * callback runs.
 */
#include "platform/net/HttpBlockConnection.h"

#include "platform/foundation/SerialQueue.h"
#include "platform/net/HttpErrors.h"
#include "platform/net/HttpRedirect.h"

namespace skylark::http {

std::shared_ptr<HttpBlockConnection> HttpBlockConnection::create(std::shared_ptr<HttpEngine> engine, HttpRequestSpec request,
                                                                 Blocks blocks, std::shared_ptr<HttpCache> cache) {
  return std::shared_ptr<HttpBlockConnection>(new HttpBlockConnection(std::move(engine), std::move(request), std::move(blocks), std::move(cache)));
}

HttpBlockConnection::HttpBlockConnection(std::shared_ptr<HttpEngine> engine, HttpRequestSpec request, Blocks blocks,
                                         std::shared_ptr<HttpCache> cache)
    : engine_(std::move(engine)),
      request_(std::move(request)),
      blocks_(std::move(blocks)),
      cache_(std::move(cache)),
      worker_(SerialQueue::create(QStringLiteral("http.connection"))),
      queue_(SerialQueue::create(QStringLiteral("http.connection.events"))) {}

void HttpBlockConnection::start() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
  }
  // shared_from_this needs a shared owner already in place, which create provides; the queued copy
  // keeps the connection alive until run returns.
  worker_->async([self = shared_from_this()] { self->run(); });
}

// Gives false when the bound passes first, as it does when start was never called. Called from a
// callback it waits out the whole bound, since the flag is set later on that same queue.
bool HttpBlockConnection::waitFinished(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return done_.wait_for(lock, bound, [this] { return finished_; });
}

QByteArray HttpBlockConnection::data() const {
  std::lock_guard lock(mutex_);
  return data_;
}

void HttpBlockConnection::run() {
  HttpRequestSpec spec = request_.copiedSettings();
  const bool credentials = !blocks_.shouldUseCredentials || queue_->syncResult([&] { return blocks_.shouldUseCredentials(); });
  if (!credentials) {
    spec.user.clear();
    spec.password.clear();
    spec.authMethods = kAuthNone;
  }
  // Redirects are followed here, so that each next request passes the callback first.
  spec.followRedirects = false;
  if (blocks_.didSendBodyData) {
    spec.callbackQueue = queue_;
    spec.onProgress = [report = blocks_.didSendBodyData](const HttpProgress& p) {
      if (p.sendTotal > 0 || p.sent > 0) report(p.sent, p.sendTotal);
    };
  }
  HttpResult result;
  for (int followed = 0;; ++followed) {
    const bool get = spec.method.toUpper() == "GET";
    // A current stored answer stands in for a GET; what is stored is decided below.
    result = cache_ && get ? cachedGet(*engine_, *cache_, spec, kCacheWhenCurrent | kCacheNeverStore)
                           : engine_->start(spec)->wait(spec.effectiveDeadline() + std::chrono::seconds(5));
    if (result.error) break;
    HttpRequestSpec rules = spec;
    rules.followRedirects = true;
    RedirectStep step = redirectFor(rules, result.status, result.header("Location"), followed);
    if (step.kind == RedirectStep::Kind::Final) break;
    if (step.kind == RedirectStep::Kind::Fail) {
      result.error = step.error;
      break;
    }
    step.next.followRedirects = false;
    std::optional<HttpRequestSpec> next = step.next;
    if (blocks_.willSendRequest) next = queue_->syncResult([&] { return blocks_.willSendRequest(step.next, result); });
    // A refused redirect ends with the redirecting answer and no error, so a 302 then reaches
    // didReceiveResponse like any other answer.
    if (!next) break;
    spec = *next;
  }
  if (!result.error && result.status == 401 && blocks_.challenged)
    queue_->async([challenged = blocks_.challenged, offered = result.authOffered] { challenged(offered); });
  if (!result.error && cache_ && spec.method.toUpper() == "GET") {
    std::optional<HttpResult> stored = result;
    if (blocks_.willCacheResponse) stored = queue_->syncResult([&] { return blocks_.willCacheResponse(result); });
    // spec is by now the last request sent, so the answer is stored under the URL that gave it,
    // not the one first asked for.
    if (stored) (void)cache_->store(spec.url, *stored, kCacheUseDefault, false);
  }
  auto self = shared_from_this();
  queue_->async([self, result] {
    const Blocks& b = self->blocks_;
    if (result.error) {
      if (b.didFail) b.didFail(result.error);
    } else {
      if (b.didReceiveResponse) b.didReceiveResponse(result.status, result.headers);
      {
        // The lock is dropped before the callbacks, because one that calls data() takes it again
        // and would otherwise block forever.
        std::lock_guard lock(self->mutex_);
        self->data_.append(result.body);
      }
      if (b.didReceiveData && !result.body.isEmpty()) b.didReceiveData(result.body);
      if (b.didFinishLoading) b.didFinishLoading(self->data());
    }
    std::lock_guard lock(self->mutex_);
    self->data_.clear();
    self->finished_ = true;
    self->done_.notify_all();
  });
}

}  // namespace skylark::http
