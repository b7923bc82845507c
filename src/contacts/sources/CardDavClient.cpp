// Requests to a CardDAV server and the discovery of the user's address books.
#include "contacts/sources/CardDavClient.h"

#include "platform/net/HttpEngine.h"

namespace skylark {

namespace {

int portOf(const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); }

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

// The props go in as raw XML, unescaped, and may use the prefixes d, c and cs declared here.
QByteArray propfind(const char* props) {
  return QByteArray(R"(<?xml version="1.0" encoding="utf-8"?>)"
                    R"(<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav" xmlns:cs="http://calendarserver.org/ns/">)"
                    "<d:prop>") +
         props + "</d:prop></d:propfind>";
}

// Book addresses need the closing slash: CardDavBook appends "<uid>.vcf" straight to the path and
// takes hrefs that start with it as its own.
QUrl withSlash(QUrl url) {
  if (!url.path().endsWith(u'/')) url.setPath(url.path() + u'/');
  return url;
}

}  // namespace

CardDavClient::CardDavClient(std::shared_ptr<http::HttpEngine> engine, CardDavAccount account)
    : engine_(std::move(engine)), account_(std::move(account)), auth_(http::kAuthBasic) {}

// An empty result means the address is accepted. Besides the address the user typed, send() puts
// each redirect target through this.
QString CardDavClient::addressRefusal(const QUrl& server) {
  if (!server.isValid() || server.host().isEmpty()) return QStringLiteral("The server's address is not a web address.");
  if (server.scheme() != QLatin1String("https"))
    return QStringLiteral("Only an https address is taken: a password would cross the network readable over %1.").arg(server.scheme());
  return {};
}

// Only the path comes from the caller; scheme, host and port stay the account's, so a path named
// in an answer cannot lead to another server. The path must be decoded already, since a "%" in it
// is taken literally.
QUrl CardDavClient::urlOf(const QString& decodedPath) const {
  QUrl url = account_.server;
  url.setQuery(QString());
  url.setFragment(QString());
  url.setUserInfo(QString());
  url.setPath(decodedPath, QUrl::DecodedMode);
  return url;
}

// A negative depth leaves the Depth header out.
CardDavClient::Answer CardDavClient::ask(const QUrl& start, const QByteArray& method, int depth, const QByteArray& body, qint64 cap) const {
  http::Headers headers;
  if (!body.isEmpty()) headers.append({QByteArray("Content-Type"), QByteArray("application/xml; charset=utf-8")});
  if (depth >= 0) headers.append({QByteArray("Depth"), QByteArray::number(depth)});
  return send(start, method, body, headers, cap);
}

// If-None-Match: * makes the server answer 412 when a card exists there. That comes back as a
// status without an error, for the caller to handle. The 64 KiB bound is on the answer, not on the
// card.
CardDavClient::Answer CardDavClient::create(const QUrl& url, const QByteArray& card) const {
  return send(url, "PUT", card,
              {{QByteArray("Content-Type"), QByteArray("text/vcard; charset=utf-8")}, {QByteArray("If-None-Match"), QByteArray("*")}},
              64 * 1024);
}

// Blocks until the last leg is answered. The error is set for a refused address, a failed
// transport or a redirect not followed; an HTTP status such as 404 or 412 leaves it unset, so
// callers must check both. Method, body and headers are the same on each leg, so a PROPFIND stays
// one after a 301.
CardDavClient::Answer CardDavClient::send(const QUrl& start, const QByteArray& method, const QByteArray& body, const http::Headers& headers,
                                          qint64 cap) const {
  Answer a;
  QUrl url = start;
  for (int leg = 0; leg <= kMaxRedirects; ++leg) {
    a.url = url;
    if (const QString why = addressRefusal(url); !why.isEmpty()) {
      a.error = Error(kDomain, NotHttps, why);
      return a;
    }
    if (!engine_) {
      a.error = Error(kDomain, Unreachable, QStringLiteral("The program cannot reach web servers."));
      return a;
    }
    http::HttpRequestSpec spec;
    spec.url = url;
    spec.method = method;
    spec.body = body;
    spec.headers = headers;
    spec.user = account_.user;
    spec.password = account_.password;
    // Basic at once (https only, to the server the user named), so that a request is one round
    // trip; a server that asks for Digest alone gets it, from then on.
    const unsigned auth = auth_.load();
    spec.authMethods = auth;
    spec.caFile = account_.caFile;
    spec.bodyCap = cap;
    spec.deadline = kRequestDeadline;
    spec.stallLimit = std::chrono::seconds(30);
    // Waits a little longer than the request's own deadline, so the engine can report its timeout
    // first. The deadline is per leg, not for the whole chain.
    const http::HttpResult r = engine_->start(std::move(spec))->wait(kRequestDeadline + std::chrono::seconds(5));
    // A server offering both schemes stays on Basic, and its 401 goes to the caller. Once Digest
    // is set this cannot match again, so a wrong password does not loop.
    if (r.error.ok() && r.status == 401 && auth == http::kAuthBasic && (r.authOffered & http::kAuthDigest) && !(r.authOffered & http::kAuthBasic)) {
      auth_ = http::kAuthDigest;
      // Undoes the loop's increment: the repeat with Digest does not use up a redirect.
      --leg;
      continue;
    }
    // Copied before the error check, because CardDavBook::sync() reads the status of failed
    // requests too.
    a.status = r.status;
    a.body = r.body;
    a.etag = r.header("ETag");
    if (!r.error.ok()) {
      a.error = Error(kDomain, Unreachable, QStringLiteral("%1 could not be reached: %2").arg(url.host(), r.error.description));
      return a;
    }
    if (r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 || r.status == 308) {
      const QUrl next = url.resolved(QUrl(QString::fromUtf8(r.header("Location"))));
      // Credentials go to the server the user named only: a redirect elsewhere ends the request.
      if (!next.isValid() || !sameOrigin(next, account_.server)) {
        a.error = Error(kDomain, Redirected, QStringLiteral("%1 sent the request to another server (%2); it was not followed.")
                                               .arg(url.host(), next.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
        return a;
      }
      url = next;
      continue;
    }
    return a;
  }
  a.error = Error(kDomain, Redirected, QStringLiteral("%1 redirected the request more than %2 times.").arg(start.host()).arg(kMaxRedirects));
  return a;
}

// For answers already known to be unusable: a transport error goes first, since its status says
// nothing about the server.
Error CardDavClient::failure(const Answer& a, const QUrl& url) const {
  if (!a.error.ok()) return a.error;
  if (a.status == 401 || a.status == 403)
    return Error(kDomain, Refused, QStringLiteral("%1 refused the user name or password of %2.").arg(url.host(), account_.user));
  return Error(kDomain, NotCardDav, QStringLiteral("%1 answered %2 at %3: it is not a CardDAV server there.").arg(url.host()).arg(a.status).arg(url.path()));
}

DavMultistatus CardDavClient::askMultistatus(const QUrl& url, const QByteArray& method, int depth, const QByteArray& body, int* status) const {
  const Answer a = ask(url, method, depth, body);
  // Set before the checks, so a caller can tell a 401 from a rejected sync token although both
  // return an error.
  if (status) *status = a.status;
  DavMultistatus m;
  if (!a.error.ok() || a.status != 207) {
    m.error = failure(a, url);
    return m;
  }
  m = DavMultistatus::read(a.body);
  if (!m.error.ok()) m.error = Error(kDomain, BadAnswer, QStringLiteral("%1's answer could not be read: %2").arg(url.host(), m.error.description));
  return m;
}

// Goes from principal to address book home to the books in it. Books are appended only in the last
// step, so the list is empty whenever an error is returned.
Error CardDavClient::discover(QList<CardDavBookRef>* books) const {
  books->clear();
  if (const QString why = addressRefusal(account_.server); !why.isEmpty()) return Error(kDomain, NotHttps, why);
  const QByteArray principalBody = propfind("<d:current-user-principal/><d:resourcetype/>");
  // The well-known address first when the user gave the bare server, then the address as typed.
  QList<QUrl> starts;
  if (account_.server.path().isEmpty() || account_.server.path() == QLatin1String("/")) starts << urlOf(QStringLiteral("/.well-known/carddav"));
  starts << withSlash(account_.server);
  QString principal;
  QUrl answered;
  Error last;
  for (const QUrl& start : starts) {
    const Answer a = ask(start, "PROPFIND", 0, principalBody);
    // Ends the search at once: the next start is on the same server with the same password. Other
    // statuses, such as a 404 at the well-known address, only move on to the next start.
    if (!a.error.ok() || a.status == 401 || a.status == 403) return failure(a, start);
    if (a.status != 207) {
      last = failure(a, start);
      continue;
    }
    const DavMultistatus m = DavMultistatus::read(a.body);
    if (!m.error.ok()) {
      last = Error(kDomain, BadAnswer, QStringLiteral("%1's answer could not be read: %2").arg(start.host(), m.error.description));
      continue;
    }
    // The address after redirects, so it can serve as the home below when no principal is named.
    answered = a.url;
    for (const DavResponse& r : m.responses)
      if (!r.principal.isEmpty()) principal = r.principal;
    if (!principal.isEmpty()) break;
  }
  QString home;
  if (!principal.isEmpty()) {
    const DavMultistatus m = askMultistatus(urlOf(principal), "PROPFIND", 0, propfind("<c:addressbook-home-set/>"));
    if (!m.error.ok()) return m.error;
    for (const DavResponse& r : m.responses)
      if (!r.addressbookHome.isEmpty()) home = r.addressbookHome;
  }
  // A server without a principal (or an address that is a home or a book itself): its own listing.
  const QUrl homeUrl = !home.isEmpty() ? withSlash(urlOf(home)) : answered.isValid() ? withSlash(answered) : QUrl();
  // No start gave a readable listing; the failure of the last one tried is the more telling error.
  if (!homeUrl.isValid()) return last.ok() ? Error(kDomain, NotCardDav, QStringLiteral("%1 named no address books.").arg(account_.server.host())) : last;
  // Depth 1 covers the address itself and its direct children, so a typed address that is itself a
  // book is found as well.
  const DavMultistatus m = askMultistatus(homeUrl, "PROPFIND", 1, propfind("<d:resourcetype/><d:displayname/>"));
  if (!m.error.ok()) return m.error;
  for (const DavResponse& r : m.responses) {
    // Books past the bound are left out without an error.
    if (!r.addressbook || books->size() >= kMaxBooks) continue;
    const QUrl url = withSlash(urlOf(r.href));
    bool seen = false;
    for (const CardDavBookRef& b : *books) seen = seen || b.url == url;
    // Without a display name the last folder of the href is used: "/dav/ann/work/" gives "work".
    if (!seen) books->append({url, r.displayName.isEmpty() ? r.href.section(u'/', -2, -2) : r.displayName});
  }
  if (books->isEmpty())
    return Error(kDomain, NoBooks, QStringLiteral("%1 holds no address book for %2.").arg(account_.server.host(), account_.user));
  return Error::none();
}

}  // namespace skylark
