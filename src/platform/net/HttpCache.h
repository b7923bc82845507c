// The on-disk answer cache of the HTTP client: GET answers stored under the owner's folder in
// "SessionStore" or "PermanentStore", named by an MD5 key of the URL, headers as a property list
// with the expiry and the status beside them. Every file is written to a temporary file and
// renamed, headers last, so a crash never leaves an entry that is served torn: a headers file
// without its body, or a body without its headers, is no entry. Errors are values.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/net/HttpEngine.h"

#include <QDateTime>
#include <QUrl>
#include <QVariantMap>

#include <mutex>
#include <optional>

namespace skylark::http {

// Policy bits of a request.
enum CachePolicy : int {
  kCacheUseDefault = 0,
  kCacheNeverRead = 1,
  kCacheNeverStore = 2,
  kCacheWhenCurrent = 4,         // conditional headers sent; the stored answer when still current
  kCacheWhenHeadersCurrent = 8,  // the same once the request has answer headers
  kCacheWheneverStored = 16,
  kCacheWithoutLooking = 32,
  kCacheAfterFailure = 64,
};

class HttpCache {
 public:
  static QString keyForURL(const QUrl& url);  // empty for an empty URL
  static QString fileExtensionFor(const QUrl& url);
  static bool serverAllowsCaching(const Headers& headers);

  // Makes the folders (an error when a file stands in the way) and clears the session store.
  Error setStoragePath(const QString& path);
  QString storagePath() const;
  void setDefaultPolicy(int policy) { defaultPolicy_ = policy ? policy : kCacheWhenCurrent; }
  int defaultPolicy() const { return defaultPolicy_; }
  void setRespectCacheControl(bool respect) { respect_ = respect; }

  struct Entry {
    QVariantMap headers;  // with "X-ASIHTTPRequest-Expires" and "X-ASIHTTPRequest-Response-Status-Code"
    QByteArray body;
    QString bodyPath;
  };
  // The stored answer of the URL, whole, or none.
  std::optional<Entry> entry(const QUrl& url) const;

  // Stores a complete answer of a GET (status 200, 301, 302, 303 or 307) unless the policy or the
  // server forbids it. `permanent` chooses the store.
  Error store(const QUrl& url, const HttpResult& result, int policy, bool permanent, double maxAgeSeconds = 0);
  // A new expiry for the stored headers (after a 304).
  Error updateExpiry(const QUrl& url, const Headers& answerHeaders, double maxAgeSeconds);
  // Whether the stored answer may stand for a new request: its policy bits, and for bits 4 and 8
  // whether the stored answer is current (an answer status of 304 makes it current).
  bool canUse(const QUrl& url, int policy, bool completed = false, int answerStatus = 0) const;
  bool isCurrent(const QUrl& url, int answerStatus = 0) const;

  Error remove(const QUrl& url);
  Error clear(bool permanent);

 private:
  QString folder(bool permanent) const;
  QString find(const QString& name) const;  // the session store first
  std::optional<Entry> entryOf(const QUrl& url, bool withBody) const;
  mutable std::recursive_mutex mutex_;
  QString path_;
  int defaultPolicy_ = kCacheWhenCurrent;
  bool respect_ = true;
};

// A GET through the cache: the stored answer when the policy allows it and it is current (no
// request made); otherwise the request, conditional when an answer is stored, a 304 answered from
// the store with its expiry renewed, and a new answer stored.
HttpResult cachedGet(HttpEngine& engine, HttpCache& cache, HttpRequestSpec spec, int policy = kCacheUseDefault,
                     bool permanent = false, std::chrono::milliseconds bound = std::chrono::seconds(60));

}  // namespace skylark::http
