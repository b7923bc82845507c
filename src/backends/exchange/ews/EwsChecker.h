// The real Exchange check of the set-up and the account sheet: GetFolder "inbox" on a "Test"
// connection, signed in as the account's policy allows (one policy per account for the run, so a
// refused password is not sent again until it changes).
#pragma once

#include "accounts/ProviderModel.h"
#include "accounts/ServerChecks.h"
#include "backends/exchange/ews/EwsConnection.h"

#include <QHash>

namespace skylark::ews {

// The endpoint of an account's settings (endPoint, rUser, rPswd, mail) with the combined trust
// written into trustFolder.
EwsEndpoint endpointOf(const ProviderPtr& provider, int timeoutSeconds, const QString& trustFolder, Error* error);

class EwsChecker final : public ExchangeChecker {
 public:
  // trustFolder: where the combined CA file is written.
  EwsChecker(std::shared_ptr<http::HttpEngine> engine, QString trustFolder);

  Error CheckAccount(const std::shared_ptr<AccountModel>& account, int timeoutSeconds) override;
  Error CheckAccountAnswer(const std::shared_ptr<AccountModel>& account, int timeoutSeconds,
                           ExchangeCheckAnswer* answer) override;
  // The same check, with what the server answered (the sign-in method, the Inbox's count).
  EwsCheckResult check(const std::shared_ptr<AccountModel>& account, int timeoutSeconds);
  // The search from the account's mail address, user name and password; `timeoutSeconds` bounds
  // all of it.
  std::shared_ptr<AutodiscoverSearch> Autodiscover(const std::shared_ptr<AccountModel>& account, int timeoutSeconds) override;

  // The endpoint a check would use for the account (for tests and the demo).
  EwsEndpoint endpointFor(const std::shared_ptr<AccountModel>& account, int timeoutSeconds, Error* error);

  // One sign-in policy per account address and endpoint for the run: the set-up's tries and the
  // account's connections share it, so a refused password is sent once.
  std::shared_ptr<EwsAuthPolicy> policyFor(const EwsEndpoint& endpoint);
  std::shared_ptr<http::HttpEngine> engine() const { return engine_; }
  const QString& trustFolder() const { return trustFolder_; }

 private:

  std::shared_ptr<http::HttpEngine> engine_;
  QString trustFolder_;
  std::mutex mutex_;
  QHash<QString, std::shared_ptr<EwsAuthPolicy>> policies_;
};

}  // namespace skylark::ews
