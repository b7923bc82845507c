/*
 * Sorts a link into a fixed class or looks up its host's reputation without blocking the caller.
 * GetReputationForUrl() answers at once: with a class, with a cached value, or with the null
 * marker while it starts a look-up. ChekWotUrl() queues the host, pump() hands requests to the
 * transport, and AddSafeBrowse() stores the answer and emits fetched(), after which asking again
 * finds it in the cache. The cache also holds the pending hosts, which is what keeps a host from
 * being requested twice.
 */
#include "platform/web/SafeBrowsing.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <libpsl.h>

namespace skylark {

namespace {

// Public link shorteners and redirectors: a link to one hides where it really goes.
const QSet<QString>& redirectHosts() {
  static const QSet<QString> hosts = {
      "bit.ly", "bitly.com", "goo.gl", "t.co", "tinyurl.com", "ow.ly", "is.gd", "buff.ly", "adf.ly", "bit.do",
      "cutt.ly", "shorturl.at", "rebrand.ly", "tiny.cc", "lnkd.in", "db.tt", "qr.ae", "v.gd", "tr.im", "cli.gs",
      "x.co", "soo.gd", "s2r.co", "clicky.me", "budurl.com", "bc.vc", "mcaf.ee", "su.pr", "twurl.nl", "snipurl.com",
      "short.to", "ping.fm", "post.ly", "just.as", "bkite.com", "snipr.com", "fic.kr", "loopt.us", "doiop.com",
      "short.ie", "kl.am", "wp.me", "rubyurl.com", "om.ly", "to.ly", "lnk.co", "ity.im", "q.gs", "po.st", "yourls.org",
      "shrinkonce.com", "tweez.me", "u.to", "j.mp", "go2l.ink", "rb.gy", "t.ly", "shorte.st", "ouo.io", "zpr.io",
      "trib.al", "dlvr.it", "ift.tt", "fb.me", "youtu.be", "amzn.to", "tiny.one", "s.id", "urlz.fr", "gg.gg",
      "qrco.de", "bl.ink", "hyperurl.co", "link.tl", "tinyurl.co.uk", "short.co.uk", "url.co.uk", "mediafire.com",
  };
  return hosts;
}

}  // namespace

SafeBrowsing::SafeBrowsing(Config config, ReputationTransport* transport, QObject* parent)
    : QObject(parent), config_(std::move(config)), transport_(transport) {}

QString SafeBrowsing::literalHost(const QString& hostIn) {
  const QString host = hostIn.toLower();
  const QStringList labels = host.split(u'.');
  if (host.contains(QLatin1String(".co.")) && labels.size() > 2) return labels.mid(labels.size() - 3).join(u'.');
  if (labels.size() > 2) return labels.mid(labels.size() - 2).join(u'.');
  return host;
}

QString SafeBrowsing::registrableDomain(const QString& hostIn) {
  const QString host = hostIn.toLower();
  if (host.isEmpty()) return host;
  // Numeric addresses have no registrable part: they stay whole.
  static const QRegularExpression ipv4(QStringLiteral(R"(^\d{1,3}(\.\d{1,3}){3}$)"));
  if (ipv4.match(host).hasMatch() || host.contains(u':')) return host;
  const QByteArray ace = QUrl::toAce(host);
  if (ace.isEmpty()) return host;
  // The suffix list is asked in ASCII form, and the result points into `ace`, which must therefore
  // live until the name is copied below. "mail.example.co.uk" gives "example.co.uk".
  const char* domain = psl_registrable_domain(psl_builtin(), ace.constData());
  if (!domain) return host;  // a public suffix itself, or unknown
  return QUrl::fromAce(QByteArray(domain));
}

QString SafeBrowsing::Host(const QUrl& url) const {
  const QString host = url.host(QUrl::FullyDecoded).toLower();
  return config_.literalHostRule ? literalHost(host) : registrableDomain(host);
}

bool SafeBrowsing::isRedirect(const QString& host) const { return redirectHosts().contains(host); }

// The first number of a fixed answer is the class, negative for special targets. An empty result
// means there is no answer now: an empty URL, or a look-up that is pending or brought nothing.
Reputation SafeBrowsing::GetReputationForUrl(const QUrl& url) {
  if (url.isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("mailto")) {
    // The recipient: what stands between "mailto:" and the first "?", percent-decoded.
    const QString recipient = QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
    const QStringList pieces = recipient.split(u'@');
    if (pieces.size() < 2) return QList<int>{-2, 100};
    return GetReputationForUrl(url, pieces[1]);
  }
  if (scheme == QLatin1String("tel")) return QList<int>{-3, 100};
  if (scheme == QLatin1String("file")) return QList<int>{-4, 100};
  // Our own calendar host is known before it would be shortened.
  if (url.host() == QLatin1String(kCalendarHost)) return QList<int>{-5, 100};
  return GetReputationForUrl(url, Host(url));
}

Reputation SafeBrowsing::GetReputationForUrl(const QUrl& url, const QString& host) {
  if (host.isEmpty()) return QList<int>{0, 100};
  if (host == QLatin1String(kCalendarHost)) return QList<int>{-5, 100};
  if (!host.contains(u'.')) return QList<int>{-6, 100};
  // Tested before the cache, so a redirecting service neither takes a cache place nor causes a
  // look-up.
  if (isRedirect(host)) return QList<int>{-1, 60};
  const auto it = cache_.constFind(host);
  // A hit may itself be the null marker; it is returned as it is, which is why repeated hovering
  // starts nothing new.
  if (it != cache_.constEnd()) return *it;
  ChekWotUrl(url, host);
  return std::nullopt;
}

bool SafeBrowsing::lookupsOn() const {
  return config_.enabled && transport_ && !config_.apiKeyWot.isEmpty() &&
         QUrl(config_.serviceBase).scheme() == QLatin1String("https") && !QUrl(config_.serviceBase).host().isEmpty();
}

std::optional<QString> SafeBrowsing::validHost(const QString& host) {
  if (host.isEmpty()) return std::nullopt;
  const QByteArray ace = QUrl::toAce(host.toLower(), QUrl::IgnoreIDNWhitelist);
  if (ace.isEmpty() || ace.size() > 253) return std::nullopt;
  // One label: 1 to 63 characters, with no hyphen at either end. "my-shop" passes and "-shop" does
  // not.
  static const QRegularExpression label(QStringLiteral("^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$"));
  const QList<QByteArray> labels = ace.split('.');
  // A name of one label, such as "localhost", is not sent to the service.
  if (labels.size() < 2) return std::nullopt;
  for (const QByteArray& l : labels)
    if (!label.match(QString::fromLatin1(l)).hasMatch()) return std::nullopt;
  return QString::fromLatin1(ace);
}

std::optional<QUrl> SafeBrowsing::requestFor(const QString& host) const {
  if (!lookupsOn()) return std::nullopt;
  const auto valid = validHost(host);
  if (!valid) return std::nullopt;
  QUrl request(config_.serviceBase);
  // Slashes at the end of the configured path are cut first, so "/api/" becomes
  // "/api/0.4/public_link_json2" without a double slash.
  request.setPath(request.path().replace(QRegularExpression(QStringLiteral("/+$")), QString()) + QStringLiteral("/0.4/public_link_json2"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("hosts"), *valid + u'/');
  query.addQueryItem(QStringLiteral("key"), config_.apiKeyWot);
  request.setQuery(query);
  return request;
}

void SafeBrowsing::cacheInsert(const QString& host, const Reputation& value) {
  // Only a new host joins order_, and storing its answer later does not move it. The limit thus
  // drops the host first asked for longest ago, not the least recently used: the 101st host pushes
  // out the first. If a pending host was pushed out, its answer enters as a new one.
  if (!cache_.contains(host)) {
    order_ << host;
    while (order_.size() > kCacheLimit) cache_.remove(order_.takeFirst());
  }
  cache_.insert(host, value);
}

void SafeBrowsing::ChekWotUrl(const QUrl& url, const QString& host) {
  if (cache_.contains(host)) return;
  cacheInsert(host, std::nullopt);  // pending: no second look-up, no waiting
  // The null marker stays in the cache in this case too, so the host is not tried again until it
  // is pushed out.
  if (!requestFor(host)) return;    // the service is off, or the host is not one to send
  queue_ << std::make_pair(url, host);
  pump();
}

void SafeBrowsing::pump() {
  while (inFlight_ < kMaxInFlight && !queue_.isEmpty()) {
    const auto [url, host] = queue_.takeFirst();
    const auto request = requestFor(host);
    if (!request) continue;
    // Counted before the call, so the count is right even if the transport answers at once from
    // inside get().
    ++inFlight_;
    QPointer<SafeBrowsing> guard(this);
    transport_->get(*request, kTimeoutMs, [guard, url, host](int status, const QByteArray& body) {
      // The answer may come after this object is gone, and then nothing of it may be touched.
      if (!guard) return;
      --guard->inFlight_;
      // With any other status the pending marker stays and fetched() is not emitted.
      if (status == 200) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        // The answer is keyed by the ASCII host that was sent: {"example.com": {"0": [80, 40]}}
        // gives the pair 80, 40. validHost() has a value here because requestFor() already needed
        // one.
        const QJsonValue entry = doc.object().value(*validHost(host)).toObject().value(QStringLiteral("0"));
        if (entry.isArray()) {
          QList<int> pair;
          for (const QJsonValue& v : entry.toArray()) pair << v.toInt();
          guard->AddSafeBrowse(url, host, pair);
        } else {
          guard->AddSafeBrowse(url, host, std::nullopt);
        }
      }
      // Runs after failures too, since the freed place is what lets the next queued host start.
      guard->pump();
    });
  }
}

void SafeBrowsing::AddSafeBrowse(const QUrl& url, const QString& host, const Reputation& result) {
  // Stored before the signal, so a slot that asks again at once gets the new value.
  cacheInsert(host, result);
  emit fetched(url);
}

}  // namespace skylark
