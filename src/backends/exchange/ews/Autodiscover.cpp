/*
 * Searches for the EWS address by working through a queue of candidate URLs, one chain at a time,
 * a chain being a candidate and the redirects followed from it. walk() takes the pending address
 * or starts the next chain, and step() decides from scheme and host whether to send a plain GET,
 * to POST with the password or to pause for the user. run() comes first, because it sets the
 * deadline and fills the queue; after a pause continueWith() resumes at the same address. The
 * walk's state has no lock, and cancel() touches just the atomic flag and the mutex-guarded
 * current call.
 */
#include "backends/exchange/ews/Autodiscover.h"

#include "accounts/Dns.h"
#include "backends/exchange/ews/AutodiscoverAnswer.h"
#include "backends/exchange/ews/EwsLog.h"
#include "platform/net/HttpErrors.h"

#include <QDebug>

namespace skylark::ews {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A domain with more Autodiscover SRV records than this is not one anybody set up by hand.
constexpr int kMaxSrvTargets = 10;

QString domainOf(const QString& mail) { return mail.mid(mail.lastIndexOf(QLatin1Char('@')) + 1).trimmed().toLower(); }

// Other 3xx codes are not followed and end the chain like any unexpected status.
bool isRedirect(int status) { return status == 301 || status == 302; }

}  // namespace

QList<QUrl> autodiscoverCandidates(const QString& domain) {
  const QString path = QStringLiteral("/autodiscover/autodiscover.xml");
  return {QUrl(QStringLiteral("https://%1%2").arg(domain, path)),
          QUrl(QStringLiteral("https://autodiscover.%1%2").arg(domain, path)),
          QUrl(QStringLiteral("http://autodiscover.%1%2").arg(domain, path))};
}

// The added dot keeps lookalikes out: for "example.org", "mail.example.org" matches and
// "notexample.org" does not. An empty domain matches no host.
bool hostInDomain(const QString& host, const QString& domain) {
  const QString h = host.toLower(), d = domain.toLower();
  return !d.isEmpty() && (h == d || h.endsWith(QLatin1Char('.') + d));
}

EwsAutodiscover::EwsAutodiscover(std::shared_ptr<http::HttpEngine> engine, AutodiscoverSettings settings)
    : engine_(std::move(engine)), s_(std::move(settings)) {
  if (s_.domain.isEmpty()) s_.domain = domainOf(s_.mail);
  s_.domain = s_.domain.toLower();
  if (!s_.srv) s_.srv = [](const QString& name) { return Dns::shared().DnsQuerySrv(name); };
  mail_ = s_.mail;
  // s_.domain remains the domain trusted with the password for the whole search, while
  // searchDomain_ only says where candidates are built. A candidate outside s_.domain therefore
  // still needs the user's consent.
  searchDomain_ = s_.searchDomain.isEmpty() ? s_.domain : s_.searchDomain.toLower();
  request_ = autodiscoverRequest(mail_);
}

AutodiscoverOutcome EwsAutodiscover::run() {
  // A second run() goes on with the same queue and deadline instead of starting over.
  if (!started_) {
    started_ = true;
    end_ = Clock::now() + s_.deadline;
    for (const QUrl& url : autodiscoverCandidates(searchDomain_)) candidates_.push_back(url);
    qCInfo(lcEws).noquote() << QStringLiteral("Autodiscover Start %1 %2").arg(mail_, s_.user);
  }
  return walk();
}

AutodiscoverOutcome EwsAutodiscover::continueWith(const QString& host) {
  // Acceptance covers this exact host, not its subdomains. If the pause came 12 s into a 60 s
  // search, the walk goes on with 48 s.
  accepted_.insert(host.toLower());
  // The time the user took to answer is not the servers' time.
  end_ = Clock::now() + pausedLeft_;
  return walk();
}

void EwsAutodiscover::cancel() {
  // The flag is set before current_ is read, while send() publishes current_ before it reads the
  // flag. Whichever runs first, one side sees the other and the call is cancelled.
  cancelled_ = true;
  std::lock_guard lock(mutex_);
  if (current_) current_->cancel();
}

std::chrono::milliseconds EwsAutodiscover::remaining() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
}

void EwsAutodiscover::note(const QUrl& url, const QString& answer) {
  qCInfo(lcEws).noquote() << QStringLiteral("Autodiscover %1: %2").arg(url.toString(), answer);
  tried_.append({url.toString(), answer});
}

void EwsAutodiscover::endChain(const QUrl& url, const QString& answer) {
  // Noted before the reset because `url` can be a reference to the value inside next_.
  note(url, answer);
  next_.reset();
}

bool EwsAutodiscover::startNextChain() {
  // DNS is asked only when the direct candidates are used up, and once for each search domain; a
  // move to another address clears srvAsked_ again.
  if (candidates_.empty() && !srvAsked_) {
    srvAsked_ = true;
    const QString name = QStringLiteral("_autodiscover._tcp.%1").arg(searchDomain_);
    const std::optional<QStringList> targets = s_.srv(name);
    const QUrl asked(QStringLiteral("dns:") + name);
    if (!targets || targets->isEmpty()) note(asked, QStringLiteral("no SRV records"));
    else note(asked, QStringLiteral("SRV targets %1").arg(targets->mid(0, kMaxSrvTargets).join(QStringLiteral(", "))));
    // Each target adds its own three candidates, so two targets queue six and the cap of ten
    // allows thirty at most.
    for (const QString& target : targets.value_or(QStringList()).mid(0, kMaxSrvTargets))
      for (const QUrl& url : autodiscoverCandidates(target.toLower())) candidates_.push_back(url);
    batchVia_ = QStringLiteral("the SRV record of %1").arg(searchDomain_);
  }
  if (candidates_.empty()) return false;
  via_ = batchVia_;
  next_ = candidates_.front();
  candidates_.pop_front();
  // Loop detection and the redirect count start afresh with each chain, so an address seen in an
  // earlier chain may be asked again.
  visited_.clear();
  redirects_ = 0;
  return true;
}

AutodiscoverOutcome EwsAutodiscover::walk() {
  for (;;) {
    // Checked before every hop, so a cancel or the deadline also ends a long redirect chain, with
    // the tries so far in the outcome.
    if (cancelled_) return autodiscoverNotFound(tried_, http::makeError(http::kCancelled));
    if (remaining() <= 0ms) {
      tried_.append({QString(), QStringLiteral("the search ran out of time after %1 s").arg(s_.deadline.count() / 1000.0)});
      return autodiscoverNotFound(tried_);
    }
    // next_ is still set after a redirect or a confirmed host, and a new chain starts only when it
    // is empty.
    if (!next_ && !startNextChain()) return autodiscoverNotFound(tried_);
    AutodiscoverOutcome out;
    if (step(*next_, &out) == Step::Done) return out;
  }
}

EwsAutodiscover::Step EwsAutodiscover::step(const QUrl& url, AutodiscoverOutcome* out) {
  const QString key = url.toString(QUrl::FullyEncoded);
  if (visited_.contains(key)) {
    endChain(url, QStringLiteral("a redirect loop back to this address"));
    return Step::Next;
  }
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http")) {
    visited_.insert(key);
    return get(url);
  }
  if (scheme != QLatin1String("https") || url.host().isEmpty()) {
    endChain(url, QStringLiteral("not an http or https address"));
    return Step::Next;
  }
  const QString host = url.host().toLower();
  if (!hostInDomain(host, s_.domain) && !accepted_.contains(host)) {
    // Whoever answers for another domain would get the password: the user decides first.
    out->kind = AutodiscoverOutcome::Kind::NeedsConfirmation;
    out->host = host;
    out->reason = via_.isEmpty() ? QStringLiteral("the search for %1").arg(s_.domain) : via_;
    out->tried = tried_;
    // Saved for continueWith(), which builds a new end time from it.
    pausedLeft_ = std::max(remaining(), 0ms);
    return Step::Done;
  }
  // Marked only once the request is really going out. Marked before the pause, the confirmed
  // address would look like a loop when the walk comes back to it.
  visited_.insert(key);
  return post(url, out);
}

http::HttpResult EwsAutodiscover::send(http::HttpRequestSpec spec) {
  const std::chrono::milliseconds left = std::max(remaining(), 1ms);
  // A step never outlasts the search: with 8 s left, a 20 s step limit shrinks to 8 s. The same
  // value bounds the whole request, so a slow trickle of data cannot stretch it.
  spec.stallLimit = std::min(s_.stepTimeout, left);
  spec.deadline = spec.stallLimit;
  spec.keepAlive = false;
  spec.caFile = s_.caFile;
  auto call = engine_->start(std::move(spec));
  {
    std::lock_guard lock(mutex_);
    current_ = call;
  }
  if (cancelled_) call->cancel();
  // Waits five seconds past the search's remaining time, which leaves the call room to end by its
  // own deadline first.
  http::HttpResult result = call->wait(left + 5s);
  std::lock_guard lock(mutex_);
  current_.reset();
  return result;
}

EwsAutodiscover::Step EwsAutodiscover::get(const QUrl& url) {
  http::HttpRequestSpec spec;
  spec.url = url;
  spec.method = "GET";  // no credentials: a plain-http answer can come from anyone on the path
  const http::HttpResult r = send(std::move(spec));
  if (r.error) {
    endChain(url, r.error.description);
    return Step::Next;
  }
  const QString location = QString::fromUtf8(r.header("Location")).trimmed();
  // Only the redirect counts here; even a 200 with a complete Autodiscover document is not read,
  // as it came over plain http.
  if (!isRedirect(r.status) || location.isEmpty()) {
    endChain(url, QStringLiteral("answered %1 over plain http without pointing to https").arg(r.status));
    return Step::Next;
  }
  if (!isAbsoluteHttps(location)) {
    endChain(url, QStringLiteral("pointed to %1, which is not https: not followed").arg(location));
    return Step::Next;
  }
  return redirect(url, location);
}

EwsAutodiscover::Step EwsAutodiscover::post(const QUrl& url, AutodiscoverOutcome* out) {
  http::HttpRequestSpec spec;
  spec.url = url;
  spec.method = "POST";
  spec.body = request_;
  spec.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
  spec.user = s_.user;
  spec.password = s_.password;
  spec.authMethods = http::kAuthNtlm | http::kAuthBasic;
  const http::HttpResult r = send(std::move(spec));
  if (r.error) {
    endChain(url, r.error.description);
    return Step::Next;
  }
  const QString location = QString::fromUtf8(r.header("Location")).trimmed();
  // The target's scheme is left to step(): an http address is asked by GET without the password,
  // and an https one passes the host check first.
  if (isRedirect(r.status) && !location.isEmpty()) return redirect(url, location);
  // Ends this chain only; the remaining candidates are still asked.
  if (r.status == 401) {
    endChain(url, QStringLiteral("refused the password"));
    return Step::Next;
  }
  if (r.status != 200) {
    endChain(url, QStringLiteral("answered HTTP %1").arg(r.status));
    return Step::Next;
  }
  const AutodiscoverAnswer answer = readAutodiscoverAnswer(r.body);
  QString why;
  // A usable address wins over any redirect the same answer names.
  if (const std::optional<QString> ews = ewsUrlOf(answer, &why)) {
    note(url, QStringLiteral("the EWS address %1").arg(*ews));
    out->kind = AutodiscoverOutcome::Kind::Found;
    out->ewsUrl = *ews;
    out->tried = tried_;
    return Step::Done;
  }
  // A redirect inside the document shares the count and the loop check with HTTP redirects.
  if (!answer.error && answer.action == QLatin1String("redirectUrl") && !answer.redirectUrl.isEmpty()) {
    if (!isAbsoluteHttps(answer.redirectUrl)) {
      endChain(url, QStringLiteral("named %1, which is not https: not followed").arg(answer.redirectUrl));
      return Step::Next;
    }
    return redirect(url, answer.redirectUrl);
  }
  if (!answer.error && answer.action == QLatin1String("redirectAddr") && answer.redirectAddr.contains(QLatin1Char('@'))) {
    if (addressMoved_) {
      endChain(url, QStringLiteral("named yet another address (%1): not followed").arg(answer.redirectAddr));
      return Step::Next;
    }
    // Once: the search starts over for the new address, under the same rules of trust.
    addressMoved_ = true;
    endChain(url, QStringLiteral("sent the search to the address %1").arg(answer.redirectAddr));
    mail_ = answer.redirectAddr;
    request_ = autodiscoverRequest(mail_);
    searchDomain_ = domainOf(mail_);
    // What is left of the old domain's queue is dropped, but the deadline, the tries, the accepted
    // hosts and s_.domain stay. A move from example.org to example.net thus stops for confirmation
    // at the first https host there.
    candidates_.clear();
    for (const QUrl& next : autodiscoverCandidates(searchDomain_)) candidates_.push_back(next);
    srvAsked_ = false;
    batchVia_ = QStringLiteral("the address %1 that %2 named").arg(mail_, url.host());
    return Step::Next;
  }
  endChain(url, why);
  return Step::Next;
}

EwsAutodiscover::Step EwsAutodiscover::redirect(const QUrl& from, const QString& location) {
  // With a limit of 10 the tenth redirect is followed and the eleventh ends the chain.
  if (++redirects_ > s_.maxRedirects) {
    endChain(from, QStringLiteral("redirected more than %1 times: not followed").arg(s_.maxRedirects));
    return Step::Next;
  }
  note(from, QStringLiteral("redirected to %1").arg(location));
  next_ = QUrl(location);
  via_ = QStringLiteral("a redirect from %1").arg(from.host());
  return Step::Next;
}

}  // namespace skylark::ews
