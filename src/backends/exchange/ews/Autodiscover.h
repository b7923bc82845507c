// Finds an account's EWS address from its mail address: the plain-XML Autodiscover protocol,
// its three candidate addresses per domain, then the domain's Autodiscover SRV targets. The walk
// follows redirects itself, so it decides where the password goes: only over https, and to a
// host outside the account's domain only after the caller accepted that host.
#pragma once

#include "accounts/ExchangeDiscovery.h"
#include "platform/net/HttpEngine.h"

#include <QSet>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace skylark::ews {

struct AutodiscoverSettings {
  QString mail;
  QString user;
  QString password;
  // The mail address's domain: its hosts may get the password without asking (empty: from mail).
  QString domain;
  QString searchDomain;  // where the candidates are built (empty: the domain)
  QString caFile;
  std::chrono::milliseconds deadline = std::chrono::seconds(60);  // the whole search
  std::chrono::milliseconds stepTimeout = std::chrono::seconds(20);
  int maxRedirects = 10;  // per candidate
  // SRV targets for a name; the default asks the system's resolver (or the test name server).
  std::function<std::optional<QStringList>(const QString&)> srv;
};

// The three candidates of a domain, in the order asked.
QList<QUrl> autodiscoverCandidates(const QString& domain);

// Whether the host is the domain or one of its subdomains.
bool hostInDomain(const QString& host, const QString& domain);

class EwsAutodiscover final : public AutodiscoverSearch {
 public:
  EwsAutodiscover(std::shared_ptr<http::HttpEngine> engine, AutodiscoverSettings settings);

  AutodiscoverOutcome run() override;
  AutodiscoverOutcome continueWith(const QString& host) override;
  void cancel() override;

 private:
  enum class Step { Next, Done };
  AutodiscoverOutcome walk();
  Step step(const QUrl& url, AutodiscoverOutcome* out);
  Step get(const QUrl& url);
  Step post(const QUrl& url, AutodiscoverOutcome* out);
  Step redirect(const QUrl& from, const QString& location);
  void endChain(const QUrl& url, const QString& answer);
  void note(const QUrl& url, const QString& answer);
  bool startNextChain();
  http::HttpResult send(http::HttpRequestSpec spec);
  std::chrono::milliseconds remaining() const;

  std::shared_ptr<http::HttpEngine> engine_;
  AutodiscoverSettings s_;
  QString mail_;
  QString searchDomain_;
  QByteArray request_;
  std::deque<QUrl> candidates_;
  bool srvAsked_ = false;
  bool addressMoved_ = false;
  // The chain in progress: the next address to ask, what it asked, how often it was redirected.
  std::optional<QUrl> next_;
  QSet<QString> visited_;
  int redirects_ = 0;
  QString via_;       // how the chain in progress came about, for the confirmation
  QString batchVia_;  // how the candidates waiting came about
  QSet<QString> accepted_;
  std::chrono::milliseconds pausedLeft_{0};
  QList<AutodiscoverTry> tried_;
  std::chrono::steady_clock::time_point end_{};
  bool started_ = false;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::shared_ptr<http::HttpCall> current_;
};

}  // namespace skylark::ews
