// One picture fetched from the web for what mail names (a sender's address, a sender's site),
// held to what such a fetch may do: https only; at most kMaxRedirects redirects, each resolved
// against the address it came from and https again; every address a connection goes to checked
// public as the connection is made, so a name resolving into the user's own machine or network,
// on its first look-up or a later one, reaches nothing there; no cookies, no credentials, no
// proxy (a proxy's own address would pass the check for the site behind it); a byte cap, a
// deadline over all its legs, and a cancel. Answers on the queue given.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"

namespace skylark {

namespace http {
class HttpCall;
class HttpEngine;
}  // namespace http

class WebPictureFetch {
 public:
  static constexpr int kMaxRedirects = 3;
  static inline const QString kDomain = QStringLiteral("WebPictureFetch");
  enum Code { NotHttps = 1, TooManyRedirects = 2, Cancelled = 3 };

  struct Options {
    qint64 maxBytes = 8ll * 1024 * 1024;
    std::chrono::milliseconds deadline{5000};  // all legs of one fetch together
    QString caFile;                            // empty: the system's certificates
    // Test seam, and the only exception to the public check: host names (exact, any case) whose
    // loopback addresses are accepted, the tests' stand-ins reached by name. Address literals and
    // every other name stay held to the check.
    QStringList loopbackNames;
  };
  struct Answer {
    Error error;
    int status = 0;
    QByteArray body;         // of a 2xx answer
    QByteArray contentType;
    QUrl url;                // the last address asked
    int legs = 0;            // requests made (redirects included)
  };
  using Done = std::function<void(const Answer&)>;

  // The handle of a running fetch: cancel() ends it soon, its answer (cancelled) still comes.
  class Token {
   public:
    void cancel();
    bool cancelled() const { return cancelled_; }

   private:
    friend class WebPictureFetch;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::shared_ptr<http::HttpCall> call_;
  };

  WebPictureFetch(std::shared_ptr<http::HttpEngine> engine, Options options);
  const Options& options() const { return options_; }

  std::shared_ptr<Token> get(const QUrl& url, std::shared_ptr<DispatchQueue> queue, Done done);

 private:
  struct Run;
  static void leg(const std::shared_ptr<Run>& run);

  std::shared_ptr<http::HttpEngine> engine_;
  Options options_;
};

}  // namespace skylark
