// An account's directory over the loopback EWS stand-in (tests/servers/ews_server.py), signed in
// as alice; `mode` picks the stand-in's path ("slow", "other", or none).
#pragma once

#include "backends/exchange/ews/EwsDirectory.h"
#include "support/FakeEwsServer.h"

namespace skylark::testing {

inline std::shared_ptr<ews::EwsDirectory> standInDirectory(const std::shared_ptr<http::HttpEngine>& engine, const FakeEws& server,
                                                           const QString& account, const QString& mode) {
  auto policy = std::make_shared<ews::EwsAuthPolicy>();
  ews::EwsEndpoint endpoint;
  endpoint.url = server.url(mode);
  endpoint.user = QStringLiteral("CORP\\alice");
  endpoint.password = QStringLiteral("alice-secret");
  endpoint.mail = account;
  endpoint.timeoutSeconds = 10;
  return ews::EwsDirectory::create(account, [engine, policy, endpoint](Error*) {
    return std::make_shared<ews::EwsTransport>(engine, policy, endpoint);
  });
}

}  // namespace skylark::testing
