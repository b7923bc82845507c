// Which proxy a request goes through, asked by the engine before each transfer. Sources, in
// order: a proxy set on the request; the environment (https_proxy, http_proxy, all_proxy,
// no_proxy); KDE's kioslaverc when it names its proxies by hand; else direct. HTTP and HTTPS
// proxies tunnel https with CONNECT; a SOCKS5 proxy resolves names on its side.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <mutex>

namespace skylark::http {

struct ProxyChoice {
  enum class Kind { Direct, Http, Socks5 };
  Kind kind = Kind::Direct;
  QString host;
  int port = 0;
  QString user, password;
  QString source;  // "request", "environment", "kde", "direct"
  // The form libcurl takes ("http://host:port", "socks5h://host:port"); empty for direct.
  QString curlProxy() const;
};

class ProxyResolver {
 public:
  struct Sources {
    std::function<QString(const char* name)> env;  // default: the process's environment
    QString kioslaverc;                              // default: $XDG_CONFIG_HOME/kioslaverc
  };
  ProxyResolver();
  explicit ProxyResolver(Sources sources);

  // `requestProxy`: "direct", or a proxy URL ("http://h:p", "socks5://u:pw@h:p"); empty: not set.
  ProxyChoice resolve(const QUrl& url, const QString& requestProxy = {}) const;

  // A proxy URL (with or without a scheme) as a choice; Direct when it cannot be read.
  static ProxyChoice parse(const QString& text, const QString& source);
  // Whether a no_proxy list ("a.test,.b.test,10.0.0.1,*") exempts the host.
  static bool exempt(const QString& host, const QString& noProxy);

 private:
  ProxyChoice fromEnvironment(const QUrl& url) const;
  ProxyChoice fromKde(const QUrl& url) const;
  struct Kde {
    int type = 0;
    QString http, https, socks, noProxy;
  };
  const Kde& kde() const;  // read once: no file is read per request
  Sources s_;
  mutable std::once_flag kdeRead_;
  mutable Kde kde_;
};

}  // namespace skylark::http
