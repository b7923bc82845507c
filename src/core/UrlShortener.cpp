// Short links from a URL-shortening service, over a transport that a higher layer installs.
#include "core/UrlShortener.h"

#include "core/QuillString.h"

#include <QStringDecoder>

#include <mutex>

namespace skylark {

namespace {
// Turns a long URL into a short one: it builds a request, sends it through the installed transport
// and checks the reply. The endpoint and transport are process-wide and share one lock, and both
// must be set before tinyIt can give a result.
std::mutex gLock;
QUrl gEndpoint;
std::shared_ptr<UrlShortenerTransport> gTransport;

// A reply is used only when it is one absolute web URL and nothing else.
std::optional<QString> ReplyAsUrl(const QByteArray& body) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  // Decoding happens as the QString is built, so hasError on the next line has an answer only
  // after this one.
  const QString text = QString(decoder(body)).trimmed();
  if (decoder.hasError() || text.isEmpty() || text.size() > 2048) return std::nullopt;
  for (QChar c : text)
    if (c.isSpace() || c.category() == QChar::Other_Control) return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme();
  if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty()) return std::nullopt;
  return text;
}
}  // namespace

void SetUrlShortenerEndpoint(const QUrl& endpoint) {
  std::lock_guard guard(gLock);
  gEndpoint = endpoint;
}

QUrl UrlShortenerEndpoint() {
  std::lock_guard guard(gLock);
  return gEndpoint;
}

void SetUrlShortenerTransport(std::shared_ptr<UrlShortenerTransport> transport) {
  std::lock_guard guard(gLock);
  gTransport = std::move(transport);
}

std::optional<QUrl> UrlShortenerRequest(const QUrl& endpoint, const QString& longUrl) {
  if (!endpoint.isValid() || endpoint.scheme() != u"https" || endpoint.host().isEmpty()) return std::nullopt;
  QUrl request;
  request.setScheme(QStringLiteral("https"));
  request.setHost(endpoint.host());
  if (endpoint.port() != -1) request.setPort(endpoint.port());
  request.setPath(QStringLiteral("/api-create.php"));
  request.setQuery(QStringLiteral("url=") + quill::urlEncoded(longUrl), QUrl::StrictMode);
  return request;
}

namespace quill {

std::optional<QString> tinyIt(const QString& longUrl) {
  QUrl endpoint;
  std::shared_ptr<UrlShortenerTransport> transport;
  {
    // Both values are copied under the lock, which is released before the blocking get, so setters
    // need not wait for the network. The copied pointer keeps the transport alive if another is
    // installed meanwhile.
    std::lock_guard guard(gLock);
    endpoint = gEndpoint;
    transport = gTransport;
  }
  if (!transport) return std::nullopt;
  const std::optional<QUrl> request = UrlShortenerRequest(endpoint, longUrl);
  if (!request) return std::nullopt;
  const std::optional<QByteArray> body = transport->get(*request);
  if (!body) return std::nullopt;
  return ReplyAsUrl(*body);
}

}  // namespace quill

}  // namespace skylark
