#include "backends/exchange/ews/EwsChecker.h"

#include "accounts/AccountModel.h"
#include "accounts/ProviderModel.h"
#include "backends/exchange/ews/Autodiscover.h"
#include "backends/exchange/ews/EwsNames.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/net/TlsBundle.h"

namespace skylark::ews {

EwsChecker::EwsChecker(std::shared_ptr<http::HttpEngine> engine, QString trustFolder)
    : engine_(std::move(engine)), trustFolder_(std::move(trustFolder)) {}

EwsEndpoint endpointOf(const ProviderPtr& p, int timeoutSeconds, const QString& trustFolder, Error* error) {
  EwsEndpoint endpoint;
  if (!p) {
    *error = ewsError(QStringLiteral("The account has no server settings"));
    return endpoint;
  }
  endpoint.url = QUrl(p->endPoint().trimmed());
  endpoint.user = p->rUser();
  endpoint.password = p->rPswd().value_or(QString());
  endpoint.mail = p->mail();
  endpoint.timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : 30;
  const http::TlsBundleResult trust = http::combinedCaFile(trustFolder, TlsVerifier::additionalCaFile());
  if (trust.error) {
    *error = trust.error;
    return endpoint;
  }
  endpoint.caFile = trust.path;
  return endpoint;
}

std::shared_ptr<EwsAuthPolicy> EwsChecker::policyFor(const EwsEndpoint& endpoint) {
  const QString key = endpoint.mail.toLower() + QLatin1Char('\n') + endpoint.url.toString();
  std::lock_guard lock(mutex_);
  auto& policy = policies_[key];
  if (!policy) policy = std::make_shared<EwsAuthPolicy>();
  return policy;
}

EwsEndpoint EwsChecker::endpointFor(const std::shared_ptr<AccountModel>& account, int timeoutSeconds, Error* error) {
  return endpointOf(account ? account->provider() : nullptr, timeoutSeconds, trustFolder_, error);
}

EwsCheckResult EwsChecker::check(const std::shared_ptr<AccountModel>& account, int timeoutSeconds) {
  EwsCheckResult result;
  const EwsEndpoint endpoint = endpointFor(account, timeoutSeconds, &result.error);
  if (result.error) return result;
  EwsConnection test(std::make_shared<EwsTransport>(engine_, policyFor(endpoint), endpoint));
  return test.checkAccount();
}

std::shared_ptr<AutodiscoverSearch> EwsChecker::Autodiscover(const std::shared_ptr<AccountModel>& account, int timeoutSeconds) {
  const ProviderPtr p = account ? account->provider() : nullptr;
  const http::TlsBundleResult trust = http::combinedCaFile(trustFolder_, TlsVerifier::additionalCaFile());
  if (!p || trust.error) {
    const Error why = trust.error ? trust.error : ewsError(QStringLiteral("The account has no server settings"));
    return std::make_shared<FixedAutodiscoverSearch>([why](const QString&) { return autodiscoverNotFound({}, why); });
  }
  AutodiscoverSettings settings;
  settings.mail = p->mail();
  settings.user = p->rUser();
  settings.password = p->rPswd().value_or(QString());
  // The domain setting may steer where the search looks, never whom the password goes to unasked.
  if (const QString domain = p->domain().trimmed(); domain.contains(QLatin1Char('.'))) settings.searchDomain = domain;
  settings.caFile = trust.path;
  if (timeoutSeconds > 0) settings.deadline = std::chrono::seconds(timeoutSeconds);
  return std::make_shared<EwsAutodiscover>(engine_, std::move(settings));
}

Error EwsChecker::CheckAccount(const std::shared_ptr<AccountModel>& account, int timeoutSeconds) {
  return check(account, timeoutSeconds).error;
}

Error EwsChecker::CheckAccountAnswer(const std::shared_ptr<AccountModel>& account, int timeoutSeconds,
                                     ExchangeCheckAnswer* answer) {
  EwsCheckResult result = check(account, timeoutSeconds);
  if (!result.error && answer) *answer = {result.method, result.inboxTotal};
  return result.error;
}

}  // namespace skylark::ews
