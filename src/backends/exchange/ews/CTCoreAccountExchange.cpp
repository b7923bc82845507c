#include "backends/exchange/ews/CTCoreAccountExchange.h"

#include "backends/exchange/ews/EwsChecker.h"

namespace skylark::ews {

ConnectionPtr CTCoreAccountExchange::create(std::shared_ptr<EwsChecker> checker, const std::shared_ptr<AccountModel>& account,
                                            const ProviderPtr& provider, qint64 idx, qint64 time, const QString& name) {
  if (!checker) return nullptr;
  auto c = std::make_shared<CTCoreAccountExchange>();
  c->checker_ = std::move(checker);
  c->initWithAcc(account, provider, idx, time, name);
  return c;
}

void CTCoreAccountExchange::InitSession() {
  ews_.reset();
  Error error;
  const EwsEndpoint endpoint = endpointOf(provider(), int(timeout()), checker_->trustFolder(), &error);
  if (error) {
    setLastError(error);
    return;
  }
  auto transport = std::make_shared<EwsTransport>(checker_->engine(), checker_->policyFor(endpoint), endpoint);
  // A change whose outcome is unknown: the pool must not run this connection's work again.
  transport->setOnOutcomeUnknown([this] { markChangedServer(); });
  ews_ = std::make_unique<EwsConnection>(std::move(transport));
}

Error CTCoreAccountExchange::checkAccount() {
  if (!ews_) InitSession();
  if (!ews_) return lastError();
  const EwsCheckResult result = ews_->checkAccount();
  setLastError(result.error);
  return result.error;
}

void CTCoreAccountExchange::disconnect() {
  if (ews_) ews_->cancelCurrentRequest();
}

// Requests carry their own connections (kept alive by the engine): there is no session to lose.
bool CTCoreAccountExchange::isDisconnected() const { return ews_ == nullptr; }

}  // namespace skylark::ews
