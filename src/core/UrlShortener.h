// Short links from a URL-shortening service. The core has no network client: a higher layer installs
// the transport that makes the GET request; without one no request is made.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace skylark {

class UrlShortenerTransport {
 public:
  virtual ~UrlShortenerTransport() = default;
  // A blocking GET of `url`; the reply body, or nothing when the request fails.
  virtual std::optional<QByteArray> get(const QUrl& url) = 0;
};

// The service's scheme and host (for example "https://short.example"); only https is used.
void SetUrlShortenerEndpoint(const QUrl& endpoint);
QUrl UrlShortenerEndpoint();
void SetUrlShortenerTransport(std::shared_ptr<UrlShortenerTransport> transport);

// The request URL for `longUrl`: the endpoint with path "/api-create.php" and "url=" its escaped text;
// nothing when the endpoint is not an https URL with a host.
std::optional<QUrl> UrlShortenerRequest(const QUrl& endpoint, const QString& longUrl);

namespace quill {
// The short form of `longUrl` (blocks for the request); nothing when there is no https endpoint or no
// transport, the request fails, or the reply is not an http(s) URL.
std::optional<QString> tinyIt(const QString& longUrl);
}  // namespace quill

}  // namespace skylark
