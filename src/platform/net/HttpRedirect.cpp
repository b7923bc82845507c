/*
 * Decides from one answer what comes next: nothing, a failure, or a follow-up request.
 * redirectFor() sorts out final answers first, then checks the limit and the target, and only then
 * copies the request and strips what must not travel to the new address. It keeps no state, so the
 * caller has to count the redirects and pass the count in.
 */
#include "platform/net/HttpRedirect.h"

#include "platform/net/HttpErrors.h"

namespace skylark::http {

namespace {

bool sameOrigin(const QUrl& a, const QUrl& b) {
  // The schemes have to match too, so one default port serves both sides: https without a port
  // equals https with port 443 on the same host.
  const QString scheme = a.scheme().toLower();
  const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
  return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(defaultPort) == b.port(defaultPort);
}

bool isHeader(const QByteArray& name, const char* wanted) { return name.compare(wanted, Qt::CaseInsensitive) == 0; }

}  // namespace

RedirectStep redirectFor(const HttpRequestSpec& spec, int status, const QByteArray& location, int followed) {
  RedirectStep step;
  if (!spec.followRedirects || location.isEmpty()) return step;
  if (status != 301 && status != 302 && status != 303 && status != 307) return step;
  // The tenth redirect arrives with followed at 9 and passes; an eleventh arrives with 10 and
  // fails.
  if (followed + 1 > kMaxRedirects) {
    step.kind = RedirectStep::Kind::Fail;
    step.error = makeError(kTooManyRedirects, spec.url.toString());
    return step;
  }
  // A relative location takes its missing parts from the current address, so the checks below have
  // to look at the resolved target.
  const QUrl target = spec.url.resolved(QUrl::fromEncoded(location.trimmed()));
  const QString scheme = target.scheme().toLower();
  if (!target.isValid() || target.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    step.kind = RedirectStep::Kind::Fail;
    step.error = makeError(kUnableToCreate, QString::fromUtf8(location.left(500)));
    return step;
  }
  if (spec.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && scheme != QLatin1String("https")) {
    step.kind = RedirectStep::Kind::Fail;
    step.error = makeError(kUnableToCreate, target.toString());
    step.error.description = QStringLiteral("The server sent the secure request on to an address without encryption: %1")
                                 .arg(target.toDisplayString());
    return step;
  }
  step.kind = RedirectStep::Kind::Follow;
  HttpRequestSpec& next = step.next;
  next = spec;
  next.url = target;
  const bool keep = status == 307 || (spec.rfc2616Redirects && status != 303);
  if (!keep) {
    next.method = "GET";
    next.body.clear();
    // The follow-up has no body, so it must not own or remove the body file either; spec itself
    // stays untouched.
    next.bodyFile.clear();
    next.removeBodyFile = false;
    next.commitGate = nullptr;
    next.headers.clear();
    for (const auto& header : spec.headers)
      if (isHeader(header.first, "User-Agent") || isHeader(header.first, "Accept")) next.headers.append(header);
  }
  // The owner's cookies were given for the first address only.
  next.headers.removeIf([](const auto& header) { return isHeader(header.first, "Cookie"); });
  if (!sameOrigin(spec.url, target)) {
    next.headers.removeIf([](const auto& header) { return isHeader(header.first, "Authorization"); });
    next.user.clear();
    next.password.clear();
    next.authMethods = kAuthNone;
  }
  return step;
}

}  // namespace skylark::http
