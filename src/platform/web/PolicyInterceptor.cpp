// The decision is the page's, taken once when the page was made; a new permission means a new page.
#include "platform/web/PolicyInterceptor.h"

namespace skylark {

PolicyInterceptor::PolicyInterceptor(bool remoteAllowed, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), remoteAllowed_(remoteAllowed) {}

void PolicyInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const LoadVerdict verdict = decideLoad(info.requestUrl(), info.resourceType(), info.navigationType(), remoteAllowed_);
  if (verdict == LoadVerdict::Allow) return;
  info.block(true);
  ++blocked_;
  if (verdict == LoadVerdict::BlockRemote) ++blockedRemote_;
  emit blocked(info.requestUrl(), verdict == LoadVerdict::BlockRemote);
}

}  // namespace skylark
