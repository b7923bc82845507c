// The icon of a sender's site, looked up on the web when the user asked for pictures from the
// web and nothing else gave the sender one: for the registrable domain of the address (by the
// public suffix list), over https only, in this order until one is taken — the home page itself
// when it is a picture, "apple-touch-icon.png", the icon links the home page names (touch icons,
// then "shortcut icon" and "icon"; each resolved against the page as a browser would) and
// "favicon.ico". At most kMaxRequests requests and kBudget for a domain, the home page read only
// so far; an icon smaller than kMinSide on either side, or over kMaxIconBytes, is no answer. No
// third party is asked. A domain is searched once a run (a failure is tried again a day later at
// the earliest); each request goes through WebPictureFetch. Main thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

#include "contacts/pictures/WebPictureFetch.h"

namespace skylark {

class SiteIconSearch : public std::enable_shared_from_this<SiteIconSearch> {
 public:
  static constexpr int kMaxRequests = 4;
  static constexpr std::chrono::milliseconds kBudget{5000};
  static constexpr int kMinSide = 32;
  static constexpr qint64 kMaxIconBytes = 1024 * 1024;
  static constexpr qint64 kMaxPageBytes = 512 * 1024;
  static constexpr int kMaxRunning = 4;  // domains at once
  static constexpr qint64 kRetrySeconds = 24 * 60 * 60;

  struct Options {
    // The site's address for a domain (none: "https://<domain>/"); the tests' and the demo's
    // stand-in serves every domain under a path of its own.
    std::function<QUrl(const QString& domain)> siteOf;
    std::function<QDateTime()> now;  // none: the wall clock
  };
  enum class State { Unknown, Running, Found, None, Failed };
  // An icon taken for a domain: its bytes as the site sent them.
  using Found = std::function<void(const QString& domain, const QByteArray& bytes)>;

  // `fetch` should cap its answers at kMaxIconBytes (an answer over the cap is no answer).
  static std::shared_ptr<SiteIconSearch> create(std::shared_ptr<WebPictureFetch> fetch, Options options, Found found);

  // Searches the site of the address's (or host's) registrable domain unless it is searched now,
  // answered for good, failed less than a day ago, or kMaxRunning searches run. True when a
  // search began.
  bool search(const QString& mailOrHost);
  void cancelAll();
  State stateOf(const QString& mailOrHost) const;
  QByteArray iconOf(const QString& mailOrHost) const;  // the icon found for its domain, if one was
  int running() const { return int(runs_.size()); }
  qint64 requests() const { return requests_; }

  static QString domainOf(const QString& mailOrHost);
  // The icon links of a page in the order they are tried: touch icons first, then the others.
  static QStringList iconLinks(const QByteArray& html);
  // A link of the page made absolute against it (relative and protocol-relative ones too);
  // empty unless https.
  static QUrl resolved(const QUrl& page, const QString& link);
  // Whether bytes are a picture big enough to be a sender's icon.
  static bool acceptable(const QByteArray& bytes);

 private:
  struct Run;
  SiteIconSearch(std::shared_ptr<WebPictureFetch> fetch, Options options, Found found);
  QDateTime now() const { return options_.now ? options_.now() : QDateTime::currentDateTimeUtc(); }
  void next(const std::shared_ptr<Run>& run);
  void answered(const std::shared_ptr<Run>& run, const WebPictureFetch::Answer& answer);
  void finish(const std::shared_ptr<Run>& run, State state, const QByteArray& icon = {});

  struct Entry {
    State state = State::Unknown;
    QDateTime retryAt;
    QByteArray icon;
  };
  std::shared_ptr<WebPictureFetch> fetch_;
  Options options_;
  Found found_;
  QHash<QString, Entry> entries_;
  QHash<QString, std::shared_ptr<Run>> runs_;
  qint64 requests_ = 0;
};

}  // namespace skylark
