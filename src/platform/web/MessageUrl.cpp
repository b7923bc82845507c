// Building and parsing our message and part URLs; anything not exactly in form parses to nothing.
#include "platform/web/MessageUrl.h"

#include <QUrlQuery>

namespace skylark {

namespace {

std::optional<qint64> positive(const QString& text, bool zeroAllowed) {
  // Eighteen digits always fit a qint64, so the conversion below cannot overflow. Signs and spaces
  // fail the digit test, while leading zeros pass: "007" gives 7.
  if (text.isEmpty() || text.size() > 18) return std::nullopt;
  for (const QChar c : text)
    if (c < u'0' || c > u'9') return std::nullopt;
  const qint64 v = text.toLongLong();
  if (v < 0 || (!zeroAllowed && v == 0)) return std::nullopt;
  return v;
}

bool tokenShaped(const QString& token) {
  // randomToken's 32 lower-case hex digits fit this range; upper-case hex is refused.
  if (token.size() < 16 || token.size() > 64) return false;
  for (const QChar c : token)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

}  // namespace

QUrl MessageUrl::toUrl() const {
  QUrl url;
  url.setScheme(QString::fromLatin1(kind == Kind::Body ? kMessageScheme : kPartScheme));
  url.setHost(QStringLiteral("a%1").arg(account));
  url.setPath(QStringLiteral("/%1/%2").arg(row).arg(index));
  // An empty token leaves the query out altogether. parseMessageUrl takes such a URL back for a
  // part but not for a body.
  if (!token.isEmpty()) url.setQuery(QStringLiteral("t=") + token);
  return url;
}

QString MessageUrl::site() const { return QStringLiteral("%1://a%2").arg(QLatin1String(kMessageScheme)).arg(account); }

std::optional<MessageUrl> parseMessageUrl(const QUrl& url) {
  if (!url.isValid() || !url.userInfo().isEmpty() || url.port() != -1 || url.hasFragment()) return std::nullopt;
  MessageUrl out;
  const QString scheme = url.scheme();
  if (scheme == QLatin1String(kMessageScheme)) out.kind = MessageUrl::Kind::Body;
  else if (scheme == QLatin1String(kPartScheme)) out.kind = MessageUrl::Kind::Part;
  else return std::nullopt;
  const QString host = url.host();
  if (host.size() < 2 || host[0] != u'a') return std::nullopt;
  const auto account = positive(host.mid(1), false);
  if (!account) return std::nullopt;
  // Split while still encoded, so an escaped slash stays "%2F" inside its piece and fails the
  // digit test. "/12/0" gives "", "12" and "0"; a trailing slash would make a fourth piece and be
  // refused.
  const QStringList path = url.path(QUrl::FullyEncoded).split(u'/');
  if (path.size() != 3 || !path[0].isEmpty()) return std::nullopt;
  const auto row = positive(path[1], false);
  // Zero is a valid revision or part index, but not a valid row or account.
  const auto index = positive(path[2], true);
  if (!row || !index) return std::nullopt;
  out.account = *account;
  out.row = *row;
  out.index = *index;
  // A body must carry a token. A part may come without a query, leaving the token empty, but a
  // query that is there must be in form.
  if (out.kind == MessageUrl::Kind::Body || url.hasQuery()) {
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyEncoded);
    // Exactly one item is accepted, so a repeated t or an extra parameter refuses the whole URL.
    if (items.size() != 1 || items[0].first != QLatin1String("t") || !tokenShaped(items[0].second)) return std::nullopt;
    out.token = items[0].second;
  }
  return out;
}

QUrl messageBodyUrl(qint64 account, qint64 row, qint64 revision, const QString& token) {
  return MessageUrl{MessageUrl::Kind::Body, account, row, revision, token}.toUrl();
}

QUrl messagePartUrl(qint64 account, qint64 row, qint64 part, const QString& token) {
  return MessageUrl{MessageUrl::Kind::Part, account, row, part, token}.toUrl();
}

// Looks at the scheme alone: a URL that passes here can still be refused by parseMessageUrl.
bool isOwnScheme(const QUrl& url) {
  const QString s = url.scheme();
  return s == QLatin1String(kMessageScheme) || s == QLatin1String(kPartScheme);
}

}  // namespace skylark
