// The link reputation check behind the hovered-link bar: fixed classes for special targets
// (no host, redirecting services, mail without a domain, phone, file, our calendar links, hosts
// of one label), and for other hosts a cached answer of a reputation service. No service is set
// by default: look-ups run only when an https address and a key are configured and the user's
// preference is on, for a validated host, at most two at a time, each with a time limit. Hosts
// are shortened to their registrable domain (the public suffix list); the old two-label rule is
// behind a switch. Main thread for asking; answers arrive there too.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace skylark {

// A result: empty is the null marker (nothing yet, pending or failed).
using Reputation = std::optional<QList<int>>;

// Where a look-up goes: the transport (HTTP client) the application supplies. `done` gets the
// status code (0 on failure or time-out) and the body, on the main thread.
class ReputationTransport {
 public:
  virtual ~ReputationTransport() = default;
  virtual void get(const QUrl& request, int timeoutMs, std::function<void(int status, const QByteArray& body)> done) = 0;
};

class SafeBrowsing : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCacheLimit = 100;
  static constexpr int kTimeoutMs = 5000;
  static constexpr int kMaxInFlight = 2;
  static constexpr char kCalendarHost[] = "calendar.skylark.invalid";

  struct Config {
    QString serviceBase;  // https only; empty: no look-ups
    QString apiKeyWot;
    QString apiKeyGoogle;  // kept, never read
    bool enabled = false;  // the user's preference
    bool literalHostRule = false;  // the old last-two-labels rule instead of the public suffix list
  };

  explicit SafeBrowsing(Config config, ReputationTransport* transport = nullptr, QObject* parent = nullptr);

  // The normalised host of a URL (lower case, its registrable domain).
  QString Host(const QUrl& url) const;
  static QString literalHost(const QString& host);
  static QString registrableDomain(const QString& host);

  Reputation GetReputationForUrl(const QUrl& url);
  Reputation GetReputationForUrl(const QUrl& url, const QString& host);
  void ChekWotUrl(const QUrl& url, const QString& host);
  void AddSafeBrowse(const QUrl& url, const QString& host, const Reputation& result);

  // The look-up address for a host, or nothing when the service is off, not https, or the host
  // is not a valid domain name (IDNA to ASCII, letters, digits and hyphens, at most 253).
  std::optional<QUrl> requestFor(const QString& host) const;
  static std::optional<QString> validHost(const QString& host);

  bool lookupsOn() const;
  int inFlight() const { return inFlight_; }
  int queued() const { return int(queue_.size()); }
  bool isRedirect(const QString& host) const;

 signals:
  // "EVENT_SAFE_BROWSING_FETCHED": an answer for this URL's host was stored.
  void fetched(const QUrl& url);

 private:
  void pump();
  void cacheInsert(const QString& host, const Reputation& value);

  Config config_;
  ReputationTransport* transport_;
  QHash<QString, Reputation> cache_;
  QList<QString> order_;  // oldest first, for the count limit
  QList<std::pair<QUrl, QString>> queue_;
  int inFlight_ = 0;
};

}  // namespace skylark
