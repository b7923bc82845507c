// The request interceptor of one message page: every request the engine lets reach us goes through
// decideLoad with that page's decision; refusals are counted and reported. Lives on the main
// thread (Qt 6 calls interceptors there).
#pragma once

#include "platform/web/LoadDecision.h"

#include <QWebEngineUrlRequestInterceptor>

#include <functional>

namespace skylark {

class PolicyInterceptor : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
 public:
  PolicyInterceptor(bool remoteAllowed, QObject* parent = nullptr);
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  bool remoteAllowed() const { return remoteAllowed_; }
  int blockedCount() const { return blocked_; }
  int blockedRemoteCount() const { return blockedRemote_; }

 signals:
  // A refused request; `remote` when allowing remote content would have let it in.
  void blocked(const QUrl& url, bool remote);

 private:
  const bool remoteAllowed_;
  int blocked_ = 0;
  int blockedRemote_ = 0;
};

}  // namespace skylark
