// One picture fetched from the web.
#include "contacts/pictures/WebPictureFetch.h"

#include <sys/socket.h>
#include <netinet/in.h>

#include "platform/net/HttpEngine.h"
#include "platform/net/HttpErrors.h"
#include "platform/net/PublicAddress.h"

namespace skylark {

namespace {

using SteadyClock = std::chrono::steady_clock;

bool isLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&a);
  }
  return false;
}

Error fetchError(int code, const QString& text) { return Error(WebPictureFetch::kDomain, code, text); }

// Other 3xx statuses, 304 for one, are not followed and end as an answer with an empty body.
bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

// What one look-up carries across its redirects. Each leg is a request of its own, but url, legs
// and the one deadline are shared, and the token given to the caller stays the same throughout.
struct WebPictureFetch::Run {
  // Weak: the last hold on the engine must never be let go on its own thread, where a run's
  // callbacks end.
  std::weak_ptr<http::HttpEngine> engine;
  Options options;
  QUrl url;
  std::shared_ptr<DispatchQueue> queue;
  Done done;
  std::shared_ptr<Token> token;
  SteadyClock::time_point deadline;
  int legs = 0;
};

void WebPictureFetch::Token::cancel() {
  // The flag is set before the call is looked up: if a leg is just starting and has not stored its
  // call yet, its end still sees the flag and answers Cancelled.
  cancelled_ = true;
  std::shared_ptr<http::HttpCall> call;
  {
    std::lock_guard lock(mutex_);
    call = call_;
  }
  // Called outside the lock, so the token's mutex is not held while the engine's code runs.
  if (call) call->cancel();
}

WebPictureFetch::WebPictureFetch(std::shared_ptr<http::HttpEngine> engine, Options options)
    : engine_(std::move(engine)), options_(std::move(options)) {}

// The queue and done are used without a check, so both must be given.
std::shared_ptr<WebPictureFetch::Token> WebPictureFetch::get(const QUrl& url, std::shared_ptr<DispatchQueue> queue, Done done) {
  auto run = std::make_shared<Run>();
  run->engine = engine_;
  run->options = options_;
  run->url = url;
  run->queue = std::move(queue);
  run->done = std::move(done);
  run->token = std::make_shared<Token>();
  run->deadline = SteadyClock::now() + options_.deadline;
  leg(run);
  return run->token;
}

void WebPictureFetch::leg(const std::shared_ptr<Run>& run) {
  const Options& options = run->options;
  // Posted even when the outcome is known at once, so get() has returned its token before done
  // runs.
  const auto finish = [run](Answer answer) {
    answer.url = run->url;
    answer.legs = run->legs;
    run->queue->async([run, answer] { run->done(answer); });
  };
  if (run->token->cancelled()) return finish({fetchError(Cancelled, QStringLiteral("The picture's look-up was cancelled."))});
  // Tested on every leg, so a redirect to plain http ends the look-up here.
  if (run->url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || run->url.host().isEmpty()) {
    return finish({fetchError(NotHttps, QStringLiteral("Not fetched: %1 is not an https address.").arg(run->url.toDisplayString()))});
  }
  // Each leg gets only what is left: of 10 seconds, a first leg that took 3 leaves 7 to the next.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(run->deadline - SteadyClock::now());
  if (left.count() <= 0) return finish({http::makeError(http::kTimedOut, run->url.toDisplayString())});

  http::HttpRequestSpec spec;
  spec.url = run->url;
  spec.deadline = left;
  spec.stallLimit = left;
  spec.bodyCap = options.maxBytes;
  spec.caFile = options.caFile;
  spec.proxy = QStringLiteral("direct");
  spec.keepAlive = false;
  spec.userAgent = "Skylark";
  spec.headers = {{"Accept", "image/*, text/html;q=0.5"}};
  const bool mayLoop = options.loopbackNames.contains(run->url.host(), Qt::CaseInsensitive);
  // Judged by the address connected to, not the name: a host that resolves to loopback is refused
  // unless loopbackNames lists it.
  spec.allowConnect = [mayLoop](const sockaddr* address) { return http::isPublicAddress(address) || (mayLoop && isLoopback(address)); };
  spec.callbackQueue = run->queue;
  ++run->legs;
  // On the answers' queue already: the answer is given there at once.
  const auto answerHere = [run](Answer answer) {
    answer.url = run->url;
    answer.legs = run->legs;
    run->done(answer);
  };
  spec.onFinished = [run, finish = answerHere](const http::HttpResult& result) {
    // Asked before the error, so a cancelled request is told as Cancelled whatever error the
    // engine gave.
    if (run->token->cancelled()) return finish({fetchError(Cancelled, QStringLiteral("The picture's look-up was cancelled."))});
    if (!result.error.ok()) return finish({result.error, result.status});
    if (isRedirect(result.status)) {
      // legs already counts this request: were the limit 3, the redirect answering the fourth
      // request would be refused.
      if (run->legs > kMaxRedirects) {
        return finish({fetchError(TooManyRedirects, QStringLiteral("Not fetched: more than %1 redirects.").arg(kMaxRedirects)), result.status});
      }
      const QUrl next = run->url.resolved(QUrl(QString::fromUtf8(result.header("Location"))));
      // Kept in the run, so the answer's url is the last address asked, against which a page's
      // links can be resolved.
      run->url = next;
      return leg(run);
    }
    // A status such as 404 is no error here: the caller gets it with an empty body and must check
    // the status itself.
    Answer answer{Error::none(), result.status};
    if (result.status >= 200 && result.status < 300) answer.body = result.body;
    answer.contentType = result.header("Content-Type");
    finish(std::move(answer));
  };
  const auto engine = run->engine.lock();
  if (!engine) return finish({fetchError(Cancelled, QStringLiteral("The picture's look-up was cancelled."))});
  std::shared_ptr<http::HttpCall> call = engine->start(std::move(spec));
  std::lock_guard lock(run->token->mutex_);
  // Replaces the call of the leg before, so cancel() reaches the request now running.
  run->token->call_ = std::move(call);
}

}  // namespace skylark
