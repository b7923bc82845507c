#include "app/root/BuildExchange.h"

#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "backends/exchange/ews/EwsChecker.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/SecretStore.h"
#include "platform/net/HttpEngine.h"
#include "platform/net/ProxyResolver.h"
#include "platform/net/pac/DesktopProxies.h"

namespace skylark {

ExchangeParts buildExchange(const QString& trustFolder) {
  ExchangeParts parts;
  parts.engine = http::HttpEngine::create();
  parts.checker = std::make_shared<ews::EwsChecker>(parts.engine, trustFolder);
  // The maker holds the checker weakly: a connection asked for after the tear-down gets none.
  parts.connections = [weak = std::weak_ptr<ews::EwsChecker>(parts.checker)](
                          const std::shared_ptr<AccountModel>& account, const ProviderPtr& provider, qint64 idx, qint64 time,
                          const QString& name) -> ConnectionPtr {
    return ews::CTCoreAccountExchange::create(weak.lock(), account, provider, idx, time, name);
  };
  return parts;
}

void installDesktopProxies(bool on) {
  http::ProxyResolver::installDesktop(on ? http::DesktopProxies::create() : nullptr);
  // Proxy sign-ins kept in the keychain; its store is made when a proxy first needs it.
  http::ProxyKeychain::install(on ? std::function<std::shared_ptr<SecretStore>()>(
                                        [] { return SecretStore::create(DataFolder::path(DataFolder::Subfolder::General)); })
                                  : nullptr);
}

}  // namespace skylark
